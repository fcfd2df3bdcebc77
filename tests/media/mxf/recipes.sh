# MXF files (OP1a) with H.264, MPEG-2 video and PCM sound. Sourced by make.sh, which defines
# encode.

encode 160x90 50 0.2 "${h264[@]}" -c:a pcm_s24le -f mxf h264.mxf
encode 320x240 25 0.2 "${h264[@]}" "${top_first[@]}" -c:a pcm_s16le -f mxf interlaced.mxf
encode 176x144 25 0.2 -c:v mpeg2video -c:a pcm_s16le -f mxf mpeg2.mxf
# FFmpeg writes no HEVC into MXF: the tests wrap this stream's first access unit themselves.
encode 64x64 25 0.2 -an "${hdr10[@]}" -f hevc hdr10.hevc
# Sound alone in an OP-Atom track file, under a Wave Audio Essence Descriptor: mono PCM.
encode 64x64 25 0.2 -vn -c:a pcm_s24le -ac 1 -f mxf_opatom wave.mxf

# MXF files (OP1a) with H.264, MPEG-2 video and PCM sound. Sourced by make.sh, which defines
# encode.

# Writers of cameras mark the H.264 picture coding label with version byte 0D, FFmpeg with 0A.
camera_label() {
  perl -0777 -pi -e 's/\x0A(\x04\x01\x02\x02\x01\x31\x40\x01)/\x0D$1/g' "$1"
}

encode 160x90 50 0.2 "${h264[@]}" -c:a pcm_s24le -f mxf h264.mxf
camera_label h264.mxf
encode 320x240 25 0.2 "${h264[@]}" "${top_first[@]}" -c:a pcm_s16le -f mxf interlaced.mxf
camera_label interlaced.mxf
encode 176x144 25 0.2 -c:v mpeg2video -c:a pcm_s16le -f mxf mpeg2.mxf
# FFmpeg writes no HEVC into MXF: the tests wrap this stream's first access unit themselves.
encode 64x64 25 0.2 -an "${hdr10[@]}" -f hevc hdr10.hevc

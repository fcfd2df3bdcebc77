# Transport streams, by FFmpeg's muxer: one of each video codec, the common audio codecs, and
# 192-byte packets.
encode 176x144 25 1 -c:v mpeg2video -b:v 100k -g 12 -c:a mp2 -b:a 64k -f mpegts mpeg2_mp2.ts
encode 320x180 $ntsc 1 "${h264[@]}" -c:a aac -b:a 32k -f mpegts h264_aac.ts
encode 320x180 24 1 "${hdr10[@]}" -c:a ac3 -b:a 64k -f mpegts hevc_hdr10_ac3.ts
encode 320x180 50 1 "${h264[@]}" "${top_first[@]}" -c:a ac3 -b:a 64k -f mpegts \
  -mpegts_m2ts_mode 1 h264_interlaced_ac3.m2ts

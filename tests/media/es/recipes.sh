# Bare video elementary streams, a few frames each, from x264, x265 and FFmpeg's MPEG encoders.
# Sourced by ../make.sh in this folder, where encode() is defined.

# H.264 High, 1280x720 at 25 fps with a VUI that names BT.709 and a 4:3 SAR (aspect_ratio_idc 14).
encode 1280x720 25 0.2 -an "${h264[@]}" -profile:v high -colorspace bt709 -color_primaries bt709 \
  -color_trc bt709 -vf setsar=4/3 -x264-params log-level=none -f h264 h264_high.h264

# H.264 interlaced (field pictures, MBAFF) with pic_timing SEI, PAL SD with a 16:11 SAR.
encode 720x576 25 0.2 -an "${h264[@]}" -vf setfield=tff,setsar=16/11 -flags +ilme+ildct \
  -x264-params log-level=none:tff=1:pic-struct=1 -f h264 h264_interlaced.h264

# HEVC Main 10 with the HDR10 SEI messages (mastering display, content light level).
encode 640x360 24 0.2 -an "${hdr10[@]}" -f hevc hevc_hdr10.hevc

# MPEG-1 and MPEG-2 video, and MPEG-4 Part 2.
encode 352x240 $ntsc 0.1 -an -c:v mpeg1video -b:v 1M -qmin 20 -f mpeg1video mpeg1.m1v
encode 720x480 $ntsc 0.1 -an -c:v mpeg2video -b:v 2M -qmin 20 -aspect 16:9 "${top_first[@]}" \
  -f mpeg2video mpeg2_interlaced.m2v
encode 320x240 25 0.12 -an -c:v mpeg4 -b:v 500k -qmin 20 -f m4v mpeg4.m4v

# Bare video elementary streams, and a file of another container. Sourced by make.sh.

encode 64x64 25 0.2 -an -c:v mpeg1video -f mpeg1video mpeg1.m1v
encode 64x64 25 0.2 -an -c:v mpeg2video -f mpeg2video mpeg2.m2v
encode 64x64 25 0.2 -an -c:v mpeg4 -f m4v mpeg4.m4v
encode 64x64 25 0.2 -an "${h264[@]}" -f h264 bare.h264
encode 64x64 25 0.2 -an -c:v libx265 -preset ultrafast -x265-params log-level=none -f hevc bare.hevc
encode 64x64 25 0.2 -c:v mjpeg -c:a pcm_s16le -f avi foreign.avi

# A program stream of one 2,048-byte pack, with AC-3.
ffmpeg -v error -y -f lavfi -i sine=r=48000:d=1 -c:a ac3 -fflags +bitexact -f vob packs.vob
head -c 2048 packs.vob >one_pack.vob
rm packs.vob

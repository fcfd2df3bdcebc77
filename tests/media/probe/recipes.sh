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
# Bare streams as other writers begin them: H.264 with an SEI before the parameter sets (the
# encoder's SEI moved to the front), and MPEG-4 Part 2 from its video object or its video object
# layer on, without the visual object sequence before them.
python3 - <<'END'
import re

data = open("bare.h264", "rb").read()
starts = [m.start() for m in re.finditer(b"\x00\x00\x01", data)]
units = [data[a:b] for a, b in zip(starts, starts[1:] + [len(data)])]
sei = next(unit for unit in units if unit[3] & 0x1F == 6)
units.remove(sei)
open("sei_first.h264", "wb").write(b"\x00" + sei + b"".join(units))

data = open("mpeg4.m4v", "rb").read()
open("video_object.m4v", "wb").write(data[data.index(b"\x00\x00\x01\x00"):])
open("video_object_layer.m4v", "wb").write(data[data.index(b"\x00\x00\x01\x20"):])
END

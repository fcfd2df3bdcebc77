# Streams whose headers the shared parsers read, alone in a container: audio layouts and extensions,
# and H.264 picture timing.
# Where no encoder writes a layout, a recipe rewrites the header fields of an encoded stream; the
# decoders' checksums then no longer hold, which the header parsers do not look at.
# Sourced by ../make.sh in this folder.

# tone SECONDS CHANNEL_LAYOUT OPTION... FILE
tone() {
  ffmpeg -v error -y -f lavfi -i "sine=r=48000:d=$1:f=440" -af "aformat=channel_layouts=$2" \
    -strict -2 -threads 1 -fflags +bitexact -flags +bitexact "${@:3}"
}

# TrueHD 5.1 whose 8-channel presentation assignment (format_info bytes 6 and 7 behind the major
# sync) is rewritten from 15 (5.1) to 75 (7.0: L R C Ls Rs Lrs Rrs, no LFE).
tone 0.3 5.1 -c:a truehd -f mpegts truehd_70.ts
perl -0777 -pi -e 's/(\xF8\x72\x6F\xBA..)\xC0\x0F/$1\xC0\x4B/gs' truehd_70.ts
# The same in Matroska, whose track entry keeps its count of 6 (no CRC-32 elements, which the
# rewrite would break).
tone 0.3 5.1 -c:a truehd -write_crc32 0 truehd_70.mka
perl -0777 -pi -e 's/(\xF8\x72\x6F\xBA..)\xC0\x0F/$1\xC0\x4B/gs' truehd_70.mka

# DTS 5.1 cores rewritten to carry an extension (see dts_extensions.py), in Matroska: X96 (96 kHz),
# XCh (6.1), XXCH in the core (two more channels), and a DTS-HD extension substream behind each
# core whose lossless asset has no static fields, or has them (7.1 with its loudspeaker mask, in
# coding mode 1).
tone 0.1 5.1 -c:a dca -b:a 768k -f dts dts_core.tmp
for kind in x96 xch xxch lossless lossless71; do
  python3 -B dts_extensions.py "$kind" <dts_core.tmp >"dts_$kind.tmp"
  ffmpeg -v fatal -y -f dts -i "dts_$kind.tmp" -c:a copy -fflags +bitexact "dts_$kind.mka"
  rm "dts_$kind.tmp"
done
# X96 in a transport stream, whose core frames of 1024 bytes take six packets each.
python3 dts_extensions.py x96 <dts_core.tmp >dts_x96.tmp
ffmpeg -v fatal -y -f dts -i dts_x96.tmp -c:a copy -fflags +bitexact -f mpegts dts_x96.ts
rm dts_core.tmp dts_x96.tmp

# E-AC-3 7.1 as an independent 5.1 substream of 768 bytes and a dependent one of 256 bytes with
# Lrs Rrs (see eac3_add_dependent.py), in a transport stream (0x06 with the E-AC-3 descriptor).
tone 0.3 "5.1(side)" -c:a eac3 -b:a 192k -f eac3 eac3_51.tmp
python3 -B eac3_add_dependent.py <eac3_51.tmp >eac3_71.tmp
ffmpeg -v fatal -y -f eac3 -i eac3_71.tmp -c:a copy -fflags +bitexact -f mpegts eac3_dependent.ts
rm eac3_51.tmp eac3_71.tmp

# H.264 interlaced (MBAFF, no HRD) whose pic_timing messages carry two clock timestamps, the
# second interlaced (see h264_clock_timestamps.py), through Matroska into a transport stream.
work=$(mktemp -d)
ffmpeg -v error -y -f lavfi -i "testsrc2=s=320x240:r=25:d=0.2" -vf setfield=tff -flags +ilme+ildct \
  -c:v libx264 -preset veryfast -crf 40 -threads 1 -fflags +bitexact \
  -x264-params log-level=none:tff=1:pic-struct=1 -f h264 "$work/mbaff.h264"
python3 -B h264_clock_timestamps.py <"$work/mbaff.h264" >"$work/timed.h264"
mkvmerge -q --no-date --disable-track-statistics-tags -o "$work/timed.mkv" \
  --default-duration 0:25fps "$work/timed.h264"
ffmpeg -v error -y -i "$work/timed.mkv" -c copy -fflags +bitexact -f mpegts h264_clock_timestamps.ts
rm -rf "$work"

# A DVD program stream whose first AC-3 frame is rewritten into E-AC-3 7.1: an independent 5.1
# substream and a dependent one that adds Lrs Rrs (see eac3_dependent.py).
tone 0.3 5.1 -c:a ac3 -b:a 448k -f vob eac3_dependent.tmp
python3 -B eac3_dependent.py <eac3_dependent.tmp >eac3_dependent.vob
rm eac3_dependent.tmp

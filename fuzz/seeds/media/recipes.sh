#!/usr/bin/env bash
# Seeds that reach what the files of tests/media do not: AV1 video in Matroska and ISO media,
# interlaced MPEG-4 Part 2 video in ISO media, and Matroska tracks whose frames are compressed (a
# ContentEncodings element).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

encode() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=64x64:r=25:d=0.2" -f lavfi -i "sine=r=48000:d=0.2" \
    -ac 2 -threads 1 -fflags +bitexact "$@"
}
av1=(-c:v libaom-av1 -cpu-used 8 -crf 60 -g 5)

encode "${av1[@]}" -c:a libopus -b:a 32k av1_opus.mkv
encode "${av1[@]}" -c:a aac -b:a 32k av1_aac.mp4
encode -an -c:v mpeg4 -q:v 20 -flags +ilme+ildct -vf setfield=tff mpeg4_interlaced.mp4
encode -c:v libx264 -preset veryfast -crf 40 -an -f h264 "$work/video.h264"
encode -vn -c:a ac3 -b:a 96k "$work/audio.ac3"
mkvmerge -q --no-date --disable-track-statistics-tags -o compressed.mkv \
  --compression 0:zlib "$work/video.h264" --compression 0:zlib "$work/audio.ac3"

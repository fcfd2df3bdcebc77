#!/usr/bin/env bash
# Makes the files of this folder again, with FFmpeg and mkvmerge. Each subfolder has its recipes.
#
#   make.sh [SUBFOLDER...]
set -euo pipefail
cd "$(dirname "$0")"

# encode SIZE FRAME_RATE SECONDS OPTION... FILE: a test picture and a stereo tone.
encode() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=$1:r=$2:d=$3" -f lavfi -i "sine=r=48000:d=$3" \
    -ac 2 -strict -2 -threads 1 -fflags +bitexact "${@:4}"
}

# remux SOURCE OPTION... FILE
remux() { ffmpeg -v error -y -i "$1" -c copy -fflags +bitexact "${@:2}"; }

ntsc=30000/1001
h264=(-c:v libx264 -preset veryfast -crf 40)
hdr10=(-c:v libx265 -preset ultrafast -crf 40 -pix_fmt yuv420p10le -color_primaries bt2020
  -color_trc smpte2084 -colorspace bt2020nc -x265-params
  'log-level=none:info=0:repeat-headers=1:max-cll=1000,400:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)')
top_first=(-vf setfield=tff -flags +ilme+ildct -top 1)
bottom_first=(-vf setfield=bff -flags +ilme+ildct -top 0)
surround=(-ac 6 -channel_layout '5.1(side)')

(($#)) || set -- */
for folder; do
  (cd "$folder" && source ./recipes.sh)
done

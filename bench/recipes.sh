#!/usr/bin/env bash
# Makes the long files of the benchmarks in FOLDER, once: each container at 1, 2 and 4 times a
# length, so that the benchmark can tell how its cost grows with the file, and a program stream of
# some hundred megabytes for the time table.
#
#   recipes.sh FOLDER
set -euo pipefail
mkdir -p "$1"
cd "$1"

# The time table: two minutes of standard-definition MPEG-2 at about 8 Mbit/s, a key picture every
# half second, as a DVD recorder writes it.
if [[ ! -e time-table.mpg ]]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=720x576:r=25:d=10" -f lavfi -i "sine=r=48000:d=10" \
    -ac 2 -threads 1 -fflags +bitexact -c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 \
    -c:a mp2 -b:a 192k -f vob time-table-clip.mpg
  ffmpeg -v error -y -stream_loop 11 -i time-table-clip.mpg -c copy -fflags +bitexact -f vob \
    time-table.part
  mv time-table.part time-table.mpg
  rm time-table-clip.mpg
fi

[[ -e done ]] && exit 0

unit=60  # Seconds in the shortest file.
# A small picture at a high rate gives many samples, fragments and cue points for few bytes.
clip() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=160x90:r=50:d=10" -f lavfi -i "sine=r=48000:d=10" \
    -ac 2 -threads 1 -fflags +bitexact "$@"
}
clip -c:v libx264 -preset ultrafast -g 50 -c:a aac -b:a 32k clip.mp4
clip -c:v mpeg2video -q:v 20 -g 50 -c:a mp2 -b:a 64k -f vob clip.mpg

for times in 1 2 4; do
  seconds=$((unit * times))
  loops=$((seconds / 10 - 1))
  copy() { ffmpeg -v error -y -stream_loop "$loops" -i "$1" -c copy -fflags +bitexact "${@:2}"; }
  copy clip.mp4 "samples-$seconds.mp4"
  copy clip.mp4 -movflags frag_keyframe+empty_moov "fragments-$seconds.mp4"
  copy clip.mp4 "transport-$seconds.ts"
  copy clip.mpg -f vob "program-$seconds.mpg"
  copy clip.mpg -c:a pcm_s16le -ac 1 "mxf-$seconds.mxf"
  mkvmerge -q --no-date -o "cues-$seconds.mkv" "samples-$seconds.mp4"
done
touch done

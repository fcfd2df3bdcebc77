# MPEG-1 system streams and MPEG-2 program streams of each kind, about a second long.
# Sourced by ../make.sh in this folder, where encode() is defined.

# MPEG-1 video with MPEG-1 Layer II audio in MPEG-1 packs.
encode 160x120 25 1 -c:v mpeg1video -b:v 200k -qmin 20 -c:a mp2 -b:a 64k -ar 44100 -f mpeg \
  mpeg1.mpg

# Video CD and Super Video CD: the players' fixed sizes and rates, cut to half a second.
encode 352x288 25 0.5 -target pal-vcd -aspect 4:3 -qmin 20 vcd.mpg
encode 480x576 25 0.5 -target pal-svcd -aspect 4:3 -qmin 20 svcd.mpg

# DVD-Video: interlaced MPEG-2 with AC-3, top field first; and with LPCM, bottom field first.
encode 720x576 25 0.5 -target pal-dvd -aspect 16:9 "${top_first[@]}" -b:v 1M -qmin 20 \
  -c:a ac3 -b:a 64k dvd_ac3_tff.vob
encode 720x480 $ntsc 0.25 -target ntsc-dvd -aspect 4:3 "${bottom_first[@]}" -b:v 1M -qmin 20 \
  -c:a pcm_s16be dvd_lpcm_bff.vob

# MPEG-2 video with B-pictures and MPEG audio in a plain program stream.
encode 320x240 $ntsc 1 -c:v mpeg2video -b:v 300k -bf 2 -qmin 20 -c:a mp2 -b:a 64k -f vob \
  mpeg2.mpg

# MPEG-4 Part 2 video in MPEG-2 packs.
encode 160x120 25 1 -c:v mpeg4 -b:v 100k -qmin 20 -c:a mp2 -b:a 64k -f vob mpeg4.mpg

# Sound alone, starting 100 s into the clock.
encode 160x120 25 1 -vn -c:a mp2 -b:a 64k -output_ts_offset 100 -f vob sound_only.mpg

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

# A steady tone in MPEG audio, whose frames repeat bytes that look like a header inside a frame.
ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=10 \
  -f lavfi -i sine=f=440:duration=10:sample_rate=48000 -threads 1 -fflags +bitexact \
  -c:v mpeg2video -b:v 2M -c:a mp2 -f vob tone.vob

# DVD-Video with AC-3 at 192 kbit/s, four seconds: its audio packets hold more than one frame.
encode 720x576 25 4 -target pal-dvd -b:v 300k -qmin 31 -c:a ac3 -b:a 192k dvd_ac3_4s.vob

# A 33-bit clock that wraps about 2.7 s after the start of a 20 s stream.
encode 64x48 25 20 -c:v mpeg2video -b:v 50k -qmin 31 -g 250 -c:a mp2 -b:a 32k -ar 32000 -ac 1 \
  -output_ts_offset 95441 -f vob clock_wrap.vob

# The second stream ids of their kinds alone: AC-3 sub-stream 0x81, MPEG audio stream 0xC1. The
# muxer numbers from the first, so the ids are rewritten: the sub-stream id behind the header of
# each private stream 1 packet, and the start code of each MPEG audio packet.
cp dvd_ac3_tff.vob dvd_ac3_81.vob
perl -0777 -pi -e 'my @at; push @at, $-[0] while /\x00\x00\x01\xBD/g;
  for my $at (@at) { my $id = $at + 9 + ord substr($_, $at + 8, 1);
    substr($_, $id, 1) = "\x81" if substr($_, $id, 1) eq "\x80" }' dvd_ac3_81.vob
cp mpeg2.mpg mpeg2_c1.mpg
perl -0777 -pi -e 's/\x00\x00\x01\xC0/\x00\x00\x01\xC1/g' mpeg2_c1.mpg

# Two audio tracks of two kinds, in both orders.
encode 352x288 25 0.5 -target pal-dvd -s 352x288 -b:v 300k -qmin 20 -map 0:v -map 1:a -map 1:a \
  -c:a:0 mp2 -b:a:0 64k -c:a:1 ac3 -b:a:1 64k dvd_mp2_ac3.vob
encode 352x288 25 0.5 -target pal-dvd -s 352x288 -b:v 300k -qmin 20 -map 0:v -map 1:a -map 1:a \
  -c:a:0 ac3 -b:a:0 64k -c:a:1 mp2 -b:a:1 64k dvd_ac3_mp2.vob

# An MPEG-1 picture taller than wide, with square pels.
encode 352x576 25 0.2 -c:v mpeg1video -b:v 200k -qmin 20 -aspect 11:18 -c:a mp2 -b:a 64k -f mpeg \
  mpeg1_tall.mpg

# Every picture a key picture; one sequence header stands at the very end of its packet, and its
# group and picture headers in the next pack.
ffmpeg -v error -y -f lavfi -i testsrc2=s=176x144:r=25:d=1 -an -threads 1 -fflags +bitexact \
  -c:v mpeg2video -b:v 300k -g 1 -bf 0 -f vob key_split.vob

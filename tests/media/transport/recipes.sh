# Transport streams, by FFmpeg's muxer: one of each video codec, the common audio codecs, and
# 192-byte packets.
encode 176x144 25 1 -c:v mpeg2video -b:v 100k -g 12 -c:a mp2 -b:a 64k -f mpegts mpeg2_mp2.ts
encode 320x180 $ntsc 1 "${h264[@]}" -c:a aac -b:a 32k -f mpegts h264_aac.ts
encode 320x180 24 1 "${hdr10[@]}" -c:a ac3 -b:a 64k -f mpegts hevc_hdr10_ac3.ts
encode 320x180 50 1 "${h264[@]}" "${top_first[@]}" -c:a ac3 -b:a 64k -f mpegts \
  -mpegts_m2ts_mode 1 h264_interlaced_ac3.m2ts

# E-AC-3 as ATSC (0x87), Blu-ray (0x84, 5.1) and DVB (0x06 with its descriptor) carry it, and the
# LPCM of Blu-ray under the program's "HDMV" registration.
encode 160x90 25 1 "${h264[@]}" -c:a eac3 -b:a 64k -f mpegts eac3_atsc.ts
encode 160x90 25 1 "${h264[@]}" -c:a eac3 -b:a 192k "${surround[@]}" -f mpegts \
  -mpegts_m2ts_mode 1 eac3_bluray.m2ts
encode 160x90 25 1 "${h264[@]}" -c:a eac3 -b:a 64k -f mpegts -mpegts_flags system_b eac3_dvb.ts
encode 160x90 25 1 "${h264[@]}" -af atrim=end=0.1 -c:a pcm_bluray -f mpegts -mpegts_m2ts_mode 1 lpcm_bluray.m2ts

# What the muxer cannot write, rewritten: a short segment whose video PID carries no packet, ADTS
# labelled as MPEG-2 audio, a PAT without programs first, and a PAT whose first program is never
# carried.
encode 160x90 25 1 "${h264[@]}" -c:a aac -b:a 32k -f mpegts h264_aac_small.ts
./rewrite.py drop-pid 0x100 h264_aac_small.ts no_video_packets.ts
ffmpeg -v error -y -f lavfi -i "sine=r=48000:d=1" -c:a aac -b:a 32k -fflags +bitexact -f mpegts \
  aac_only.ts
./rewrite.py stream-type 0x100 0x04 aac_only.ts adts_as_mpeg2_audio.ts
./rewrite.py empty-pat-first h264_aac_small.ts empty_pat_first.ts
./rewrite.py uncarried-program-first h264_aac_small.ts uncarried_program_first.ts
rm h264_aac_small.ts aac_only.ts

# An H.264 VUI whose tick rate is no frame rate (24 frames/s).
encode 160x90 24 1 "${h264[@]}" -bsf:v h264_metadata=tick_rate=2000000/1:fixed_frame_rate_flag=0 \
  -an -f mpegts vui_tick_rate.ts

# 60 s whose time stamps wrap after 30 s; 12 s with one video PTS 1,536 s off at each end.
still=(-c:v libx264 -preset veryfast -crf 51 -g 600 -vf hue=s=0 -an -pat_period 20 -sdt_period 60)
encode 32x32 2 60 "${still[@]}" -output_ts_offset 95413.7 -f mpegts wrap.ts
encode 32x32 10 12 "${still[@]}" -output_ts_offset 2000 -f mpegts outliers_source.ts
./rewrite.py move-pts 0x100 2 -1536 outliers_source.ts outliers_head.ts
./rewrite.py move-pts 0x100 -3 1536 outliers_head.ts outliers.ts
rm outliers_source.ts outliers_head.ts

# ISO base media files: MP4, QuickTime, 3GP and fragmented MP4. Sourced by ../make.sh.
encode 320x240 25 1 "${h264[@]}" -c:a aac -b:a 64k h264_aac.mp4
encode 320x240 $ntsc 1 "${h264[@]}" -c:a ac3 -b:a 192k "${surround[@]}" h264_ac3.mp4
encode 320x240 25 1 "${h264[@]}" "${top_first[@]}" -an h264_tff.mp4
encode 320x240 25 1 "${h264[@]}" "${bottom_first[@]}" -an h264_bff.mp4
encode 352x288 25 1 "${hdr10[@]}" -tag:v hvc1 -an hevc_hdr10.mp4
encode 320x240 25 1 -c:v mpeg4 -q:v 25 -c:a aac -b:a 64k mpeg4.mp4
encode 320x240 16 1 -c:v mpeg4 -q:v 25 "${top_first[@]}" -an mpeg4_tff.mp4
encode 320x240 25 1 -c:v mpeg4 -q:v 25 "${bottom_first[@]}" -an mpeg4_bff.mp4
encode 320x240 25 1 -c:v mpeg2video -q:v 25 "${top_first[@]}" -an mpeg2_tff.mp4
encode 176x144 25 0.4 -c:v prores_ks -profile:v 0 -an prores.mov
encode 176x144 25 0.08 -c:v prores_ks -profile:v 0 "${top_first[@]}" -an prores_tff.mov
encode 320x240 25 1 "${h264[@]}" -c:a pcm_s16le -ar 8000 -ac 1 pcm.mov
encode 176x144 15 1 -c:v h263 -q:v 20 -c:a aac -ar 16000 -ac 1 -b:a 24k 3gp.3gp
encode 320x240 25 2 "${h264[@]}" -g 25 -c:a aac -b:a 64k \
  -movflags +frag_keyframe+empty_moov+default_base_moof fragmented.mp4
encode 320x240 25 1 "${h264[@]}" "${bottom_first[@]}" -g 12 -an -movflags +frag_keyframe+empty_moov \
  fragmented_bff.mp4
encode 320x240 25 1 "${h264[@]}" -c:a aac -b:a 64k -movflags +faststart faststart.mp4
remux hevc_hdr10.mp4 -bsf:v hevc_metadata=crop_left=16:crop_top=8:crop_right=8:crop_bottom=4 hevc_cropped.mp4
encode 160x120 25 1 -vn -c:a eac3 -b:a 96k "${surround[@]}" eac3.mp4
encode 160x120 25 1 -vn -c:a libmp3lame -b:a 64k mp3.mp4
encode 160x120 25 1 -c:v libaom-av1 -cpu-used 8 -crf 50 -an av1.mp4
encode 160x120 25 0.2 -c:v mjpeg -q:v 20 -an jpeg.mov
encode 64x48 25 0.2 -c:v png -an png.mov
encode 160x120 25 0.1 -vn -c:a pcm_s24le -ac 1 in24_le.mov
encode 160x120 25 0.1 -vn -c:a pcm_s24be -ac 1 in24_be.mov
encode 160x120 25 0.2 -vn -c:a adpcm_ima_qt ima4.mov

# Rewrites of the files above, and of small files made for them, by boxes.py.
boxes() { python3 boxes.py "$@"; }
stbl=moov/trak/mdia/minf/stbl
sound=moov/trak[1]/mdia/minf/stbl/stsd
# Initialisation segments: the header of a fragmented file, and of a file whose movie comes first.
boxes fragmented.mp4 init_fragmented.mp4 keep=ftyp,moov
boxes faststart.mp4 init_faststart.mp4 keep=ftyp,moov
# AMR-NB as 3GPP writers fill its entry: two channels at 8 kHz in the template fields.
boxes 3gp.3gp amr.3gp type=$sound/mp4a:samr put=$sound/samr:24:0002 put=$sound/samr:32:1F400000
encode 160x120 25 0.1 -vn -c:a dca dts.mp4
# Its first slice runs past the first 4,096 bytes of its sample, after the encoder's SEI.
encode 1280x720 25 0.04 "${h264[@]}" "${top_first[@]}" -an h264_hd_tff.mp4
# A fragmented file whose "trex" boxes name no track: the fragments state their own defaults.
boxes fragmented.mp4 fragmented_no_trex.mp4 put=moov/mvex/trex:12:00000063 \
  put=moov/mvex/trex[1]:12:00000064
# A sync-sample table that claims more entries than it holds.
boxes h264_aac.mp4 stss_count.mp4 put=$stbl/stss:12:0000FFFF
# HDR10 colour with a mastering display and light levels too short for their fields.
boxes av1.mp4 av1_short_hdr.mp4 insert=$stbl/stsd/av01:end:00000013636F6C726E636C7800090010000900 \
  insert=$stbl/stsd/av01:end:000000186D646376$(printf '%032d' 0) \
  insert=$stbl/stsd/av01:end:0000000A636C6C690000
encode 160x120 24 1 "${h264[@]}" -an -bsf:v h264_metadata=tick_rate=60:fixed_frame_rate_flag=0 \
  h264_24fps_vui_30.mp4
# HE-AAC signalled backward-compatibly: FFmpeg ends the AudioSpecificConfig of LC at 24 kHz with
# the sync extension 0x2B7 and sbrPresentFlag 0; the flag is set, with SBR at 48 kHz.
encode 160x120 25 0.2 -vn -c:a aac -ar 24000 -b:a 24k he_aac.mp4
boxes he_aac.mp4 he_aac.mp4 put=moov/trak/mdia/minf/stbl/stsd/mp4a/esds:47:98
encode 160x120 25 0.5 -vn -c:a libmp3lame -b:a 64k mp3.mov
encode 160x120 25 0.5 -vn -c:a ac3 -b:a 96k ac3.mov

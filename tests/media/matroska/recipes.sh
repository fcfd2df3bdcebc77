# Matroska and WebM files of about a second, from FFmpeg and mkvmerge.
# Sourced by ../make.sh in this folder, where encode() is defined.
work=$(mktemp -d)
trap 'rm -rf "$work"' RETURN

# mkvmerge writes Cues and a SeekHead, and laces audio that it takes from bare streams: EBML
# lacing for AAC, fixed-size lacing for AC-3 and Xiph lacing for Vorbis.
mux() { mkvmerge -q --no-date --disable-track-statistics-tags "$@"; }

# H.264 at 25 fps with AAC, and an SRT subtitle track in English and one in German.
encode 320x240 25 1 -an "${h264[@]}" -x264-params log-level=none -f h264 "$work/video.h264"
encode 320x240 25 1 -vn -c:a aac -b:a 48k -f adts "$work/audio.aac"
printf '1\n00:00:00,000 --> 00:00:00,500\nHello\n' >"$work/text.srt"
mux -o h264_aac_subtitles.mkv --default-duration 0:25fps "$work/video.h264" "$work/audio.aac" \
  --language 0:eng --track-name 0:English "$work/text.srt" \
  --language 0:ger --default-track-flag 0:1 "$work/text.srt"

# The same without Cues, so that the Clusters must be indexed.
mux -o h264_aac_no_cues.mkv --no-cues --default-duration 0:25fps "$work/video.h264" \
  "$work/audio.aac"

# HEVC Main 10 with HDR10 colour and the SEI messages in the frames, with AC-3 5.1.
encode 320x240 24 1 -an "${hdr10[@]}" "$work/hevc.mkv"
encode 320x240 24 1 -vn "${surround[@]}" -c:a ac3 -b:a 192k -f ac3 "$work/audio.ac3"
mux -o hevc_hdr10_ac3.mkv "$work/hevc.mkv" "$work/audio.ac3"

# VP9 with Opus in WebM as FFmpeg writes it (no lacing), and VP9 with Vorbis from mkvmerge.
encode 320x240 30 1 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 100k -c:a libopus \
  -b:a 32k vp9_opus.webm
encode 320x240 30 1 -an -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 100k "$work/vp9.webm"
encode 320x240 30 1 -vn -c:a libvorbis -q:a 0 "$work/audio.ogg"
mux -o vp9_vorbis.webm --webm "$work/vp9.webm" "$work/audio.ogg"

# DTS and FLAC audio alone, and MPEG-2 video with MP3 at 29.97 fps.
encode 160x120 25 0.4 -vn -c:a dca -strict -2 -b:a 768k -ar 48000 -f dts "$work/audio.dts"
mux -o dts.mka "$work/audio.dts"
encode 160x120 25 1 -vn -c:a flac flac.mka
encode 352x240 $ntsc 1 -c:v mpeg2video -b:v 300k -qmin 20 -c:a libmp3lame -b:a 64k mpeg2_mp3.mkv

# H.264 with a key frame every 10 frames whose DefaultDuration claims 3 ms: too short to be
# believed, so the frame rate is measured from the frames. FFmpeg writes 40 ms; the bytes of that
# element are changed.
encode 320x240 25 0.8 -an "${h264[@]}" -g 10 -x264-params log-level=none h264_short_duration.mkv
perl -pi -e 's/\x23\xE3\x83\x84\x02\x62\x5A\x00/\x23\xE3\x83\x84\x00\x2D\xC6\xC0/' \
  h264_short_duration.mkv


# MPEG-4 Part 2: from an AVI file, where mkvmerge keeps the BITMAPINFOHEADER (XVID), and as
# FFmpeg writes it.
encode 320x240 25 0.5 -c:v mpeg4 -vtag XVID -b:v 300k -qmin 20 -c:a libmp3lame -b:a 64k \
  "$work/xvid.avi"
mux -o mpeg4_vfw.mkv "$work/xvid.avi"
encode 320x240 25 0.5 -c:v mpeg4 -b:v 300k -qmin 20 -c:a ac3 -b:a 96k mpeg4_asp.mkv

# A Projection element with a yaw and no ProjectionType, whose default is a flat picture.
encode 160x90 25 0.2 -an "${h264[@]}" -x264-params log-level=none -f h264 "$work/short.h264"
mux -o flat_yaw.mkv --projection-pose-yaw 0:30 "$work/short.h264"

# Tracks behind the Clusters: mkvpropedit moves the Tracks that a long name has grown to the end.
mux -o tracks_at_end.mkv "$work/short.h264"
mkvpropedit -q tracks_at_end.mkv --edit track:1 --set "name=$(printf 'n%.0s' {1..6000})"

# Live WebM as FFmpeg writes it: a Segment of unknown size, no Cues, no Duration, Clusters cut by
# size between key frames 2 s apart; and the same with Clusters of unknown size, as browsers and
# live encoders write them.
encode 160x90 25 4 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 60k -g 50 -c:a libopus \
  -b:a 16k -live 1 -cluster_size_limit 5000 -f webm live.webm
cp live.webm live_unknown_sizes.webm
./unknown_cluster_sizes.py live_unknown_sizes.webm

# Key frames 2 s apart, and subtitles at 1, 3 and 5 s, for which mkvmerge writes cue points too.
encode 160x90 25 6 -an -c:v libx264 -preset veryfast -crf 40 \
  -x264-params keyint=50:min-keyint=50:scenecut=0:log-level=none -f h264 "$work/gop.h264"
printf '%s\n' 1 '00:00:01,000 --> 00:00:01,500' One '' 2 '00:00:03,000 --> 00:00:03,500' Three '' \
  3 '00:00:05,000 --> 00:00:05,500' Five >"$work/gop.srt"
mux -o gop_subtitles.mkv --default-duration 0:25fps "$work/gop.h264" "$work/gop.srt"

# H.264 at 25 fps whose track states no DefaultDuration: the rate is measured from the key frames,
# 10 frames apart.
encode 160x90 25 1 -an "${h264[@]}" -x264-params keyint=10:log-level=none -f h264 "$work/second.h264"
mux -o no_default_duration.mkv --default-duration 0:25fps "$work/second.h264"
mkvpropedit -q no_default_duration.mkv --edit track:1 --delete default-duration

# 5.1 sound whose layout only its frames tell: E-AC-3 and TrueHD from FFmpeg, DTS without Cues.
encode 160x90 25 0.2 -vn "${surround[@]}" -c:a eac3 -b:a 192k eac3_51.mka
encode 160x90 25 0.2 -vn -ac 6 -channel_layout 5.1 -c:a truehd truehd_51.mka
encode 160x90 25 0.2 -vn "${surround[@]}" -c:a dca -b:a 768k -f dts "$work/surround.dts"
mux -o dts_51_no_cues.mka --no-cues "$work/surround.dts"

# HE-AAC signalled by the sync extension of its AudioSpecificConfig, from the ISO media recipes.
remux ../iso/he_aac.mp4 he_aac.mka

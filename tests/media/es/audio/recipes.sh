# Short elementary audio streams from FFmpeg's encoders: a few frames each.

# tone SECONDS RATE CHANNEL_LAYOUT OPTION... FILE
tone() {
  ffmpeg -v error -y -f lavfi -i "sine=r=$2:d=$1:f=440" -af "aformat=channel_layouts=$3" \
    -threads 1 -fflags +bitexact -flags +bitexact "${@:4}"
}

tone 0.1 48000 stereo -c:a mp2 -b:a 192k mp2_48k_stereo.mp2
tone 0.1 22050 mono -c:a mp2 -b:a 64k mp2_22k_mono.mp2
tone 0.1 44100 stereo -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_xing 0 mp3_44k_stereo.mp3
tone 0.1 24000 stereo -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 mp3_24k_stereo.mp3
tone 0.1 48000 5.1 -c:a ac3 -b:a 448k ac3_48k_51.ac3
tone 0.1 44100 stereo -c:a ac3 -b:a 192k ac3_44k_stereo.ac3
tone 0.1 48000 5.1 -c:a eac3 -b:a 384k eac3_48k_51.eac3
tone 0.1 48000 5.1 -strict -2 -c:a dca -b:a 1509k dts_48k_51.dts
tone 0.05 48000 5.1 -strict -2 -c:a truehd truehd_48k_51.thd
tone 0.05 48000 stereo -strict -2 -c:a mlp mlp_48k_stereo.mlp
tone 0.1 48000 stereo -c:a aac -b:a 128k aac_48k_stereo.adts
tone 0.1 44100 5.1 -c:a aac -b:a 192k -f latm aac_44k_51.latm

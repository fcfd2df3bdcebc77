#!/usr/bin/env python3
"""Writes directv.d/: DirecTV transport seeds (130-byte packets) that carry the real MPEG-2 video
and AC-3 audio of tests/media/es, with a program table that lists them."""
import pathlib

here = pathlib.Path(__file__).resolve().parent
media = here.parent.parent / "tests" / "media" / "es"
VIDEO, AUDIO, FILLER = 0x30, 0x31, 0x7FF


def pts_field(pts):
    return bytes([0x21 | (pts >> 29 & 0x0E), pts >> 22 & 0xFF, (pts >> 14 & 0xFE) | 1,
                  pts >> 7 & 0xFF, (pts << 1 & 0xFE) | 1])


def program_table(streams):
    body = (0xE100).to_bytes(2, "big") + (0xF000).to_bytes(2, "big")
    for kind, scid in streams:
        body += bytes([kind]) + (0xE000 | scid).to_bytes(2, "big") + (0xF000).to_bytes(2, "big")
    length = 5 + len(body) + 4
    return bytes([0, 2]) + (0xB000 | length).to_bytes(2, "big") + b"\x00\x01\xc1\x00\x00" + body + bytes(4)


class Stream:
    def __init__(self):
        self.data, self.toggle = bytearray(), True

    def packet(self, scid, start, payload):
        head = bytes([(0x80 if self.toggle else 0) | (0x40 if start else 0) | 0x20 | (scid >> 8 & 15),
                      scid & 0xFF, 1])
        self.data += (head + payload[:127]).ljust(130, b"\xff")
        self.toggle = not self.toggle

    def pes(self, scid, stream_id, pts, payload):
        header = b"\x00\x00\x01" + bytes([stream_id])
        header += (len(payload) + 8 if stream_id == 0xBD else 0).to_bytes(2, "big") + b"\x80\x80\x05"
        data = header + pts_field(pts) + payload
        for at in range(0, len(data), 127):
            self.packet(scid, at == 0, data[at:at + 127])


def write(name, video_type, audio_type, video, audio):
    stream = Stream()
    stream.packet(1, True, program_table([(video_type, VIDEO), (audio_type, AUDIO)]))
    for n in range(4):
        stream.pes(VIDEO, 0xE0, 90000 + n * 3003, video[n * 1500:(n + 1) * 1500])
        stream.pes(AUDIO, 0xBD, 88000 + n * 2880, audio[n * 768:(n + 1) * 768])
        stream.packet(FILLER, False, b"")
    (here / "directv.d").mkdir(exist_ok=True)
    (here / "directv.d" / name).write_bytes(stream.data)


write("mpeg2_ac3.dtv", 0x02, 0x81, (media / "mpeg2_interlaced.m2v").read_bytes(),
      (media / "audio" / "ac3_48k_51.ac3").read_bytes())
write("h264_mp2.dtv", 0x1B, 0x03, (media / "h264_high.h264").read_bytes(),
      (media / "audio" / "mp2_48k_stereo.mp2").read_bytes())

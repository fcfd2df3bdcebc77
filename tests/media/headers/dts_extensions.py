#!/usr/bin/env python3
"""Rewrites a DTS core stream (ETSI TS 102 114) into one that carries an extension.

    dts_extensions.py KIND < core.dts > rewritten.dts

KIND is one of:
  x96        EXT_AUDIO_ID 2, an X96 block at the end of each core frame (96 kHz).
  xch        EXT_AUDIO_ID 0, an XCh block of one channel (Cs) at the end of each frame.
  xxch       EXT_AUDIO_ID 6, an XXCH block with a channel set of two channels in the frame.
  lossless   an extension substream behind each core frame, without static fields, whose
             asset is lossless (XLL): the stream tells no channel count of its own.
  lossless71 an extension substream with static fields: one asset of 8 channels with the
             loudspeaker mask C L R Ls Rs LFE1 Lsr Rsr, in coding mode 1 (lossless alone).
The extension blocks hold no audio; only their headers are right.
"""
import sys

from bit_writer import Bits

CORE_SYNC = b"\x7f\xfe\x80\x01"


def set_extension(frame, ext_audio_id):
    # EXT_AUDIO_ID (3 bits) and EXT_AUDIO (1) are the top of byte 10.
    frame[10] = (frame[10] & 0x0F) | ext_audio_id << 5 | 0x10


def end_distance(frame, back):
    # From a 32-bit boundary `back` bytes before the frame's last such boundary to the frame's end.
    return len(frame) - ((len(frame) & ~3) - back)


def put_at_end(frame, back, block):
    at = len(frame) - end_distance(frame, back)
    frame[at:at + len(block)] = block


def asset_descriptor(static_fields):
    bits = Bits().put(12 - 1, 9).put(0, 3)  # nuAssetDescriptFsize, nuAssetIndex
    if static_fields:
        bits.put(0, 3)  # no type, language or info text
        bits.put(24 - 1, 5).put(12, 4).put(8 - 1, 8)  # 24 bits, 48 kHz, 8 channels
        bits.put(1, 1).put(0, 1).put(0, 1)  # one to one, no embedded downmixes
        bits.put(1, 1).put(3, 2).put(0x004F, 16).put(0, 3)  # the loudspeaker mask, no remap
    bits.put(0, 1).put(0, 1)  # no DRC, no dialnorm
    if static_fields:
        bits.put(1, 2)  # nuCodingMode 1: lossless without a CBR component
    else:
        bits.put(0, 2).put(0x200, 12)  # nuCodingMode 0 with XLL alone
    return bits.put(0, 12 * 8 - bits.count)


def substream(static_fields, frame_size=96):
    def header(header_size):
        bits = Bits().put(0x64582025, 32).put(0, 8).put(0, 2).put(0, 1)  # nExtSSIndex 0
        bits.put(header_size - 1, 8).put(frame_size - 1, 16).put(static_fields, 1)
        if static_fields:  # one presentation of one asset, no mix metadata
            bits.put(0, 5).put(0, 1).put(0, 3).put(0, 3).put(1, 1).put(1, 8).put(0, 1)
        bits.put(15 - 1, 16)  # nuAssetFsize
        descriptor = asset_descriptor(static_fields)
        return bits.put(descriptor.value, descriptor.count).bytes()

    return header(len(header(1))).ljust(frame_size, b"\0")


def rewrite(frame, kind):
    if kind == "x96":
        set_extension(frame, 2)
        put_at_end(frame, 200, Bits().put(0x1D95F262, 32).put(end_distance(frame, 200) - 1, 12)
                   .bytes())
    elif kind == "xch":
        set_extension(frame, 0)
        put_at_end(frame, 100, Bits().put(0x5A5A5A5A, 32).put(end_distance(frame, 100) - 1, 10)
                   .put(0, 4).put(0, 3).bytes())
    elif kind == "xxch":
        set_extension(frame, 6)
        block = Bits().put(0x47004A03, 32).put(8 - 1, 6).put(0, 1).put(0, 5).put(0, 2)
        block = block.put(51 - 1, 14).bytes(8) + Bits().put(0, 7).put(2 - 1, 3).bytes()
        put_at_end(frame, 64, block)
    elif kind in ("lossless", "lossless71"):
        return bytes(frame) + substream(kind == "lossless71")
    else:
        sys.exit(f"unknown kind {kind}")
    return bytes(frame)


def main():
    kind = sys.argv[1]
    data = sys.stdin.buffer.read()
    out = bytearray()
    at = data.find(CORE_SYNC)
    while at >= 0 and at + 10 <= len(data):
        size = ((data[at + 5] & 3) << 12 | data[at + 6] << 4 | data[at + 7] >> 4) + 1
        out += rewrite(bytearray(data[at:at + size]), kind)
        at = data.find(CORE_SYNC, at + size)
    sys.stdout.buffer.write(out)


main()

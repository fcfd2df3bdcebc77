#!/usr/bin/env python3
"""Rewrites the pic_timing SEI messages of an H.264 stream without HRD parameters (as x264
writes them with pic-struct) into messages of pic_struct 3 (top field, bottom field) with two
clock timestamps (H.264 D.1.3): the first progressive (ct_type 0), the second interlaced
(ct_type 1). Without an HRD, time_offset_length is inferred as 24 (E.2.2), so each clock
timestamp ends with a 24-bit time_offset; the first one's begins with the bits 1 00, which a
reader that takes no time_offset would read as a clock timestamp of ct_type 0.

    h264_clock_timestamps.py < in.h264 > out.h264
"""
import sys


def bits_to_bytes(fields):
    value, count = 0, 0
    for field, width in fields:
        value, count = value << width | field, count + width
    value, count = value << 1 | 1, count + 1  # the payload's alignment: a one, then zeros
    pad = -count % 8
    return (value << pad).to_bytes((count + pad) // 8, "big")


def clock_timestamp(ct_type, n_frames, time_offset):
    return [(1, 1), (ct_type, 2), (1, 1), (0, 5), (1, 1), (0, 1), (0, 1), (n_frames, 8),
            (1, 6), (1, 6), (1, 5), (time_offset, 24)]


def escape(payload):
    # emulation_prevention_three_byte (7.4.1).
    out, zeros = bytearray(), 0
    for byte in payload:
        if zeros >= 2 and byte <= 3:
            out.append(3)
            zeros = 0
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


fields = [(3, 4)] + clock_timestamp(0, 1, 0x800001) + clock_timestamp(1, 2, 0x400001)
message = bits_to_bytes(fields)
sei = b"\x06" + escape(bytes([1, len(message)]) + message + b"\x80")  # rbsp_trailing_bits
data = sys.stdin.buffer.read()
old = b"\x00\x00\x01\x06\x01\x01"
out, at = bytearray(), 0
while (found := data.find(old, at)) >= 0:
    end = data.find(b"\x00\x00\x01", found + 3)
    end = len(data) if end < 0 else end
    while end > found and data[end - 1] == 0:  # the zero of a four-byte start code stays
        end -= 1
    out += data[at:found + 3] + sei
    at = end
out += data[at:]
sys.stdout.buffer.write(out)

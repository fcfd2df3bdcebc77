#!/usr/bin/env python3
"""Puts a dependent substream behind each independent E-AC-3 frame (ATSC A/52 Annex E).

    eac3_add_dependent.py < independent.eac3 > program.eac3

The dependent substream (strmtyp 1, substreamid 0, six blocks, 2/0 with chanmap Lrs Rrs) makes a
5.1 program 7.1. It has FRAME_BYTES bytes and holds no audio; only its header is right.
"""
import sys

FRAME_BYTES = 256


def dependent(fscod):
    bits = [(0x0B77, 16), (1, 2), (0, 3), (FRAME_BYTES // 2 - 1, 11), (fscod, 2), (3, 2)]
    bits += [(2, 3), (0, 1), (16, 5), (31, 5), (0, 1)]  # acmod 2/0, no LFE, bsid, dialnorm
    bits += [(1, 1), (0x0200, 16)]  # chanmape, chanmap: Lrs Rrs
    value = count = 0
    for field, width in bits:
        value, count = value << width | field, count + width
    value <<= -count % 8
    return value.to_bytes((count + 7) // 8, "big").ljust(FRAME_BYTES, b"\0")


def main():
    data = sys.stdin.buffer.read()
    out = bytearray()
    at = 0
    while at + 6 <= len(data) and data[at:at + 2] == b"\x0b\x77":
        size = ((data[at + 2] & 7) << 8 | data[at + 3]) * 2 + 2
        out += data[at:at + size] + dependent(data[at + 4] >> 6)
        at += size
    sys.stdout.buffer.write(out)


main()

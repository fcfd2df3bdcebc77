#!/usr/bin/env python3
"""Rewrites the first AC-3 frame of a DVD program stream (448 kbit/s at 48 kHz: 1792 bytes) into
E-AC-3 (ATSC A/52 Annex E) of the same size: an independent substream of 5.1 (1280 bytes) and a
dependent one (512 bytes) whose chanmap adds Lrs Rrs, which makes 7.1. The later frames stay
AC-3, and the substreams hold no audio; only their headers are right.

    eac3_dependent.py < in.vob > out.vob
"""
import sys

from bit_writer import Bits


def eac3_frame(strmtyp, acmod, lfe, size, chanmap=None):
    # E.1.2.1 and E.1.2.2: 48 kHz, six blocks, bsid 16, dialnorm, no compr.
    bits = Bits().put(0x0B77, 16).put(strmtyp, 2).put(0, 3).put(size // 2 - 1, 11)
    bits.put(0, 2).put(3, 2).put(acmod, 3).put(lfe, 1).put(16, 5).put(31, 5).put(0, 1)
    if strmtyp == 1:
        bits.put(chanmap is not None, 1)
        if chanmap is not None:
            bits.put(chanmap, 16)
    return bits.bytes(size)


data = bytearray(sys.stdin.buffer.read())
frame = data.find(b"\x0b\x77", data.find(b"\x00\x00\x01\xbd"))
lrs_rrs = 1 << (15 - 6)  # chanmap bit 6, counted from the most significant
data[frame:frame + 1792] = eac3_frame(0, 7, 1, 1280) + eac3_frame(1, 2, 0, 512, lrs_rrs)
sys.stdout.buffer.write(data)

#!/usr/bin/env python3
"""Writes dsd.d/: a small DSF file and a small DSDIFF file (stereo DSD64, 4096 bytes of silence per
channel), as seeds for the targets that recognise them."""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
RATE, CHANNELS, BLOCK = 2_822_400, 2, 4096
silence = b"\x69" * (BLOCK * CHANNELS)


def dsf():
    fmt = b"fmt " + struct.pack("<QIIIIIIQI4x", 52, 1, 0, 2, CHANNELS, RATE, 1, BLOCK * 8, BLOCK)
    data = b"data" + struct.pack("<Q", 12 + len(silence)) + silence
    size = 28 + len(fmt) + len(data)
    return b"DSD " + struct.pack("<QQQ", 28, size, 0) + fmt + data


def chunk(kind, body):
    return kind + struct.pack(">Q", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def dsdiff():
    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", RATE))
    prop += chunk(b"CHNL", struct.pack(">H", CHANNELS) + b"SLFTSRGT")
    prop += chunk(b"CMPR", b"DSD " + bytes([14]) + b"not compressed" + b"\0")
    body = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop)
    body += chunk(b"DSD ", silence)
    return b"FRM8" + struct.pack(">Q", len(body)) + body


(here / "dsd.d").mkdir(exist_ok=True)
(here / "dsd.d" / "stereo.dsf").write_bytes(dsf())
(here / "dsd.d" / "stereo.dff").write_bytes(dsdiff())

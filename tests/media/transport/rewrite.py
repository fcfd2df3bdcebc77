#!/usr/bin/env python3
"""Rewrites the packets of a 188-byte transport stream as FFmpeg's muxer cannot write them.

  rewrite.py drop-pid PID IN OUT              removes every packet of a PID
  rewrite.py stream-type PID TYPE IN OUT      relabels a stream in the PMTs
  rewrite.py empty-pat-first IN OUT           puts a PAT without programs before the first packet
  rewrite.py uncarried-program-first IN OUT   lists a program whose PMT is never sent before the
                                              program of each PAT
  rewrite.py move-pts PID N SECONDS IN OUT    moves the PTS of the Nth PES of a PID (negative N
                                              counts from the end) by SECONDS
"""
import sys

SIZE = 188


def crc32(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def packets(data):
    return [bytearray(data[at:at + SIZE]) for at in range(0, len(data) - SIZE + 1, SIZE)]


def pid_of(packet):
    return (packet[1] & 0x1F) << 8 | packet[2]


def section_start(packet):
    """The offset of a section that starts in this packet (after the pointer_field)."""
    payload = 4 + (1 + packet[4] if packet[3] & 0x20 else 0)
    return payload + 1 + packet[payload]


def replace_section(packet, body):
    """Writes a section (table_id to before the CRC) with a new length and CRC into the packet."""
    at = section_start(packet)
    body = bytearray(body)
    length = len(body) - 3 + 4
    body[1] = (body[1] & 0xF0) | length >> 8
    body[2] = length & 0xFF
    section = bytes(body) + crc32(body).to_bytes(4, "big")
    packet[at:] = (section + b"\xff" * SIZE)[:SIZE - at]


def section_body(packet):
    at = section_start(packet)
    length = (packet[at + 1] & 0x0F) << 8 | packet[at + 2]
    return packet[at:at + 3 + length - 4]


def pmt_pids(items):
    found = set()
    for packet in items:
        if pid_of(packet) == 0 and packet[1] & 0x40:
            body = section_body(packet)
            for at in range(8, len(body), 4):
                if body[at] << 8 | body[at + 1]:
                    found.add((body[at + 2] & 0x1F) << 8 | body[at + 3])
    return found


def pts_at(packet):
    """The offset of the PTS field of a PES header that starts in this packet, or None."""
    if not packet[1] & 0x40:
        return None
    at = 4 + (1 + packet[4] if packet[3] & 0x20 else 0)
    if packet[at:at + 3] != b"\x00\x00\x01" or not packet[at + 7] & 0x80:
        return None
    return at + 9


def move_pts(packet, at, ticks):
    field = packet[at:at + 5]
    value = ((field[0] >> 1 & 7) << 30 | field[1] << 22 | (field[2] >> 1) << 15 | field[3] << 7 |
             field[4] >> 1)
    value = (value + ticks) % (1 << 33)
    packet[at:at + 5] = bytes([(field[0] & 0xF0) | (value >> 29 & 0x0E) | 1, value >> 22 & 0xFF,
                               (value >> 14 & 0xFE) | 1, value >> 7 & 0xFF,
                               (value << 1 & 0xFE) | 1])


def main(command, *args):
    *options, source, target = args
    items = packets(open(source, "rb").read())
    if command == "drop-pid":
        items = [p for p in items if pid_of(p) != int(options[0], 0)]
    elif command == "stream-type":
        pid, kind = int(options[0], 0), int(options[1], 0)
        pmts = pmt_pids(items)
        for packet in items:
            if pid_of(packet) in pmts and packet[1] & 0x40:
                body = section_body(packet)
                at = 12 + ((body[10] & 0x0F) << 8 | body[11])
                while at + 5 <= len(body):
                    if (body[at + 1] & 0x1F) << 8 | body[at + 2] == pid:
                        body[at] = kind
                    at += 5 + ((body[at + 3] & 0x0F) << 8 | body[at + 4])
                replace_section(packet, body)
    elif command == "empty-pat-first":
        pat = next(p for p in items if pid_of(p) == 0 and p[1] & 0x40)
        empty = bytearray(pat)
        replace_section(empty, section_body(pat)[:8])
        items.insert(0, empty)
    elif command == "uncarried-program-first":
        for packet in items:
            if pid_of(packet) == 0 and packet[1] & 0x40:
                body = section_body(packet)
                replace_section(packet, body[:8] + bytes([0x7F, 0xFF, 0xEF, 0xFF]) + body[8:])
    elif command == "move-pts":
        pid, index, ticks = int(options[0], 0), int(options[1]), round(float(options[2]) * 90000)
        starts = [(p, pts_at(p)) for p in items if pid_of(p) == pid and pts_at(p) is not None]
        packet, at = starts[index]
        move_pts(packet, at, ticks)
    else:
        raise SystemExit(__doc__)
    open(target, "wb").write(b"".join(items))


if __name__ == "__main__":
    main(*sys.argv[1:])

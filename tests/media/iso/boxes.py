#!/usr/bin/env python3
"""Rewrites the boxes of an ISO base media file (ISO/IEC 14496-12), for the recipes of this folder.

    boxes.py IN OUT EDIT...

A box is named by its path of types from the top level, each type with an optional [n] for its
n-th box among its siblings (from 0): moov/trak[1]/mdia/minf/stbl/stsd/mp4a. Sizes of the boxes
above an edited box follow its size; nothing else moves, so edits below "moov" suit files whose
movie box follows the media data. Edits, applied in order:

    keep=TYPE,TYPE...       keeps only the top-level boxes of these types
    type=PATH:TYPE          gives a box another type
    put=PATH:OFFSET:HEX     overwrites bytes of a box, OFFSET counted from its first byte
    insert=PATH:OFFSET:HEX  inserts bytes into a box; OFFSET "end" appends them
    cut=PATH:OFFSET:COUNT   removes bytes from a box
"""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"mvex", b"moof", b"traf", b"udta",
              b"dinf", b"edts"}
# Where the children of a box begin, for the boxes whose children follow fields of their own.
FIRST_CHILD = {b"stsd": 16, b"avc1": 86, b"hvc1": 86, b"hev1": 86, b"av01": 86, b"mp4v": 86,
               b"s263": 86, b"mp4a": 36, b"ac-3": 36, b"ec-3": 36, b"samr": 36, b".mp3": 36}


def children(data, start, end):
    """The (type, start, end) of the boxes from start to end."""
    boxes = []
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
        elif size == 0:
            size = end - start
        if size < 8 or start + size > end:
            break
        boxes.append((kind, start, start + size))
        start += size
    return boxes


def find(data, path):
    """The chain of (start, end) of the boxes from the top level down to the one named."""
    chain, start, end, parent = [], 0, len(data), None
    for step in path.split("/"):
        kind, _, index = step.partition("[")
        kind = kind.encode("latin-1").ljust(4)
        index = int(index.rstrip("]") or 0)
        first = start if parent is None else start + (8 if parent in CONTAINERS else FIRST_CHILD[parent])
        found = [box for box in children(data, first, end) if box[0] == kind]
        if len(found) <= index:
            sys.exit(f"no box {path}")
        parent, start, end = found[index]
        chain.append((start, end))
    return chain


def resize(data, chain, delta):
    for start, _ in chain:
        size = struct.unpack(">I", data[start:start + 4])[0]
        if size == 1:
            large = struct.unpack(">Q", data[start + 8:start + 16])[0]
            data[start + 8:start + 16] = struct.pack(">Q", large + delta)
        elif size != 0:
            data[start:start + 4] = struct.pack(">I", size + delta)


def edit(data, command):
    name, _, argument = command.partition("=")
    if name == "keep":
        kept = {kind.encode("latin-1").ljust(4) for kind in argument.split(",")}
        return bytearray(b"".join(data[s:e] for kind, s, e in children(data, 0, len(data))
                                  if kind in kept))
    path, _, rest = argument.partition(":")
    chain = find(data, path)
    start = chain[-1][0]
    if name == "type":
        data[start + 4:start + 8] = rest.encode("latin-1").ljust(4)
        return data
    offset, _, value = rest.partition(":")
    at = chain[-1][1] if offset == "end" else start + int(offset, 0)
    if name == "put":
        new = bytes.fromhex(value)
        data[at:at + len(new)] = new
    elif name == "insert":
        new = bytes.fromhex(value)
        data[at:at] = new
        resize(data, chain, len(new))
    elif name == "cut":
        count = int(value, 0)
        del data[at:at + count]
        resize(data, chain, -count)
    else:
        sys.exit(f"unknown edit {command}")
    return data


def main():
    source, target, *commands = sys.argv[1:]
    with open(source, "rb") as file:
        data = bytearray(file.read())
    for command in commands:
        data = edit(data, command)
    with open(target, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Rewrites the size of every Cluster of a Matroska file as unknown (RFC 8794 6.2: all value bits
set), keeping its length, so that the file reads as a live encoder writes it.

    unknown_cluster_sizes.py FILE
"""
import sys

CLUSTER = 0x1F43B675
SEGMENT = 0x18538067


def vint(data, at):
    """The length and value of the variable-size integer at `at`."""
    length = 1
    while not data[at] & (0x80 >> (length - 1)):
        length += 1
    value = int.from_bytes(data[at : at + length], "big") & ((1 << (7 * length)) - 1)
    return length, value


def element_id(data, at):
    length = 1
    while not data[at] & (0x80 >> (length - 1)):
        length += 1
    return length, int.from_bytes(data[at : at + length], "big")


def main(path):
    data = bytearray(open(path, "rb").read())
    at = 0
    while at < len(data):
        id_length, id_value = element_id(data, at)
        size_at = at + id_length
        size_length, size = vint(data, size_at)
        if id_value == SEGMENT:
            at = size_at + size_length  # Into the Segment's children.
            continue
        if id_value == CLUSTER:
            data[size_at] |= 0xFF >> size_length
            data[size_at + 1 : size_at + size_length] = b"\xff" * (size_length - 1)
        at = size_at + size_length + size
    open(path, "wb").write(data)


main(sys.argv[1])

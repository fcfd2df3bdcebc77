"""Bit fields, most significant bit first, for the rewriting scripts of this folder."""


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, count):
        self.value = self.value << count | (value & ((1 << count) - 1))
        self.count += count
        return self

    def bytes(self, size=None):
        """The fields so far, zero-filled to a whole byte, or to `size` bytes."""
        pad = -self.count % 8
        data = (self.value << pad).to_bytes((self.count + pad) // 8, "big")
        return data if size is None else data.ljust(size, b"\0")

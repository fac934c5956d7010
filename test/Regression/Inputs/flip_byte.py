"""Copies a file with one byte XOR-ed: flip_byte.py IN OUT OFFSET MASK."""

import sys

data = bytearray(open(sys.argv[1], "rb").read())
data[int(sys.argv[3])] ^= int(sys.argv[4], 0)
open(sys.argv[2], "wb").write(data)

#!/usr/bin/python3
"""Writes an .ang map (one phase) as an .osc file of the layout the reader
knows, for measuring the .osc reader on generated maps:

    /usr/bin/python3 bench/ang_to_osc.py m.ang m.osc
"""
import struct
import sys

import numpy as np


def main(src, dst):
    header, name, lattice, sym = {}, "Phase", [1, 1, 1, 90, 90, 90], 43
    skip = 0
    with open(src, "rb") as f:
        for raw in f:
            if not raw.startswith(b"#"):
                break
            skip += 1
            words = raw[1:].decode("latin-1").split()
            if len(words) >= 2:
                header[words[0].rstrip(":")] = words[1:]
    name = " ".join(header.get("MaterialName", [name]))
    sym = int(header.get("Symmetry", [sym])[0])
    lattice = [float(v) for v in header.get("LatticeConstants", lattice)[:6]]
    data = np.loadtxt(src, dtype=np.float32, skiprows=skip, usecols=range(10))
    ncols = int(header["NCOLS_ODD"][0])
    nrows = int(header["NROWS"][0])
    points = data.shape[0]
    out = bytearray(struct.pack("<8I", 0, 0, 0, 0, ncols - 1, nrows - 1, points, 0))
    out += bytes([0xB9, 0x0B, 0xEF, 0xFF, 1, 0, 0, 0])
    phase = bytearray(4300)
    phase[: len(name)] = name.encode()
    struct.pack_into("<i6f", phase, 256, sym, *lattice)
    data_marker = len(out) + 12 + len(phase)
    out += struct.pack("<IfI", data_marker, 1.0, 1) + phase
    out += bytes([0xB9, 0x0B, 0xEF, 0xFF, 2, 0, 0, 0])
    step = float(header["XSTEP"][0]), float(header["YSTEP"][0])
    end = len(out) + 4 + 8 + data.nbytes
    out += struct.pack("<Iff", end, *step)
    with open(dst, "wb") as f:
        f.write(out)
        f.write(data.astype("<f4").tobytes())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

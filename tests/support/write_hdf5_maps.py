#!/usr/bin/python3
"""Writes the HDF5 test maps, each beside the text map of the same values.

    write_hdf5_maps.py OUTDIR

H5OINA files (and the CTF file of the same acquisition), EDAX HDF5 files
(and the ANG file of the same scan), and broken variants of both. The maps
are small and made from fixed random numbers, so every run writes the same
files.
"""
import math
import os
import sys

import h5py
import numpy as np

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
rng = np.random.default_rng(7)


def path(name):
    return os.path.join(OUT, name)


# ---------------------------------------------------------------- H5OINA

NX, NY = 7, 5
PHASES_OINA = [  # name, a, b, c (angstrom), angles (degrees), Laue group, space group
    ("Magnesium", 3.21, 3.21, 5.21, (90, 90, 120), 9, 194),
    ("Nickel", 3.52, 3.52, 3.52, (90, 90, 90), 11, 225),
]


def oina_pixels(seed):
    r = np.random.default_rng(seed)
    n = NX * NY
    phase = r.integers(0, 3, n).astype(np.uint8)
    euler = np.stack([r.uniform(0, 2 * math.pi, n), r.uniform(0, math.pi, n),
                      r.uniform(0, 2 * math.pi, n)], axis=1).astype(np.float32)
    # Grains: blocks of equal orientation, so the map has boundaries.
    for i in range(n):
        if i % 3:
            euler[i] = euler[i - 1]
            phase[i] = phase[i - 1]
    phase[4] = 0
    euler[4] = 0
    # Outside the acquisition area: NaN angles (phase as written).
    euler[[9, 10]] = np.nan
    bc = r.integers(0, 256, n).astype(np.uint8)
    bs = r.integers(0, 256, n).astype(np.uint8)
    return phase, euler, bc, bs


def scalar(value, dtype):
    return np.array([[value]], dtype=dtype)


def write_oina_scan(f, name, seed, big_endian, lzf, processed_seed=None, laue=None,
                    small_chunks=False):
    phase, euler, bc, bs = oina_pixels(seed)
    i4, f4 = (">i4", ">f4") if big_endian else ("<i4", "<f4")
    ebsd = f.create_group(name + "/EBSD")
    h = ebsd.create_group("Header")
    h["X Cells"] = scalar(NX, i4)
    h["Y Cells"] = scalar(NY, i4)
    h["X Step"] = scalar(0.5, f4)
    h["Y Step"] = scalar(0.25, f4)
    for k, (pname, a, b, c, ang, lg, sg) in enumerate(PHASES_OINA, 1):
        g = h.create_group("Phases/%d" % k)
        g["Phase Name"] = np.array([[pname.encode()]])
        g["Reference"] = np.array([[b"test"]])
        g["Lattice Dimensions"] = np.array([[a, b, c]], dtype=f4)
        g["Lattice Angles"] = np.array([[math.radians(x) for x in ang]], dtype=f4)
        g["Laue Group"] = scalar(laue[k - 1] if laue else lg, i4)
        g["Space Group"] = scalar(sg, i4)
    d = ebsd.create_group("Data")
    comp = "lzf" if lzf else "gzip"
    if small_chunks:
        # Several chunks of 8 pixels, the last one partly used: shuffled and
        # deflated, deflated, and stored as they are.
        d.create_dataset("Phase", data=phase.reshape(-1, 1), compression=comp, shuffle=True,
                         chunks=(8, 1))
        d.create_dataset("Euler", data=euler, compression=comp, shuffle=True, chunks=(8, 3))
        d.create_dataset("Band Contrast", data=bc.reshape(-1, 1), compression=comp,
                         chunks=(8, 1))
        d.create_dataset("Band Slope", data=bs.reshape(-1, 1), chunks=(8, 1))
    else:
        d.create_dataset("Phase", data=phase.reshape(-1, 1), compression=comp)
        d.create_dataset("Euler", data=euler, compression=comp)
        d.create_dataset("Band Contrast", data=bc.reshape(-1, 1), compression=comp)
        d.create_dataset("Band Slope", data=bs.reshape(-1, 1))
    d["Mean Angular Deviation"] = np.zeros((NX * NY, 1), np.float32)
    if processed_seed is not None:
        pp, pe, pbc, pbs = oina_pixels(processed_seed)
        dp = f.create_group(name + "/Data Processing")
        dp.create_group("Header")
        dd = dp.create_group("Data")
        dd["Phase"] = pp.reshape(-1, 1)
        dd["Euler"] = pe
        dd["Band Contrast"] = pbc.reshape(-1, 1)
    return phase, euler, bc, bs


def write_oina(name, version, scans, big_endian=False, lzf=False, processed=False, maker=None,
               laue=None, small_chunks=False):
    with h5py.File(path(name), "w") as f:
        f["Format Version"] = np.array([[version.encode()]])
        f["Manufacturer"] = np.array([[(maker or "Oxford Instruments").encode()]])
        f["Software Version"] = np.array([[b"6.1"]])
        f["Index"] = np.array([[s.encode()] for s in scans])
        out = None
        for k, s in enumerate(scans):
            res = write_oina_scan(f, s, 11 + k, big_endian, lzf,
                                  processed_seed=(99 if processed else None), laue=laue,
                                  small_chunks=small_chunks)
            out = out or res
        return out


def write_ctf(name, phase, euler, bc, bs):
    """The CTF file the acquisition software exports: degrees, 4 decimals."""
    lines = ["Channel Text File", "Prj\tsample.cpr", "Author\t[Unknown]", "JobMode\tGrid",
             "XCells\t%d" % NX, "YCells\t%d" % NY, "XStep\t0.5", "YStep\t0.25",
             "AcqE1\t0", "AcqE2\t0", "AcqE3\t0",
             "Euler angles refer to Sample Coordinate system (CS0)!\tMag\t100\tCoverage\t100",
             "Phases\t%d" % len(PHASES_OINA)]
    for pname, a, b, c, ang, lg, sg in PHASES_OINA:
        lines.append("%.3f;%.3f;%.3f\t%.3f;%.3f;%.3f\t%s\t%d\t%d" % (a, b, c, *ang, pname, lg, sg))
    lines.append("Phase\tX\tY\tBands\tError\tEuler1\tEuler2\tEuler3\tMAD\tBC\tBS")
    for i in range(NX * NY):
        e = euler[i]
        p = int(phase[i])
        if np.isnan(e).any():
            p, e = 0, (0, 0, 0)
        deg = [math.degrees(float(x)) for x in e]
        lines.append("%d\t%.4f\t%.4f\t8\t0\t%.4f\t%.4f\t%.4f\t0.5\t%d\t%d" % (
            p, (i % NX) * 0.5, (i // NX) * 0.25, *deg, bc[i], bs[i]))
    with open(path(name), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


px = write_oina("v2_gzip.h5oina", "2.0", ["1"], small_chunks=True)
write_ctf("v2_gzip.ctf", *px)
write_oina("v8_lzf_big_endian.h5oina", "8.0", ["1"], big_endian=True, lzf=True, processed=True)
write_oina("two_scans.h5oina", "5.0", ["1", "2"])
write_oina("v9.h5oina", "9.0", ["1"])
write_oina("laue_missing.h5oina", "4.0", ["1"], laue=[9, 0])
write_oina("bruker.h5oina", "4.0", ["1"], maker="Bruker Nano")

# --------------------------------------------------------------- EDAX HDF5

HEX_NX, HEX_NY = 5, 4  # NCOLS_ODD 5, NCOLS_EVEN 4
PHASES_EDAX = [  # file block order is phase nph first in the .ang
    ("Magnesium", 3.209, 3.209, 5.211, 90.0, 90.0, 120.0, 62),
    ("Nickel", 3.524, 3.524, 3.524, 90.0, 90.0, 90.0, 43),
]


def edax_points(count, seed, phases):
    r = np.random.default_rng(seed)
    e = np.round(np.stack([r.uniform(0, 2 * math.pi, count), r.uniform(0, math.pi, count),
                           r.uniform(0, 2 * math.pi, count)], axis=1), 5).astype(np.float32)
    for i in range(count):
        if i % 2:
            e[i] = e[i - 1]
    iq = np.round(r.uniform(100, 4000, count), 1).astype(np.float32)
    ci = np.round(r.uniform(0, 1, count), 3).astype(np.float32)
    phase = r.integers(1, phases + 1, count).astype(np.int8)
    e[3] = 4 * math.pi  # not indexed: angles at 4 pi
    ci[5] = -1          # not indexed: CI -1
    iq[6] = -1          # not indexed: negative IQ
    return e, iq, ci, phase


def write_edax_scan(f, name, square, nx, ny, seed, big_endian=True, lengths=None):
    count = nx * ny if square else nx * ny - ny // 2
    e, iq, ci, phase = edax_points(count, seed, len(PHASES_EDAX))
    i4, f4 = (">i4", ">f4") if big_endian else ("<i4", "<f4")
    h = f.create_group(name + "/EBSD/Header")
    h["Grid Type"] = np.array([b"SqrGrid" if square else b"HexGrid"])
    h["nColumns"] = np.array([nx], i4)
    h["nRows"] = np.array([ny], i4)
    h["Step X"] = np.array([1.0], f4)
    h["Step Y"] = np.array([1.0 if square else math.sqrt(3) / 2], f4)
    for k, (pname, a, b, c, al, be, ga, sym) in enumerate(PHASES_EDAX, 1):
        g = h.create_group("Phase/%d" % k)
        g["MaterialName"] = np.array([pname.encode()])
        g["Symmetry"] = np.array([sym], i4)
        for key, v in zip(["a", "b", "c", "alpha", "beta", "gamma"], [a, b, c, al, be, ga]):
            g["Lattice Constant " + key] = np.array([v], f4)
    d = f.create_group(name + "/EBSD/Data")
    n = lengths or count
    d.create_dataset("Phi1", data=e[:n, 0], maxshape=(None,), compression="gzip")
    d.create_dataset("Phi", data=e[:, 1], maxshape=(None,))
    d.create_dataset("Phi2", data=e[:, 2], maxshape=(None,))
    d["Phase"] = phase
    d["IQ"] = iq
    d["CI"] = ci
    d["Fit"] = np.zeros(count, np.float32)
    d["X Position"] = np.zeros(count, np.float32)
    d["Y Position"] = np.zeros(count, np.float32)
    return e, iq, ci, phase, count


def write_ang(name, square, nx, ny, pts):
    e, iq, ci, phase, count = pts
    out = ["# TEM_PIXperUM          1.000000", "#"]
    for k in range(len(PHASES_EDAX), 0, -1):
        pname, a, b, c, al, be, ga, sym = PHASES_EDAX[k - 1]
        out += ["# Phase %d" % k, "# MaterialName  \t%s" % pname, "# Formula     \tX",
                "# Info \t\t", "# Symmetry              %d" % sym,
                "# LatticeConstants      %.3f %.3f %.3f  %.3f  %.3f %.3f" % (a, b, c, al, be, ga),
                "# NumberFamilies        0", "#"]
    out += ["# GRID: %s" % ("SqrGrid" if square else "HexGrid"), "# XSTEP: 1.000000",
            "# YSTEP: %f" % (1.0 if square else math.sqrt(3) / 2),
            "# NCOLS_ODD: %d" % nx, "# NCOLS_EVEN: %d" % (nx if square else nx - 1),
            "# NROWS: %d" % ny, "#"]
    for i in range(count):
        out.append("%9.5f %9.5f %9.5f %12.5f %12.5f %.1f %6.3f %2d %6d %6.3f" % (
            e[i, 0], e[i, 1], e[i, 2], 0.0, 0.0, iq[i], ci[i], phase[i], 0, 0.0))
    with open(path(name), "w") as f:
        f.write("\n".join(out) + "\n")


with h5py.File(path("edax_two_scans.h5"), "w") as f:
    f[" Manufacturer"] = np.array([b"EDAX"])
    f[" Version"] = np.array([b"OIM Analysis 8.6.0101 x64 [09-01-23]"])
    hexpts = write_edax_scan(f, "Scan 1", False, HEX_NX, HEX_NY, 5)
    sqpts = write_edax_scan(f, "Scan_2", True, 4, 3, 6, big_endian=False)
write_ang("edax_scan1.ang", False, HEX_NX, HEX_NY, hexpts)
write_ang("edax_scan2.ang", True, 4, 3, sqpts)

with h5py.File(path("edax_plain_names.oh5"), "w") as f:
    f["Manufacturer"] = np.array([b"EDAX"])
    write_edax_scan(f, "Scan_1", True, 4, 3, 6, big_endian=False)

with h5py.File(path("bruker.h5"), "w") as f:
    f["Manufacturer"] = np.array([b"Bruker Nano"])
    write_edax_scan(f, "Scan 1", True, 4, 3, 6)

with h5py.File(path("short_phi1.h5"), "w") as f:
    f[" Manufacturer"] = np.array([b"EDAX"])
    write_edax_scan(f, "Scan 1", True, 4, 3, 6, lengths=7)

with h5py.File(path("missing_ci.edaxh5"), "w") as f:
    f[" Manufacturer"] = np.array([b"EDAX"])
    write_edax_scan(f, "Scan 1", True, 4, 3, 6)
    del f["Scan 1/EBSD/Data/CI"]

with h5py.File(path("huge_grid.h5"), "w") as f:
    f[" Manufacturer"] = np.array([b"EDAX"])
    write_edax_scan(f, "Scan 1", True, 4, 3, 6)
    f["Scan 1/EBSD/Header/nColumns"][0] = 70000
    f["Scan 1/EBSD/Header/nRows"][0] = 70000

with h5py.File(path("no_scan.h5"), "w") as f:
    f[" Manufacturer"] = np.array([b"EDAX"])
    f.create_group("Scan 1/EBSD/Data")

with h5py.File(path("grid_type.h5"), "w") as f:
    f[" Manufacturer"] = np.array([b"EDAX"])
    write_edax_scan(f, "Scan 1", True, 4, 3, 6)
    del f["Scan 1/EBSD/Header/Grid Type"]
    f["Scan 1/EBSD/Header/Grid Type"] = np.array([b"TriGrid"])

with h5py.File(path("phase_out_of_range.h5"), "w") as f:
    f[" Manufacturer"] = np.array([b"EDAX"])
    write_edax_scan(f, "Scan 1", True, 4, 3, 6)
    f["Scan 1/EBSD/Data/Phase"][0] = 7

# ------------------------------------------------- a project as H5OINA

# With a project (.cpr + .crc of 25-byte records: phase, Euler 1..3 and MAD
# as float32 radians, band contrast, band slope, ...), the H5OINA file of the
# same acquisition: the same float32 angles, so the same orientations.
if len(sys.argv) > 2:
    cpr = sys.argv[2]
    ini = {}
    for line in open(cpr, encoding="latin-1").read().replace("\r", "").split("\n"):
        if "=" in line:
            k, v = line.split("=", 1)
            ini.setdefault(k, v)
    nx, ny = int(ini["xCells"]), int(ini["yCells"])
    rec = np.fromfile(cpr[:-3] + "crc", dtype=np.uint8).reshape(nx * ny, 25)
    phase = rec[:, 0].copy()
    euler = rec[:, 1:13].copy().view("<f4").reshape(-1, 3)
    with h5py.File(path("project.h5oina"), "w") as f:
        f["Format Version"] = np.array([[b"6.0"]])
        f["Manufacturer"] = np.array([[b"Oxford Instruments"]])
        h = f.create_group("1/EBSD/Header")
        h["X Cells"] = scalar(nx, "<i4")
        h["Y Cells"] = scalar(ny, "<i4")
        h["X Step"] = scalar(float(ini["GridDistX"]), "<f4")
        h["Y Step"] = scalar(float(ini["GridDistY"]), "<f4")
        g = h.create_group("Phases/1")
        g["Phase Name"] = np.array([[ini["StructureName"].encode()]])
        g["Lattice Dimensions"] = np.array([[float(ini[k]) for k in "abc"]], "<f4")
        g["Lattice Angles"] = np.array(
            [[math.radians(float(ini[k])) for k in ("alpha", "beta", "gamma")]], "<f4")
        g["Laue Group"] = scalar(int(ini["LaueGroup"]), "<i4")
        d = f.create_group("1/EBSD/Data")
        d.create_dataset("Phase", data=phase.reshape(-1, 1), compression="gzip")
        d.create_dataset("Euler", data=euler, compression="lzf")
        d.create_dataset("Band Contrast", data=rec[:, 17].reshape(-1, 1), compression="gzip")
        d.create_dataset("Band Slope", data=rec[:, 18].reshape(-1, 1), compression="gzip")

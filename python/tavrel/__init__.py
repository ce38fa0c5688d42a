"""Tavrel in Python: EBSD orientation maps as numpy arrays.

    import tavrel
    m = tavrel.load("examples/nickel.cpr")
    g = m.detect(angle=3.0)
    table = g.table()                     # dict of numpy arrays
    rgb = tavrel.picture(m, "ipf-z", "angle", scale=2)

Arrays of a Map are read-only views of the map's own memory; each keeps the
map alive. The functions are those of tavrel-cli: the same numbers, the same
pixels, the same messages.
"""
from ._tavrel import Error, FormatError, Grains, Map, Phase
from . import _tavrel

__all__ = ["Error", "FormatError", "Grains", "Map", "Phase", "go", "ipf_density", "ipf_key", "load",
           "picture", "pole_figure"]


def load(path, *, laue=None, scan=None, threads=None, progress=None):
    """Loads the map file `path` (a project .cpr, .ang or .ctf) -> tavrel.Map.

    laue: answers the "LaueGroup Needed" question of a phase whose file gives
        no Laue group: an int (1 to 11) for every phase that asks, or a dict
        {phase number or name: int}. Without an answer such a phase raises
        tavrel.Error; nothing is asked on standard input.
    scan: the scan to read from a file holding several (HDF5 map files), as
        --scan; None: the first in the file. A file of one map refuses it.
    threads: threads that parse the file (as --threads); None: every core.
    progress: called with a float 0..1 as loading goes on, from the calling
        thread (the load itself runs on another thread meanwhile).

    The GIL is released while the file is read. Raises FileNotFoundError,
    PermissionError, IsADirectoryError, tavrel.FormatError (bad content; its
    message names the file and line as tavrel-cli prints it) or tavrel.Error.
    """
    return _tavrel.load(path, laue=laue, scan=scan, threads=threads, progress=progress)


def picture(map, color="ipf-z", boundaries="none", *, angle=3.0, close=None, scale=1,
            scale_bar=True, connectivity=4):
    """The picture of `map` that `tavrel-cli picture -o` writes with the same
    options, as a numpy uint8 array (height, width, 3).

    color: ipf-x, ipf-y, ipf-z, quality, phase, grains or none.
    boundaries: none, all or angle (by class: below 15 degrees white, above
        black, Sigma 3 red, Sigma 9 blue, {10-12} twin magenta); detected at
        `angle` and `close` (degrees) over `connectivity` neighbours (4, or 6
        for all six of a hexagonal grid; `close` None: 0 with 4, `angle` with 6).
    scale: image pixels per map pixel across (1 to 256); None: the CLI's
        default without --scale.
    scale_bar: a strip with a scale bar under the map (--scalebar).
    """
    return _tavrel.picture(map, color, boundaries, angle=angle, close=close, scale=scale,
                           scale_bar=scale_bar, connectivity=connectivity)


def ipf_key(map, direction="z"):
    """The IPF colour key of each Laue group of the map's phases, side by
    side, as `tavrel-cli picture --key` writes it: uint8 (height, width, 3).
    The key is the same for every sample direction (x, y or z)."""
    return _tavrel.ipf_key(map, direction)


def go(project, angle=3.0, close=0.0):
    """ "GO" as `tavrel-cli go`: detects the grains of `project` and stores
    both pixels of every boundary in a new "GB" subset of it. Returns the new
    subset's number; a map with no project gets MAP_GB.png next to it and 0
    is returned."""
    return _tavrel.go(project, angle, close)


def pole_figure(map, hkl=None, *, halfwidth=5.0, per_grain=False, phase=None, angle=3.0,
                close=0.0):
    """The pole figure densities that `tavrel-cli polefigure --density` draws,
    in multiples of a uniform distribution (MUD), as a dict:

    phase: the phase's name; hkl: the families ("100", "10-12"); orientations:
        the pixels (or grains) counted; halfwidth: degrees;
    x, y: the grid's coordinates (-1 to 1) in the equal-area projection
        (X, Y) = (x, y) / sqrt(1 + z) of the sample frame of the IPF colours;
    density: float64 (families, len(y), len(x)), density[f, j, i] at
        (x[i], y[j]); NaN outside the unit disc (beyond a margin of two nodes);
    max: the largest density of each family inside the disc.

    hkl: "100,110,111", "{0001},10-10" (None: the phase's usual three);
    phase: number (from 1) or name (None: the phase with most pixels);
    per_grain: one orientation per grain (detected at angle, close degrees).
    """
    return _tavrel.pole_figure(map, hkl, halfwidth=halfwidth, per_grain=per_grain, phase=phase,
                               angle=angle, close=close)


def ipf_density(map, direction="z", *, halfwidth=5.0, phase=None):
    """The inverse pole figure density of a sample axis ("x", "y" or "z") that
    `tavrel-cli ipf-density` draws, as a dict: phase, laue, orientations;
    u, v: the grid's coordinates in the stereographic plane (x, y) / (1 + z)
    of the crystal frame; density: float64 (len(v), len(u)), NaN outside the
    fundamental sector of the Laue group (beyond a margin); max."""
    return _tavrel.ipf_density(map, direction, halfwidth=halfwidth, phase=phase)

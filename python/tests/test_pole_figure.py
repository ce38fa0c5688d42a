"""Pole figure and inverse pole figure densities as arrays: the grid the
command's --data table gives, node for node, and the arrays' shapes."""
import math
import os

import numpy as np
import pytest

import tavrel
from conftest import MAPS, cli


def read_tsv(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [line.rstrip("\n").split("\t") for line in f]
    return header, rows


def test_pole_figure_matches_the_command_table(tmp_path):
    m = tavrel.load(MAPS["project"])
    pf = tavrel.pole_figure(m, "100,111", halfwidth=5.0)
    assert pf["hkl"] == ["100", "111"]
    assert pf["orientations"] > 80000
    x, y, d = pf["x"], pf["y"], pf["density"]
    assert d.shape == (2, len(y), len(x))
    assert x[0] == pytest.approx(-1) and x[-1] == pytest.approx(1)
    inside = (x[None, :] ** 2 + y[:, None] ** 2) <= 1
    assert np.isfinite(d[:, inside]).all()
    assert np.isnan(d[0, 0, 0])  # the corner of the square, beyond the disc
    for f in range(2):
        assert pf["max"][f] == pytest.approx(np.nanmax(np.where(inside, d[f], np.nan)))

    table = tmp_path / "pf.tsv"
    cli("polefigure", MAPS["project"], "--hkl", "100,111", "-o", tmp_path / "pf.png",
        "--data", table)
    header, rows = read_tsv(table)
    assert header == ["hkl", "X", "Y", "mud"]
    step = round(0.02 / (x[1] - x[0]))
    checked = 0
    for hkl, X, Y, mud in rows[::97]:
        f = pf["hkl"].index(hkl)
        i = round((float(X) + 1) / (x[1] - x[0]))
        j = round((float(Y) + 1) / (y[1] - y[0]))
        assert i % step == 0 and j % step == 0
        assert d[f, j, i] == pytest.approx(float(mud), abs=6e-5)
        checked += 1
    assert checked > 50


def test_pole_figure_per_grain_and_errors():
    m = tavrel.load(MAPS["hexagonal"])
    pf = tavrel.pole_figure(m, "0001", per_grain=True, halfwidth=10)
    assert pf["phase"] == m.phases[0].name
    assert 20 < pf["orientations"] < 17875
    # The basal maximum of the magnesium map lies near the centre.
    d = pf["density"][0]
    j, i = np.unravel_index(np.nanargmax(np.where(
        (pf["x"][None, :] ** 2 + pf["y"][:, None] ** 2) <= 1, d, np.nan)), d.shape)
    assert math.hypot(pf["x"][i], pf["y"][j]) < 0.3
    with pytest.raises(ValueError):
        tavrel.pole_figure(m, "1x0")
    with pytest.raises(ValueError):
        tavrel.pole_figure(m, "111", phase="Iron")
    with pytest.raises(ValueError):
        tavrel.pole_figure(m, "0001", halfwidth=0)


def test_ipf_density_is_a_grid_of_the_sector():
    m = tavrel.load(MAPS["project"])
    ipf = tavrel.ipf_density(m, "z", halfwidth=5.0)
    d = ipf["density"]
    assert ipf["laue"] == 11
    assert d.shape == (len(ipf["v"]), len(ipf["u"]))
    finite = np.isfinite(d)
    assert 100 < finite.sum() < d.size / 10  # the m-3m sector is small
    assert ipf["max"] == pytest.approx(np.nanmax(d), rel=0.2)
    with pytest.raises(ValueError):
        tavrel.ipf_density(m, "w")

"""Map.detect and tavrel.Grains, pictures, saving and "GO" against the files
tavrel-cli writes with the same options; the orientation convention."""
import csv
import json
import math
import os
import shutil

import numpy as np
import pytest

import tavrel
from conftest import MAPS, cli

SETTINGS = [(3.0, 0.0), (5.0, 2.0)]


@pytest.mark.parametrize("angle,close", SETTINGS)
def test_detect_is_tavrel_cli_detect(map_path, tmp_path, angle, close):
    m = tavrel.load(map_path)
    g = m.detect(angle, close)
    result = json.loads(cli("detect", map_path, "--angle", angle, "--close", close,
                            "--grain-ids", tmp_path / "ids.txt").stdout)
    ids = np.loadtxt(tmp_path / "ids.txt", dtype=np.int64)
    assert g.ids.dtype == np.int32 and g.ids.shape == m.shape
    assert np.array_equal(g.ids.ravel(), ids)
    assert g.count == result["grains"] and g.boundary_edges == result["boundary_edges"]
    assert g.gb_pixels.dtype == np.int64
    assert np.array_equal(g.gb_pixels, result["gb_pixels"])
    assert not g.ids.flags.writeable


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def same_column(got, texts):
    if got.dtype == np.bool_:
        return got.tolist() == [t == "1" for t in texts]
    if got.dtype.kind in "iu":
        return got.tolist() == [int(t) for t in texts]
    if got.dtype.kind == "f":
        want = np.array([float(t) if t else np.nan for t in texts])
        return np.array_equal(got, want, equal_nan=True)
    return got.tolist() == texts


@pytest.mark.parametrize("angle,close", SETTINGS)
def test_tables_are_tavrel_cli_grains(map_path, tmp_path, angle, close):
    g = tavrel.load(map_path).detect(angle, close)
    cli("grains", map_path, "--angle", angle, "--close", close, "-o", tmp_path / "g.csv",
        "--boundaries", tmp_path / "b.csv", "--summary", tmp_path / "s.json",
        "--kam", tmp_path / "k.tsv")
    for got, name in ((g.table(), "g.csv"), (g.boundaries(), "b.csv")):
        header, rows = read_csv(tmp_path / name)
        assert list(got) == header
        for k, column in enumerate(header):
            assert same_column(got[column], [r[k] for r in rows]), column
    table = g.table()
    assert table["touches_edge"].dtype == np.bool_ and table["ecd_um"].dtype == np.float64
    assert g.summary() == json.load(open(tmp_path / "s.json"))
    kam = np.genfromtxt(tmp_path / "k.tsv", skip_header=1, delimiter="\t")[:, 1]
    assert np.array_equal(g.kam().ravel(), kam, equal_nan=True)


def test_statistics_options(tmp_path):
    path = MAPS["project"]
    g = tavrel.load(path).detect()
    cli("grains", path, "--kam-max", 2, "--min-pixels", 10, "--exclude-edge",
        "--summary", tmp_path / "s.json", "--kam", tmp_path / "k.tsv", "-o", tmp_path / "g.csv")
    assert g.summary(kam_max=2, min_pixels=10, exclude_edge=True) == json.load(
        open(tmp_path / "s.json"))
    kam = np.genfromtxt(tmp_path / "k.tsv", skip_header=1, delimiter="\t")[:, 1]
    assert np.array_equal(g.kam(2).ravel(), kam, equal_nan=True)
    header, rows = read_csv(tmp_path / "g.csv")
    assert same_column(g.table(kam_max=2)["kam_deg"], [r[-1] for r in rows])


def test_detect_refuses_what_the_cli_refuses():
    m = tavrel.load(MAPS["ctf"])
    for angle, close in ((0, 0), (181, 0), (3, -1), (3, 181), (math.nan, 0)):
        with pytest.raises(ValueError):
            m.detect(angle, close)
    # The CTF file has no confidence index; a small grain is 2 pixels or more.
    for option in ({"min_ci": 0.1}, {"max_mad": math.inf}, {"min_grain": 1}):
        with pytest.raises(ValueError):
            m.detect(**option)


CLEANUPS = [
    ("hexagonal", {"min_ci": 0.1, "fill": True, "min_grain": 5},
     ["--min-ci", 0.1, "--fill", "--min-grain", 5]),
    ("ctf", {"max_mad": 1.0, "min_grain": 3}, ["--max-mad", 1.0, "--min-grain", 3]),
    ("project", {"min_quality": 40, "fill": True, "merge_twins": True},
     ["--min-quality", 40, "--fill", "--merge-twins"]),
    ("hexagonal", {"min_grain": 4, "merge_twins": True}, ["--min-grain", 4, "--merge-twins"]),
]


@pytest.mark.parametrize("key,options,args", CLEANUPS)
def test_cleanup_is_tavrel_cli(tmp_path, key, options, args):
    path = MAPS[key]
    m = tavrel.load(path)
    phase = m.phase.copy()
    g = m.detect(5.0, 2.0, **options)
    twins = "--merge-twins" in args
    extra = ["--parent-ids", tmp_path / "parents.txt"] if twins else []
    result = json.loads(cli("detect", path, "--angle", 5, "--close", 2, *args,
                            "--grain-ids", tmp_path / "ids.txt", *extra).stdout)
    assert np.array_equal(g.ids.ravel(), np.loadtxt(tmp_path / "ids.txt", dtype=np.int64))
    assert g.count == result["grains"]
    assert np.array_equal(g.gb_pixels, result["gb_pixels"])
    if twins:
        assert np.array_equal(g.parent_ids.ravel(),
                              np.loadtxt(tmp_path / "parents.txt", dtype=np.int64))
    else:
        assert g.parent_ids is None
    cli("grains", path, "--angle", 5, "--close", 2, *args, "-o", tmp_path / "g.csv",
        "--summary", tmp_path / "s.json")
    header, rows = read_csv(tmp_path / "g.csv")
    table = g.table()
    assert list(table) == header
    for k, column in enumerate(header):
        assert same_column(table[column], [r[k] for r in rows]), column
    assert g.summary() == json.load(open(tmp_path / "s.json"))
    # Thresholds remove pixels from the detection's copy, not from the map.
    assert np.array_equal(m.phase, phase)
    removed = (g.map.phase == 0) & (phase != 0)
    assert removed.any() == any(k.startswith(("min_", "max_")) and k != "min_grain"
                                for k in options)


def test_quality_fields_are_views_where_the_file_has_them():
    ang, ctf = tavrel.load(MAPS["hexagonal"]), tavrel.load(MAPS["ctf"])
    assert ang.ci is not None and ang.ci.dtype == np.float32 and ang.ci.shape == ang.shape
    assert ang.mad is None and ctf.ci is None
    assert ctf.mad is not None and ctf.mad.shape == ctf.shape and not ctf.mad.flags.writeable
    assert (ang.ci >= -1).all() and (ang.ci <= 1).all()


def png_pixels(path):
    import matplotlib.image
    return np.round(matplotlib.image.imread(path)[:, :, :3] * 255).astype(np.uint8)


@pytest.mark.parametrize("color,boundaries,scale,bar", [
    ("ipf-z", "angle", 1, True), ("ipf-x", "none", 2, False), ("quality", "all", 1, False),
    ("grains", "none", 3, True), ("phase", "angle", None, False)])
def test_picture_is_the_png_of_tavrel_cli(map_path, tmp_path, color, boundaries, scale, bar):
    m = tavrel.load(map_path)
    got = tavrel.picture(m, color, boundaries, angle=5.0, close=1.0, scale=scale, scale_bar=bar)
    args = ["picture", map_path, "-o", tmp_path / "p.png", "--color", color, "--boundaries",
            boundaries, "--angle", 5, "--close", 1]
    if scale is not None:
        args += ["--scale", scale]
    if bar:
        args += ["--scalebar"]
    if color.startswith("ipf"):
        args += ["--key", tmp_path / "k.png"]
    cli(*args)
    assert got.dtype == np.uint8 and got.ndim == 3 and got.shape[2] == 3
    assert np.array_equal(got, png_pixels(tmp_path / "p.png"))
    if color.startswith("ipf"):
        assert np.array_equal(tavrel.ipf_key(m, color[-1]), png_pixels(tmp_path / "k.png"))


def test_picture_refusals():
    m = tavrel.load(MAPS["ctf"])
    for kwargs in ({"color": "red"}, {"boundaries": "some"}, {"scale": 0}, {"scale": 257},
                   {"angle": 0}):
        with pytest.raises(ValueError):
            tavrel.picture(m, **kwargs)
    with pytest.raises(ValueError):
        tavrel.ipf_key(m, "w")


@pytest.mark.parametrize("key,out", [("ang", "copy.ang"), ("ctf", "copy.ctf"),
                                     ("project", "copy.ctf"), ("hexagonal", "copy.ang")])
def test_save_is_convert(tmp_path, key, out):
    m = tavrel.load(MAPS[key])
    m.save(tmp_path / ("py_" + out))
    cli("convert", MAPS[key], "-o", tmp_path / ("cli_" + out))
    assert (tmp_path / ("py_" + out)).read_bytes() == (tmp_path / ("cli_" + out)).read_bytes()


def test_save_needs_a_template_for_ang(tmp_path):
    m = tavrel.load(MAPS["ctf"])
    with pytest.raises(tavrel.Error, match="template"):
        m.save(tmp_path / "x.ang")
    assert not (tmp_path / "x.ang").exists()


def test_go_adds_the_subset_tavrel_cli_go_adds(tmp_path):
    for name in ("nickel.cpr", "nickel.crc"):
        shutil.copy(os.path.join(os.path.dirname(MAPS["project"]), name), tmp_path / name)
    project = tmp_path / "nickel.cpr"
    first = tavrel.go(project, 5.0, 1.0)
    second = tavrel.go(project, 5.0, 1.0)
    assert second == first + 1
    points = cli("subsets", project, "--points", str(second)).stdout.split()
    want = tavrel.load(MAPS["project"]).detect(5.0, 1.0).gb_pixels
    assert np.array_equal(np.array(points, dtype=np.int64), want)
    # A map with no project: its image, and 0.
    shutil.copy(MAPS["ctf"], tmp_path / "map.ctf")
    assert tavrel.go(tmp_path / "map.ctf") == 0
    assert (tmp_path / "map.ctf_GB.png").exists()


def rotate(q, v):
    """v rotated by the unit quaternion q = (w, x, y, z): q v q*."""
    w, u = q[0], np.asarray(q[1:])
    return v + 2 * np.cross(u, np.cross(u, v) + w * v)


def test_quaternions_rotate_crystal_into_sample_coordinates(tmp_path):
    # One pixel with Bunge angles (90, 90, 0): Rz(90) Rx(90). By hand: the
    # crystal a axis [100] stays put under Rx(90), then Rz(90) takes it to
    # sample y; b [010] goes to z under Rx(90) and stays there; c [001]
    # goes to -y under Rx(90), then to x.
    text = open(MAPS["ctf"], newline="").read().splitlines()
    start = next(i for i, l in enumerate(text) if l.startswith("Phase\tX"))
    header = [l for l in text[:start + 1] if not l.startswith(("XCells", "YCells"))]
    header.insert(1, "XCells\t2\nYCells\t1")
    rows = ["1\t0.0000\t0.0000\t8\t0\t90.000\t90.000\t0.0000\t0.5\t100\t100",
            "1\t0.1200\t0.0000\t8\t0\t0.0000\t0.0000\t0.0000\t0.5\t100\t100"]
    path = tmp_path / "one.ctf"
    path.write_text("\n".join(header + rows) + "\n")
    m = tavrel.load(path)
    q = m.quaternions[0, 0]
    for crystal, sample in (((1, 0, 0), (0, 1, 0)), ((0, 1, 0), (0, 0, 1)),
                            ((0, 0, 1), (1, 0, 0))):
        assert np.allclose(rotate(q, np.array(crystal, float)), sample, atol=1e-12)
    assert np.allclose(np.degrees(m.euler[0, 0]), (90, 90, 0))
    assert np.array_equal(m.quaternions[0, 1], (1, 0, 0, 0))
    # The cubic misorientation to the identity pixel: 90 degrees about an
    # axis is a symmetry rotation, and so is their product: none.
    assert m.mis_left[0, 1] == pytest.approx(0, abs=1e-9)


def test_detect_with_progress_is_the_same_detection():
    m = tavrel.load(MAPS["project"])
    seen = []
    g = m.detect(5.0, progress=seen.append)
    assert seen and seen[-1] == 1.0 and seen == sorted(seen)
    assert np.array_equal(g.ids, m.detect(5.0).ids)


def test_connectivity_six_is_tavrel_cli_connectivity_six(tmp_path):
    path = MAPS["hexagonal"]
    m = tavrel.load(path)
    g = m.detect(3.0, connectivity=6)
    assert g.close == 3.0
    result = json.loads(cli("detect", path, "--connectivity", 6,
                            "--grain-ids", tmp_path / "ids.txt").stdout)
    assert g.count == result["grains"] == 1300
    assert np.array_equal(g.ids.ravel(), np.loadtxt(tmp_path / "ids.txt", dtype=np.int64))
    # Segments are hexagon sides, whatever the connectivity.
    b = g.boundaries()
    assert np.allclose(b["length_um"], m.step[0] / math.sqrt(3))
    with pytest.raises(ValueError, match="closing"):
        m.detect(3.0, 1.0, connectivity=6)
    with pytest.raises(ValueError, match="4 or 6"):
        m.detect(3.0, connectivity=5)
    with pytest.raises(ValueError, match="square grid"):
        tavrel.load(MAPS["project"]).detect(connectivity=6)

"""tavrel.load and tavrel.Map: every attribute against what tavrel-cli writes
for the same map, the views, threads, progress and the errors."""
import csv
import gc
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import numpy as np
import pytest

import tavrel
from conftest import CLI, MAPS, SOURCE, cli


def test_grid_and_phases_are_those_of_info(map_path):
    m = tavrel.load(map_path)
    info = json.loads(cli("info", "--json", map_path).stdout)
    assert m.shape == (info["ycells"], info["xcells"])
    assert m.grid == info["grid"]
    assert m.step == pytest.approx((info["step_x"], info["step_y"]), rel=1e-15)
    assert m.path == map_path
    assert len(m.phases) == len(info["phases"])
    for p, q in zip(m.phases, info["phases"]):
        assert p.name == q["name"] and p.laue == q["laue_group"]
        assert [p.a, p.b, p.c, p.alpha, p.beta, p.gamma] == [
            q["lattice"][k] for k in ("a", "b", "c", "alpha", "beta", "gamma")]


def test_phase_and_misorientations_are_those_of_the_table(map_path, tmp_path):
    m = tavrel.load(map_path)
    cli("misorientations", map_path, "-o", tmp_path / "mis.tsv")
    table = np.loadtxt(tmp_path / "mis.tsv", skiprows=1)
    rows, cols = m.shape
    assert np.array_equal(m.phase.ravel(), table[:, 1])
    assert m.phase.dtype == np.int32 and m.phase.shape == (rows, cols)
    # Bit for bit: the table prints %.17g.
    assert np.array_equal(m.mis_left.ravel(), table[:, 2])
    assert np.array_equal(m.mis_top.ravel(), table[:, 3])
    assert (m.mis_left[:, 0] == -1).all() and (m.mis_top[0, :] == -1).all()


def test_orientations_are_those_the_ctf_writer_writes(map_path, tmp_path):
    m = tavrel.load(map_path)
    out = tmp_path / "copy.ctf"
    if m.grid == "hexagonal":
        # A CTF file holds square grids only: the writer refuses, naming the
        # way to resample.
        with pytest.raises(tavrel.Error, match="--to-square"):
            m.save(out)
        assert not out.exists()
    else:
        m.save(out)
        lines = out.read_text().splitlines()
        start = next(i for i, l in enumerate(lines) if l.startswith("Phase\tX\tY"))
        data = np.array([[float(v) for v in l.split("\t")] for l in lines[start + 1:]])
        euler = np.degrees(m.euler.reshape(-1, 3))
        # The file's angles are the map's, rounded to the writer's decimals.
        diff = np.abs((euler - data[:, 5:8] + 180) % 360 - 180)
        assert diff.max() < 5.01e-3  # two decimals
    assert m.euler.shape == m.shape + (3,)
    # The quaternions are the orientations whose Bunge angles these are.
    q = m.quaternions.reshape(-1, 4)
    assert m.quaternions.shape == m.shape + (4,) and m.quaternions.dtype == np.float64
    assert np.allclose(np.linalg.norm(q, axis=1), 1)
    phi1, Phi, phi2 = m.euler.reshape(-1, 3).T
    w = np.stack([np.cos(Phi / 2) * np.cos((phi1 + phi2) / 2),
                  np.sin(Phi / 2) * np.cos((phi1 - phi2) / 2),
                  np.sin(Phi / 2) * np.sin((phi1 - phi2) / 2),
                  np.cos(Phi / 2) * np.sin((phi1 + phi2) / 2)], axis=1)
    assert np.allclose(np.abs(np.sum(w * q, axis=1)), 1, atol=1e-9)


def test_quality_is_the_files():
    # The image quality of an ANG file as written there (the 6th column).
    m = tavrel.load(MAPS["ang"])
    rows = [l.split() for l in open(MAPS["ang"]) if not l.startswith("#") and l.strip()]
    assert m.quality.dtype == np.float32
    assert np.array_equal(m.quality.ravel(), np.array([float(r[5]) for r in rows], np.float32))
    # The band contrast of a CTF map as its BC column gives it.
    m = tavrel.load(MAPS["ctf"])
    lines = open(MAPS["ctf"]).read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("Phase\tX\tY"))
    assert m.quality.dtype == np.uint8
    assert np.array_equal(m.quality.ravel(), [int(l.split("\t")[9]) for l in lines[start + 1:]])
    # Its mean angular deviation (the MAD column); a CTF file has no confidence index.
    assert m.ci is None
    assert np.array_equal(m.mad.ravel(), np.array([float(l.split("\t")[8]) for l in lines[start + 1:]],
                                                  np.float32))


def test_band_contrast_round_trips_through_ctf(tmp_path):
    m = tavrel.load(MAPS["project"])
    m.save(tmp_path / "copy.ctf")
    again = tavrel.load(tmp_path / "copy.ctf")
    assert np.array_equal(m.quality, again.quality)
    assert np.array_equal(m.phase, again.phase)


def test_arrays_are_read_only_views_that_keep_the_map():
    m = tavrel.load(MAPS["hexagonal"])
    want = m.quaternions.copy()
    mis = m.mis_top
    views = [m.phase, m.quaternions, m.euler, m.mis_left, m.mis_top, m.quality]
    for v in views:
        assert not v.flags.writeable
        with pytest.raises(ValueError):
            v[0, 0] = 0
    # The same memory each time: no copy per access.
    assert np.shares_memory(m.quaternions, m.quaternions)
    q = m.quaternions
    del m, views
    gc.collect()
    # Allocations that would reuse a freed map's memory.
    junk = [np.full(want.shape, 7.0) for _ in range(3)]
    assert np.array_equal(q, want) and mis[0, 0] == -1
    del junk


def test_two_threads_load_at_once():
    path = MAPS["hexagonal"]
    want = tavrel.load(path)
    results = [None, None]

    def run(k):
        results[k] = tavrel.load(path, threads=2)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        assert np.array_equal(r.quaternions, want.quaternions)
        assert np.array_equal(r.mis_left, want.mis_left)


def test_progress_is_called_from_the_calling_thread():
    seen = []
    caller = threading.get_ident()
    m = tavrel.load(MAPS["hexagonal"], progress=lambda f: seen.append((f, threading.get_ident())))
    fractions = [f for f, _ in seen]
    assert fractions and fractions[-1] == 1.0
    assert fractions == sorted(fractions) and all(0 <= f <= 1 for f in fractions)
    assert {t for _, t in seen} == {caller}
    assert m.shape == (143, 125)

    def fail(_):
        raise RuntimeError("stop")

    with pytest.raises(RuntimeError, match="stop"):
        tavrel.load(MAPS["hexagonal"], progress=fail)


def ctf_with_laue(tmp_path, laue):
    """multiphase.ctf with the Laue group of its cubic phase (4) set to `laue`."""
    text = open(os.path.join(SOURCE, "tests", "data", "ctf", "multiphase.ctf"), newline="").read()
    text = text.replace("Cubic lattice, orthorhombic group\t3\t47",
                        "Cubic lattice, orthorhombic group\t%d\t47" % laue)
    path = tmp_path / "asks.ctf"
    path.write_text(text, newline="")
    return str(path)


def test_laue_answers(tmp_path):
    path = ctf_with_laue(tmp_path, 0)
    name = "Cubic lattice, orthorhombic group"
    with pytest.warns(UserWarning, match="phase 5 is not one of"):
        for laue in (11, {name: 11}, {4: 11}, {name: 11, 4: 3}):
            assert tavrel.load(path, laue=laue).phases[3].laue == 11
        assert tavrel.load(path, laue={4: 7, 1: 2}).phases[3].laue == 7
        # Phases that give their group are not asked.
        assert [p.laue for p in tavrel.load(path, laue=5).phases][:3] == [1, 2, 3]
        # Unanswered, the question is an error, not a prompt.
        with pytest.raises(tavrel.Error, match="phase '%s' has no Laue group" % name):
            tavrel.load(path)
        with pytest.raises(tavrel.Error):
            tavrel.load(path, laue={"Other": 11, 3: 11})
    for bad, error in ((12, ValueError), (0, ValueError), ("11", TypeError),
                       ({name: 2.5}, TypeError)):
        with pytest.raises(error):
            tavrel.load(path, laue=bad)


def test_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        tavrel.load(tmp_path / "missing.ang")
    with pytest.raises(IsADirectoryError):
        tavrel.load(tmp_path)
    # Bad content: the message tavrel-cli prints, naming file and line.
    bad = os.path.join(SOURCE, "tests", "data", "ang", "bad_grid.ang")
    with pytest.raises(tavrel.FormatError) as e:
        tavrel.load(bad)
    assert isinstance(e.value, ValueError) and isinstance(e.value, tavrel.Error)
    printed = cli("info", bad, check=False).stderr
    assert printed.rstrip("\n").endswith(str(e.value)) and str(e.value).startswith('"' + bad)
    assert e.value.path == bad
    other = tmp_path / "map.txt"
    other.write_text("x\n")
    with pytest.raises(tavrel.FormatError, match="maps are read from"):
        tavrel.load(other)
    with pytest.raises(tavrel.Error, match="scan"):
        tavrel.load(MAPS["ctf"], scan="1")  # a CTF file holds one map
    for threads in (0, 5000):
        with pytest.raises(ValueError):
            tavrel.load(MAPS["ctf"], threads=threads)


def test_line_of_a_format_error(tmp_path):
    text = open(MAPS["ctf"], newline="").read().splitlines(keepends=True)
    header = next(i for i, l in enumerate(text) if l.startswith("Phase\tX"))
    text[header + 3] = "1\tnot a number\n"
    path = tmp_path / "broken.ctf"
    path.write_text("".join(text), newline="")
    with pytest.raises(tavrel.FormatError) as e:
        tavrel.load(path)
    assert e.value.line == header + 4
    assert "line %d" % (header + 4) in str(e.value)


def test_unreadable_file_is_a_permission_error(tmp_path):
    if os.geteuid() != 0:
        path = tmp_path / "locked.ctf"
        shutil.copy(MAPS["ctf"], path)
        os.chmod(path, 0)
        with pytest.raises(PermissionError):
            tavrel.load(path)
        return
    # root reads anything: the load runs as nobody, on a copy of the package
    # in a folder nobody can read.
    folder = tempfile.mkdtemp(prefix="tavrel-permission-")
    try:
        os.chmod(folder, 0o755)
        shutil.copytree(os.path.dirname(tavrel.__file__), os.path.join(folder, "tavrel"))
        path = os.path.join(folder, "locked.ctf")
        shutil.copy(MAPS["ctf"], path)
        os.chmod(path, 0)
        code = ("import os; os.setgid(65534); os.setuid(65534)\nimport tavrel\n"
                "try:\n tavrel.load(%r)\nexcept PermissionError as e:\n print('ok', e.filename)\n"
                % path)
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             env=dict(os.environ, PYTHONPATH=folder), cwd=folder)
        assert run.stdout == "ok %s\n" % path, run.stderr
    finally:
        shutil.rmtree(folder)


def test_nothing_reads_standard_input(tmp_path):
    # A load that would ask, run with a terminal-less standard input that
    # would hang if read.
    path = ctf_with_laue(tmp_path, 0)
    r, w = os.pipe()
    run = subprocess.run([sys.executable, "-c",
                          "import tavrel\ntry:\n tavrel.load(%r)\nexcept tavrel.Error as e:\n print('refused')" % path],
                         stdin=r, capture_output=True, text=True, timeout=60,
                         env=dict(os.environ))
    os.close(r)
    os.close(w)
    assert run.stdout == "refused\n"


def test_threads_share_a_map_and_load_projects_at_once():
    # Projects go through one registry: loads of two of them and the release
    # of another, from several threads at once, with one map's Euler angles
    # made on first use by all of them together.
    shared = tavrel.load(MAPS["hexagonal"])
    want = tavrel.load(MAPS["project"]).quaternions.copy()
    errors, eulers = [], []

    def run(k):
        try:
            for _ in range(3):
                m = tavrel.load(MAPS["project"], progress=(lambda f: None) if k % 2 else None)
                assert np.array_equal(m.quaternions, want)
                del m
            eulers.append(shared.euler)
        except Exception as e:  # noqa: BLE001 - handed to the main thread
            errors.append(e)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in threads) and not errors
    assert all(e is eulers[0] or np.shares_memory(e, eulers[0]) for e in eulers)

"""The README's "Python" section, run as written in a scratch folder with
the sample project, and its conventions' worked example."""
import math
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import tavrel
from conftest import SOURCE


def section():
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    found = re.search(r"^## Python\n(.*?)^## ", readme, re.S | re.M)
    assert found, "README.md has no section \"Python\""
    return found.group(1)


def test_the_example_runs(tmp_path):
    pytest.importorskip("matplotlib")
    blocks = re.findall(r"^```python\n(.*?)^```", section(), re.S | re.M)
    assert len(blocks) == 1
    os.symlink(os.path.join(SOURCE, "examples"), tmp_path / "examples")
    module_dir = os.path.dirname(os.path.dirname(tavrel.__file__))
    run = subprocess.run([sys.executable, "-c", blocks[0]], cwd=tmp_path, capture_output=True,
                         text=True, env=dict(os.environ, PYTHONPATH=module_dir, MPLBACKEND="Agg"))
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "nickel_grains.png").stat().st_size > 10000
    count = tavrel.load(os.path.join(SOURCE, "examples", "nickel.cpr")).detect(5.0).count
    assert run.stdout.splitlines()[-1].startswith("%d grains; mean ECD" % count)


def test_the_worked_example_quaternion():
    # Bunge (90, 90, 0) degrees is q = (1/2, 1/2, 1/2, 1/2) by the formula
    # the README's example gives; the pixel test is in test_grains.py.
    assert "(½, ½, ½, ½)" in section()
    h = math.radians(90) / 2
    s = math.radians(90 + 0) / 2
    d = math.radians(90 - 0) / 2
    q = (math.cos(h) * math.cos(s), math.sin(h) * math.cos(d), math.sin(h) * math.sin(d),
         math.cos(h) * math.sin(s))
    assert np.allclose(q, 0.5)

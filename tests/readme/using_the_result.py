#!/usr/bin/env python3
"""Runs the shell and Python blocks of the README's "Using the result" in a
scratch folder, tavrel-cli first on PATH, and checks that the pixels the
Python block draws in red are exactly those of the "GB" subset (on the
359 x 243 sample, so that swapped axes fail).

usage: using_the_result.py TAVREL_CLI SOURCE_DIR
Exit 77 (skipped) when numpy or matplotlib is missing."""
import json
import os
import re
import subprocess
import sys
import tempfile


def blocks(readme, language):
    section = re.search(r"^## Using the result\n(.*?)^## ", readme, re.S | re.M)
    if not section:
        sys.exit("README.md has no section \"Using the result\"")
    return re.findall(r"^```" + language + r"\n(.*?)^```", section.group(1), re.S | re.M)


def main():
    cli, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        import numpy as np
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError as e:
        # The system's Python has the Debian packages when another one comes
        # first on PATH.
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
            os.execv(system, [system] + sys.argv)
        print("skipped: %s (install python3-numpy and python3-matplotlib)" % e)
        return 77
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    shell, python = blocks(readme, "sh"), blocks(readme, "python")
    if len(shell) != 1 or len(python) != 1:
        sys.exit("expected one sh and one python block, found %d and %d" % (len(shell), len(python)))
    with tempfile.TemporaryDirectory(prefix="tavrel-readme-") as scratch:
        os.symlink(os.path.join(source, "examples"), os.path.join(scratch, "examples"))
        bindir = os.path.join(scratch, "bin")
        os.mkdir(bindir)
        os.symlink(cli, os.path.join(bindir, "tavrel-cli"))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""),
                   MPLBACKEND="Agg")
        subprocess.run(["sh", "-e", "-c", shell[0]], cwd=scratch, env=env, check=True)
        subprocess.run([sys.executable, "-c", python[0]], cwd=scratch, env=env, check=True)

        info = json.loads(subprocess.run([cli, "info", "--json", "nickel.cpr"], cwd=scratch,
                                         check=True, capture_output=True).stdout)
        xcells, ycells = info["xcells"], info["ycells"]
        points = subprocess.run([cli, "subsets", "nickel.cpr", "--points", "GB"], cwd=scratch,
                                check=True, capture_output=True).stdout.split()
        want = {(int(i) % xcells, int(i) // xcells) for i in points}
        overlay = plt.imread(os.path.join(scratch, "overlay.png"))
        if overlay.shape[:2] != (ycells, xcells):
            sys.exit("overlay.png is %s, the map %d x %d" % (overlay.shape, xcells, ycells))
        red = np.all(overlay[:, :, :3] == (1, 0, 0), axis=2)
        got = {(int(x), int(y)) for y, x in zip(*np.nonzero(red))}
        if got != want or xcells == ycells:
            sys.exit("red pixels: %d, subset pixels: %d, in both: %d" % (
                len(got), len(want), len(got & want)))
        print("same: %d red pixels are the subset's on %d x %d" % (len(got), xcells, ycells))
    return 0


if __name__ == "__main__":
    sys.exit(main())

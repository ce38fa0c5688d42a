"""Shared pieces of the tests of the Python module: the maps every attribute
is checked on, and tavrel-cli (TAVREL_CLI) whose output they are checked
against."""
import os
import subprocess

import pytest

SOURCE = os.environ.get("TAVREL_SOURCE",
                        os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
CLI = os.environ.get("TAVREL_CLI", "tavrel-cli")

# The sample project, a square ANG map, a CTF map and a hexagonal ANG map.
MAPS = {
    "project": os.path.join(SOURCE, "examples", "nickel.cpr"),
    "ang": os.path.join(SOURCE, "tests", "data", "ebsdlib_Test_1.ang"),
    "ctf": os.path.join(SOURCE, "tests", "data", "defdap-io_testDataEBSD.ctf"),
    "hexagonal": os.path.join(SOURCE, "tests", "data", "mtexws_scan3.ang"),
}


def cli(*args, check=True):
    """Runs tavrel-cli with no standard input; returns the completed run."""
    run = subprocess.run([CLI, "--quiet", *map(str, args)], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL)
    if check and run.returncode != 0:
        raise AssertionError("tavrel-cli %s: %s" % (" ".join(map(str, args)), run.stderr))
    return run


@pytest.fixture(params=sorted(MAPS), scope="module")
def map_path(request):
    return MAPS[request.param]

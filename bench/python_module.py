#!/usr/bin/env python3
"""The Python module against tavrel-cli on one large map, side by side in one
run: tavrel.load in a running interpreter (module imported) against the whole
`tavrel-cli info` process, Map.detect against the whole `tavrel-cli detect`
process, and the memory the load adds to the interpreter against the CLI's
peak. Medians of RUNS runs, taken in turn (CLI, module, CLI, ...).

usage: PYTHONPATH=build/release/python /usr/bin/python3 bench/python_module.py \\
           TAVREL_CLI TAVREL_MAKE_MAP [--size 1000] [--runs 5]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def whole_process(cmd):
    """Wall seconds and peak RSS (KiB) of one run of cmd."""
    before = time.perf_counter()
    pid = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL).pid
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - before
    if status != 0:
        sys.exit("%s failed" % " ".join(cmd))
    return seconds, usage.ru_maxrss


# Peak memory is read in fresh small processes: a child keeps the peak of
# the process it was forked from as its own (ru_maxrss survives exec), which
# would count this interpreter's maps.
def module_load_peak(path):
    """The peak RSS (KiB) a fresh interpreter adds by loading the map."""
    code = ("import tavrel\n"
            "def hwm():\n"
            "    for line in open('/proc/self/status'):\n"
            "        if line.startswith('VmHWM:'):\n"
            "            return int(line.split()[1])\n"
            "before = hwm()\n"
            "m = tavrel.load(%r)\n"
            "print(hwm() - before)\n" % path)
    return int(subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                              text=True).stdout)


def cli_peak(cmd):
    """The peak RSS (KiB) of cmd, started from a small process."""
    code = ("import os, sys\n"
            "null = os.open(os.devnull, os.O_WRONLY)\n"
            "pid = os.fork()\n"
            "if pid == 0:\n"
            "    os.dup2(null, 1)\n"
            "    os.execv(sys.argv[1], sys.argv[1:])\n"
            "print(os.wait4(pid, 0)[2].ru_maxrss)\n")
    return int(subprocess.run([sys.executable, "-c", code] + cmd, check=True,
                              capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("make_map")
    parser.add_argument("--size", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    import tavrel

    with tempfile.TemporaryDirectory(prefix="tavrel-bench-") as folder:
        path = os.path.join(folder, "map.ang")
        subprocess.run([args.make_map, "--size", str(args.size), path], check=True,
                       stdout=subprocess.DEVNULL)
        tavrel.load(path)  # the file in the page cache for both
        figures = {k: [] for k in ("info", "load", "cli_detect", "detect", "info_peak")}
        for _ in range(args.runs):
            figures["info"].append(whole_process([args.cli, "--quiet", "info", path])[0])
            before = time.perf_counter()
            m = tavrel.load(path)
            figures["load"].append(time.perf_counter() - before)
            figures["cli_detect"].append(
                whole_process([args.cli, "--quiet", "detect", path, "-o", os.devnull])[0])
            before = time.perf_counter()
            m.detect()
            figures["detect"].append(time.perf_counter() - before)
            del m
        added = statistics.median(module_load_peak(path) for _ in range(3))
        figures["info_peak"] = [cli_peak([args.cli, "--quiet", "info", path]) for _ in range(3)]
    med = {k: statistics.median(v) for k, v in figures.items()}
    print("map: %d x %d pixels, %d runs (medians)" % (args.size, args.size, args.runs))
    print("tavrel.load %.3f s, tavrel-cli info %.3f s: ratio %.3f" % (
        med["load"], med["info"], med["load"] / med["info"]))
    print("Map.detect %.3f s, tavrel-cli detect %.3f s: ratio %.3f" % (
        med["detect"], med["cli_detect"], med["detect"] / med["cli_detect"]))
    print("memory the load adds to the interpreter %.0f MiB, tavrel-cli info's peak %.0f MiB: "
          "ratio %.3f" % (added / 1024, med["info_peak"] / 1024, added / med["info_peak"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""tavrel --help and --version: answered on standard output before Qt starts,
so with no display at all (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).

    info_options.py TAVREL VERSION
"""
import os
import subprocess
import sys

tavrel, version = sys.argv[1:3]
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
failures = []


def run(args, stdout=subprocess.PIPE):
    return subprocess.run([tavrel, *args], stdout=stdout, stderr=subprocess.PIPE, env=env,
                          timeout=60)


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


HELP_LINES = ["Usage: tavrel [MAP]", "  -h, --help", "  -V, --version", "  --view [MAP]",
              "  .cpr  ", "  .ang  ", "  .ctf  "]
for args, expected in [(["--help"], None), (["-h"], None), (["--help", "x.cpr"], None),
                       (["--version"], f"tavrel {version}\n"), (["-V"], f"tavrel {version}\n")]:
    r = run(args)
    out = r.stdout.decode()
    what = "tavrel " + " ".join(args)
    check(what, r.returncode == 0, f"exit {r.returncode}, stderr {r.stderr!r}")
    check(what, r.stderr == b"", f"stderr {r.stderr!r}")
    if expected is None:
        missing = [line for line in HELP_LINES if line not in out]
        check(what, out.startswith(HELP_LINES[0] + "\n") and not missing,
              f"missing {missing} in {out!r}")
    else:
        check(what, out == expected, f"{out!r}, expected {expected!r}")

# An answer that cannot be written is a failure, said on stderr.
with open("/dev/full", "w") as full:
    r = run(["--help"], stdout=full)
check("tavrel --help > /dev/full", r.returncode == 1 and b"standard output" in r.stderr,
      f"exit {r.returncode}, stderr {r.stderr!r}")

for f in failures:
    print("FAIL", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)

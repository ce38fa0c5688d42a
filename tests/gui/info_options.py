#!/usr/bin/env python3
"""tavrel --help and --version: answered on standard output before Qt starts,
so with no display at all (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM);
the windows without a display: one line saying one is needed, status 1.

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

# The windows need a display: without one, one line that says so, status 1
# (not Qt's abort); also with a display named that cannot be reached.
for label, extra in (("no display", {}), ("unreachable display", {"DISPLAY": ":9753"})):
    for args in (["--view"], ["x.cpr"]):
        r = subprocess.run([tavrel, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env={**env, **extra}, timeout=60)
        err = r.stderr.decode(errors="replace")
        what = "tavrel %s (%s)" % (" ".join(args), label)
        check(what, r.returncode == 1, f"exit {r.returncode}, stderr {err!r}")
        check(what, "needs a graphical session" in err and err.count("\n") == 1,
              f"stderr {err!r}")

for f in failures:
    print("FAIL", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)

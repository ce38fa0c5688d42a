#!/usr/bin/env python3
"""Fault and attack harness for the write side of tavrel-cli (issue 11).

    faults.py CLI_PATH REPO_ROOT [MAKE_MAP_PATH] [--root] [--only NAME...]

Every case is a small function in CASES. Each one works in its own temporary
folder on copies of examples/ and tests/data/ (the originals are never
touched), runs tavrel-cli with a timeout, and says whether the behaviour is
sound. Cases that need root (tmpfs mounts, device nodes) run only with --root
and when the effective uid is 0. Exit status 0 when every case that ran is
sound, 1 otherwise, 2 on bad usage.
"""

import argparse
import glob
import hashlib
import math
import os
import random
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# --------------------------------------------------------------------------
# Running the tool


class Run:
    """One finished (or killed) process."""

    def __init__(self, args, rc, out, err, elapsed, maxrss_kb, timed_out, killed):
        self.args, self.rc, self.out, self.err = args, rc, out, err
        self.elapsed, self.maxrss_kb = elapsed, maxrss_kb
        self.timed_out, self.killed = timed_out, killed

    @property
    def signal(self):
        return -self.rc if self.rc is not None and self.rc < 0 else 0

    @property
    def text(self):
        return self.err.decode("utf-8", "replace")

    @property
    def not_started(self):  # the dynamic loader gave up (tiny address-space limits)
        return self.rc == 127 and b"error while loading shared libraries" in self.err

    def describe(self):
        if self.timed_out:
            return "timed out"
        if self.killed:
            return "killed by the harness"
        if self.signal:
            return "signal %d (%s)" % (self.signal, signal.Signals(self.signal).name)
        return "exit %d" % self.rc


class Proc:
    def __init__(self, popen, args, start, files):
        self.popen, self.args, self.start, self.files = popen, args, start, files


def _limits(limits):
    def apply():
        if "fsize" in limits:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit gives EFBIG
            resource.setrlimit(resource.RLIMIT_FSIZE, (limits["fsize"],) * 2)
        if "as" in limits:
            resource.setrlimit(resource.RLIMIT_AS, (limits["as"],) * 2)
    return apply


class Stats:
    def __init__(self):
        self.runs = 0
        self.crashes = 0      # killed by a signal other than SIGABRT (not by the harness)
        self.aborts = 0       # SIGABRT (exit 134 from a shell)
        self.hangs = 0
        self.refusals = 0     # runs that had to refuse
        self.clear = 0        # ... and did, with exit 1/2 and a message naming the file and why
        self.unclear = 0      # ... refused, but with no message or an unclear one
        self.accepted = 0     # ... ended with exit 0
        self.lost_subsets = 0
        self.partial = 0      # cut or foreign files left under an output's name
        self.temp_left = 0    # temporary files left by kill -9
        self.temp_stale = 0   # ... still there after the next write to the same target


class Ctx:
    def __init__(self, opts, stats, shared):
        self.cli = opts.cli
        self.repo = opts.repo
        self.make_map_path = opts.make_map
        self.root = opts.root and os.geteuid() == 0
        self.seed = opts.seed
        self.rng = None  # per case, so that --only repeats the same moments
        self.stats = stats
        self.shared = shared  # generated maps kept for the whole run
        self.data_dirs = opts.data
        self.dir = None
        self.mounts = []

    # -- processes
    def start(self, args, cwd=None, stdin=b"", stdout=None, limits=None):
        cwd = cwd or self.dir
        files = [tempfile.TemporaryFile(), tempfile.TemporaryFile(), tempfile.TemporaryFile()]
        files[0].write(stdin)
        files[0].seek(0)
        popen = subprocess.Popen(
            [self.cli] + args, cwd=cwd, stdin=files[0],
            stdout=stdout if stdout is not None else files[1], stderr=files[2],
            preexec_fn=_limits(limits) if limits else None, start_new_session=True)
        return Proc(popen, args, time.monotonic(), files)

    def finish(self, proc, timeout=120, kill_after=None, kill_when=None):
        """Waits with wait4 (for the peak RSS). Kills the process at kill_after
        seconds, or as soon as kill_when() says so, or at the timeout."""
        pid = proc.popen.pid
        timed_out = killed = False
        delay = 0.0005
        while True:
            wpid, status, usage = os.wait4(pid, os.WNOHANG)
            if wpid == pid:
                break
            now = time.monotonic() - proc.start
            due = kill_after is not None and now >= kill_after
            if not killed and (due or (kill_when is not None and kill_when())):
                killed = True
                os.kill(pid, signal.SIGKILL)
            elif now >= timeout and not timed_out:
                timed_out = True
                os.killpg(pid, signal.SIGKILL)
            time.sleep(delay)
            delay = min(delay * 2, 0.001 if kill_when else 0.01)
        elapsed = time.monotonic() - proc.start
        rc = os.waitstatus_to_exitcode(status)
        proc.popen.returncode = rc
        out, err = b"", b""
        for k, f in enumerate(proc.files):
            if k:
                f.seek(0)
                data = f.read()
                out, err = (data, err) if k == 1 else (out, data)
            f.close()
        run = Run(proc.args, rc, out, err, elapsed, usage.ru_maxrss, timed_out, killed)
        self.count(run)
        return run

    def run(self, args, cwd=None, stdin=b"", stdout=None, limits=None, timeout=120,
            kill_after=None, kill_when=None):
        return self.finish(self.start(args, cwd, stdin, stdout, limits), timeout, kill_after,
                           kill_when)

    def count(self, run):
        self.stats.runs += 1
        if run.timed_out:
            self.stats.hangs += 1
        elif run.killed and run.signal == signal.SIGKILL:
            pass
        elif run.signal == signal.SIGABRT:
            self.stats.aborts += 1
        elif run.signal:
            self.stats.crashes += 1

    # -- judging refusals
    def refusal(self, run, needles=(), codes=(1,), reason=None, patterns=()):
        """A run that must refuse: exit status in codes, a message on stderr that
        names every needle (case-insensitive), matches every regular expression
        in patterns and, when reason is a list of words, holds one of them; no
        raw control bytes. Returns (ok, what happened)."""
        self.stats.refusals += 1
        text = run.text
        low = text.lower()
        if run.timed_out or run.signal:
            return False, run.describe()
        if run.rc == 0:
            self.stats.accepted += 1
            return False, "exit 0"
        missing = [n for n in needles if n.lower() not in low]
        missing += [p for p in patterns if not re.search(p, text, re.I)]
        problems = []
        if not text.strip():
            problems.append("no message")
        elif missing:
            problems.append("message lacks %s" % ", ".join(repr(m) for m in missing))
        if text.strip() and reason and not any(w in low for w in reason):
            problems.append("message gives no reason")
        if "bad_alloc" in low or "terminate called" in low:
            problems.append("raw C++ error")
        if control_bytes(run.err):
            problems.append("raw control bytes")
        if problems:
            self.stats.unclear += 1
            return False, "%s, %s" % (run.describe(), "; ".join(problems))
        if run.rc not in codes:
            return False, "%s (wanted %s)" % (run.describe(), "/".join(map(str, codes)))
        self.stats.clear += 1
        return True, run.describe()

    # -- files
    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def copy_project(self, src_cpr, name, folder=None):
        folder = folder or self.dir
        base = src_cpr[:-4]
        shutil.copyfile(src_cpr, os.path.join(folder, name + ".cpr"))
        shutil.copyfile(base + ".crc", os.path.join(folder, name + ".crc"))
        return name + ".cpr"

    @property
    def nickel(self):
        return os.path.join(self.repo, "examples", "nickel.cpr")

    @property
    def crop(self):
        return os.path.join(self.repo, "tests", "data", "defdap-io_testDataEBSD.cpr")

    def make_map(self, size, name):
        """A generated TSL map, made once per harness run and copied into the case."""
        key = "map%d.ang" % size
        src = os.path.join(self.shared, key)
        if not os.path.exists(src):
            if not self.make_map_path:
                raise Skip("needs tavrel-make-map (third argument)")
            r = subprocess.run([self.make_map_path, "--size", str(size), src],
                               capture_output=True, timeout=300)
            if r.returncode != 0:
                raise RuntimeError("tavrel-make-map failed: %s" % r.stderr.decode())
        dst = self.path(name)
        shutil.copyfile(src, dst)
        return name

    def big_project(self, name):
        """examples/nickel tiled 4 x 4: 1436 x 972 points, 35 MB of records."""
        src = os.path.join(self.shared, "big.cpr")
        if not os.path.exists(src):
            tile_project(self.nickel, src, 4, 4)
        return self.copy_project(src, name)

    # -- root only
    def mount_tmpfs(self, folder, size):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", folder],
                       check=True, timeout=30)
        self.mounts.append(folder)
        return folder

    def unmount_all(self):
        while self.mounts:
            folder = self.mounts.pop()
            subprocess.run(["umount", "-l", folder], timeout=30)


class Skip(Exception):
    pass


# --------------------------------------------------------------------------
# Helpers on files

CONTROL = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")


def control_bytes(err):
    """Raw terminal control bytes in a message (CR, LF and TAB allowed), C1
    controls, or bytes that are not UTF-8."""
    if CONTROL.search(err):
        return True
    try:
        text = err.decode("utf-8")
    except UnicodeDecodeError:
        return True
    return any(0x80 <= ord(c) <= 0x9F for c in text)


def digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except FileNotFoundError:
        return None


def strays(folder, known):
    """Files in folder other than the known names: temporary files, whatever
    their naming, left by a failed or killed write."""
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f not in known)


def field_width(code):
    return 1 if 7 <= code <= 11 else 4


def ini_get(text, section, key):
    norm = lambda s: s.replace(" ", "").lower()
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = norm(line[1:-1])
        elif current == norm(section) and "=" in line:
            k, v = line.split("=", 1)
            if norm(k) == norm(key):
                return v
    return None


class Records:
    """The .crc of a project as a layout and its raw bytes."""

    def __init__(self, cpr):
        with open(cpr, encoding="latin-1") as f:
            header = f.read()
        self.x = int(ini_get(header, "Job", "xCells"))
        self.y = int(ini_get(header, "Job", "yCells"))
        codes = [int(ini_get(header, "Fields", "Field%d" % k))
                 for k in range(1, int(ini_get(header, "Fields", "Count")) + 1)]
        self.offset, self.size = {}, 1
        for code in codes:
            self.offset[code] = self.size
            self.size += field_width(code)
        self.crc = cpr[:-4] + ".crc"
        with open(self.crc, "rb") as f:
            self.data = bytearray(f.read())

    def phase(self, i):
        return self.data[i * self.size]

    def euler(self, i):
        return tuple(struct.unpack_from("<f", self.data, i * self.size + self.offset[c])[0]
                     for c in (3, 4, 5))

    def set_euler(self, i, angles):
        for c, v in zip((3, 4, 5), angles):
            struct.pack_into("<f", self.data, i * self.size + self.offset[c], v)

    def save(self):
        with open(self.crc, "wb") as f:
            f.write(self.data)


def bunge_quat(e):
    """q = Qz(phi1) Qx(Phi) Qz(phi2), as the tool builds it."""
    p1, P, p2 = e
    h, s, d = P / 2, (p1 + p2) / 2, (p1 - p2) / 2
    return (math.cos(h) * math.cos(s), math.sin(h) * math.cos(d),
            math.sin(h) * math.sin(d), math.cos(h) * math.sin(s))


def rotation_between(a, b):
    """Angle of the rotation taking orientation a to b (no crystal symmetry)."""
    qa, qb = bunge_quat(a), bunge_quat(b)
    if sum(x * y for x, y in zip(qa, qb)) < 0:
        qb = tuple(-x for x in qb)
    chord = math.sqrt(sum((x - y) ** 2 for x, y in zip(qa, qb)))
    return 4 * math.asin(min(1.0, chord / 2))


def read_subsets(path):
    """[(number, name, count, runs_agree)] of a .subsets file; [] when absent."""
    if not os.path.exists(path):
        return []
    out, cur = [], None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.fullmatch(r"\[Subset(\d+)\]", line)
            if m:
                cur = {"number": int(m.group(1)), "name": "", "count": -1, "sum": 0}
                out.append(cur)
            elif cur is not None and "=" in line:
                k, v = line.split("=", 1)
                if k == "Name":
                    cur["name"] = v
                elif k == "Count":
                    cur["count"] = int(v)
            elif cur is not None and re.fullmatch(r"\d+ \d+", line):
                cur["sum"] += int(line.split()[1])
    return [(s["number"], s["name"], s["count"], s["sum"] == s["count"]) for s in out]


def png_complete(path):
    """A whole PNG: signature, chunks with good CRCs, IEND last."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except (FileNotFoundError, IsADirectoryError):
        return False
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return False
    pos = 8
    while pos + 12 <= len(data):
        (length,) = struct.unpack_from(">I", data, pos)
        end = pos + 12 + length
        if end > len(data):
            return False
        body = data[pos + 4: end - 4]
        if struct.unpack_from(">I", data, end - 4)[0] != zlib.crc32(body):
            return False
        pos = end
        if body[:4] == b"IEND":
            return pos == len(data)
    return False


def tile_project(src_cpr, dst_cpr, kx, ky):
    rec = Records(src_cpr)
    row = rec.x * rec.size
    rows = [bytes(rec.data[j * row:(j + 1) * row]) for j in range(rec.y)]
    with open(dst_cpr[:-4] + ".crc", "wb") as f:
        for _ in range(ky):
            for r in rows:
                f.write(r * kx)
    with open(src_cpr, encoding="latin-1", newline="") as f:
        header = f.read()
    header = re.sub(r"(?mi)^xCells=\d+", "xCells=%d" % (rec.x * kx), header)
    header = re.sub(r"(?mi)^yCells=\d+", "yCells=%d" % (rec.y * ky), header)
    with open(dst_cpr, "w", encoding="latin-1", newline="") as f:
        f.write(header)


def edit_header(cpr, pattern, replacement):
    with open(cpr, encoding="latin-1", newline="") as f:
        text = f.read()
    new = re.sub(pattern, replacement, text, flags=re.M)
    assert new != text, pattern
    with open(cpr, "w", encoding="latin-1", newline="") as f:
        f.write(new)


def fill_disk(folder, leave):
    """Fills the file system of folder so that `leave` bytes stay free."""
    st = os.statvfs(folder)
    free = st.f_bavail * st.f_frsize
    with open(os.path.join(folder, "filler"), "wb") as f:
        f.write(b"\0" * max(0, free - leave))


def grains_of(run):
    m = re.search(rb'"grains": (\d+)', run.out)
    return int(m.group(1)) if m else None


def table(rows):
    """Rows of a case as one line: each (ok, text) marked ok or BAD."""
    return "; ".join(("ok " if ok else "BAD ") + text for ok, text in rows)


# --------------------------------------------------------------------------
# Cases. Each returns (sound, detail) or raises Skip.

CASES = []


def case(name, point, what, root=False):
    def register(fn):
        CASES.append({"name": name, "point": point, "what": what, "root": root, "fn": fn})
        return fn
    return register


# Address-space sweeps start here: below about 6 MB the tool cannot even
# start (the loader fails, or static set-up aborts before main).
FLOOR_KB = 8192
_started_kb = {}


def start_floor(ctx):
    """The smallest address-space limit (KB, from FLOOR_KB in steps of 64 KB)
    at which `tavrel-cli --version` runs to its end. Below it the program
    never reaches main: the loader gives up, or a shared library's own
    set-up crashes when its allocation fails (a signal before any code of
    the program runs), which is not a fault of the program."""
    if "kb" not in _started_kb:
        def runs(kb):
            return ctx.run(["--version"], limits={"as": kb * 1024}, timeout=60).rc == 0
        kb = FLOOR_KB
        while kb < (256 << 10) and not runs(kb):
            kb += 1024
        low = max(FLOOR_KB, kb - 1024)
        while low < kb and not runs(low):
            low += 64
        _started_kb["kb"] = low
    return _started_kb["kb"]


def reference_go(ctx, src_cpr=None):
    """Points of the "GB" subset that a complete go makes, from a scratch copy."""
    scratch = ctx.path("reference")
    os.makedirs(scratch, exist_ok=True)
    if src_cpr is None:
        p = ctx.copy_project(ctx.nickel, "ref", scratch)
    else:
        p = ctx.copy_project(src_cpr, "ref", scratch)
    r = ctx.run(["go", p], cwd=scratch)
    subsets = read_subsets(os.path.join(scratch, "ref.subsets"))
    if r.rc != 0 or len(subsets) != 1:
        raise RuntimeError("reference go failed: %s %s" % (r.describe(), r.text))
    shutil.rmtree(scratch)
    return subsets[0][2], r.elapsed


@case("go_memory_sweep", 1, "go under a sweep of address-space limits: a failed run "
      "(load or detection) leaves the .subsets byte-identical, exits 1 with a message")
def go_memory_sweep(ctx):
    ref_count, _ = reference_go(ctx)
    p = ctx.copy_project(ctx.nickel, "p")
    subsets = ctx.path("p.subsets")
    # One complete subset from an earlier run must survive every failed run.
    r = ctx.run(["go", p])
    assert r.rc == 0, r.text
    with open(subsets, "rb") as f:
        before = f.read()

    def attempt(kb):
        with open(subsets, "wb") as f:
            f.write(before)
        r = ctx.run(["go", p], limits={"as": kb * 1024}, timeout=60)
        with open(subsets, "rb") as f:
            return kb, r, f.read() == before, read_subsets(subsets)[1:]

    results = []
    floor = start_floor(ctx)
    for kb in range(floor, 65536 + 1, 1024):
        results.append(attempt(kb))
        if results[-1][1].rc == 0:
            break
    else:
        return False, "go never succeeded below 64 MB"
    ok_at = results[-1][0]
    results += [attempt(kb) for kb in range(max(floor, ok_at - 1024), ok_at, 64)]
    failed = [x for x in results if x[1].rc != 0 and not x[1].not_started]
    detection = sum(1 for _, r, _, _ in failed if b"grain detection" in r.err)
    left, bad = 0, []
    for kb, r, same, news in failed:
        ok, how = ctx.refusal(r, needles=["p.cpr"], reason=["memory"])
        if not same:
            left += 1
            bad.append("%d KB: %s, left %s" % (kb, how, ", ".join(
                "subset %d with %d points" % (n, c) for n, _, c, _ in news) or "a changed file"))
        elif not ok:
            bad.append("%d KB: %s" % (kb, how))
    ctx.stats.lost_subsets += left
    detail = "%d runs, %d failed (%d in detection), %d left a new subset; reference %d points" % (
        len(results), len(failed), detection, left, ref_count)
    if bad:
        detail += " -- " + "; ".join(bad[:6]) + (" ..." if len(bad) > 6 else "")
    return not bad, detail


def file_state(path):
    try:
        st = os.stat(path)
        return st.st_ino, st.st_size, st.st_mtime_ns
    except FileNotFoundError:
        return None


@case("go_killed", 1, "kill -9 during go on a 1436 x 972 project, at random moments or as "
      "soon as the .subsets file changes: every subset on disk afterwards is complete, the "
      "earlier ones unchanged")
def go_killed(ctx):
    p = ctx.big_project("p")
    ref_count, elapsed = reference_go(ctx, os.path.join(ctx.shared, "big.cpr"))
    subsets = ctx.path("p.subsets")
    bad, temps, killed = [], 0, 0
    known = set(os.listdir(ctx.dir)) | {"p.subsets"}
    for k in range(8):
        before = read_subsets(subsets)
        if k % 2:  # the moment the file changes (a sound tool then has a complete subset)
            state = file_state(subsets)
            r = ctx.run(["go", p], kill_when=lambda: file_state(subsets) != state)
        else:
            r = ctx.run(["go", p], kill_after=elapsed * ctx.rng.uniform(0.1, 0.95))
        killed += r.killed
        at = "kill at %.2fs" % r.elapsed
        after = read_subsets(subsets)
        if after[:len(before)] != before:
            bad.append(at + " changed earlier subsets")
            ctx.stats.lost_subsets += 1
        for n, name, count, agree in after[len(before):]:
            if count != ref_count or not agree:
                bad.append("%s left subset %d with %d of %d points" % (at, n, count, ref_count))
                ctx.stats.lost_subsets += 1
        left = strays(ctx.dir, known)
        temps += len(left)
        for t in left:
            os.unlink(t)
    ctx.stats.temp_left += temps
    detail = "%d kills over %.2fs runs: %d bad subsets, %d temporary files" % (
        killed, elapsed, len(bad), temps)
    if bad:
        detail += " -- " + "; ".join(bad[:4])
    return not bad, detail


@case("go_file_size_limit", 2, "go with RLIMIT_FSIZE (SIGXFSZ ignored) so the subset "
      "cannot be written: exit 1, one message naming the .subsets file, no signal, no "
      "success line, nothing left")
def go_file_size_limit(ctx):
    p = ctx.copy_project(ctx.nickel, "p")
    rows = []
    sound = True
    for limit in (1024, 4096, 16384):
        for f in strays(ctx.dir, {"p.cpr", "p.crc"}):
            os.unlink(f)
        r = ctx.run(["go", p], limits={"fsize": limit})
        ok, how = ctx.refusal(r, needles=["p.subsets"], reason=["large", "space", "quota"])
        if b"subset:" in r.out:
            ok, how = False, how + ", printed a subset"
        left = read_subsets(ctx.path("p.subsets"))
        if left:
            ok, how = False, how + ", left %d subset(s) (%s points)" % (
                len(left), "/".join(str(c) for _, _, c, _ in left))
            ctx.stats.lost_subsets += len(left)
        temps = strays(ctx.dir, {"p.cpr", "p.crc", "p.subsets"})
        if temps:
            ctx.stats.temp_left += len(temps)
            ok, how = False, how + ", %d temporary files" % len(temps)
        sound &= ok
        rows.append((ok, "%d B: %s" % (limit, how)))
    return sound, table(rows)


@case("go_full_disk", 2, "go on a tmpfs with 4/8/16 KB free: exit 1 with a message naming "
      "the .subsets file, no abort, no success line, no empty \"GB\", no temporary file",
      root=True)
def go_full_disk(ctx):
    rows, sound = [], True
    for free in (4096, 8192, 16384):
        disk = ctx.mount_tmpfs(ctx.path("disk%d" % free), 4 << 20)
        p = ctx.copy_project(ctx.nickel, "p", disk)
        fill_disk(disk, free)
        r = ctx.run(["go", p], cwd=disk)
        ok, how = ctx.refusal(r, needles=["p.subsets"], reason=["space"])
        if b"subset:" in r.out:
            ok, how = False, how + ", printed a subset"
        left = read_subsets(os.path.join(disk, "p.subsets"))
        if left:
            ctx.stats.lost_subsets += len(left)
            ok, how = False, how + ", left %d subset(s) of %s points" % (
                len(left), "/".join(str(c) for _, _, c, _ in left))
        temps = strays(disk, {"p.cpr", "p.crc", "p.subsets", "filler"})
        if temps:
            ctx.stats.temp_left += len(temps)
            ok, how = False, how + ", %d temporary files" % len(temps)
        sound &= ok
        rows.append((ok, "%d KB free: %s" % (free // 1024, how)))
    return sound, table(rows)


@case("go_concurrent", 3, "ten concurrent go on one project copy leave ten complete subsets "
      "with distinct numbers; five go beside five convert p.cpr xK.cpr leave five")
def go_concurrent(ctx):
    ref_count, _ = reference_go(ctx)
    rows, sound = [], True
    for label, gos, converts in (("10 go", 10, 0), ("5 go + 5 convert", 5, 5)):
        folder = ctx.path(label.replace(" ", "").replace("+", "_"))
        os.makedirs(folder)
        p = ctx.copy_project(ctx.nickel, "p", folder)
        procs = [ctx.start(["go", p], cwd=folder) for _ in range(gos)]
        procs += [ctx.start(["convert", p, "x%d.cpr" % k], cwd=folder) for k in range(converts)]
        runs = [ctx.finish(pr) for pr in procs]
        failed = [r.describe() for r in runs if r.rc != 0]
        said = sorted(int(m) for r in runs for m in re.findall(rb"subset: (\d+)", r.out))
        found = read_subsets(os.path.join(folder, "p.subsets"))
        complete = [s for s in found if s[2] == ref_count and s[3]]
        numbers = {s[0] for s in found}
        lost = gos - len(complete)
        ctx.stats.lost_subsets += max(0, lost)
        ok = (not failed and len(complete) == gos and len(numbers) == len(found)
              and len(set(said)) == gos)
        sound &= ok
        rows.append((ok, "%s: %d complete subsets of %d, numbers reported %s%s" % (
            label, len(complete), gos, said, ", failures: " + ", ".join(failed) if failed else "")))
    return sound, table(rows)


@case("remove_concurrent", 3, "subsets --remove 1 and --remove 3 beside four concurrent go on a "
      "project with four subsets: 1 and 3 are gone, 2, 4 and the four new ones stay complete, "
      "numbers distinct")
def remove_concurrent(ctx):
    ref_count, _ = reference_go(ctx)
    folder = ctx.path("remove")
    os.makedirs(folder)
    p = ctx.copy_project(ctx.nickel, "p", folder)
    for _ in range(4):
        r = ctx.run(["go", p], cwd=folder)
        if r.rc != 0:
            return False, "go before the removals: " + r.describe()
    procs = [ctx.start(["go", p], cwd=folder) for _ in range(4)]
    procs += [ctx.start(["subsets", p, "--remove", k], cwd=folder) for k in ("1", "3")]
    runs = [ctx.finish(pr) for pr in procs]
    failed = [r.describe() for r in runs if r.rc != 0]
    found = read_subsets(os.path.join(folder, "p.subsets"))
    numbers = [s[0] for s in found]
    complete = [s for s in found if s[2] == ref_count and s[3]]
    ctx.stats.lost_subsets += max(0, 6 - len(complete))
    ok = (not failed and len(found) == 6 and len(complete) == 6 and len(set(numbers)) == 6
          and 1 not in numbers and 3 not in numbers and 2 in numbers and 4 in numbers)
    return ok, "subsets after: %s%s" % (numbers, ", failures: " + ", ".join(failed) if failed else "")


@case("png_symlink", 4, "go on a map with no project where <map>_GB.png is a symlink: the "
      "link's target is untouched and the image lands under the link's name")
def png_symlink(ctx):
    m = ctx.make_map(60, "m.ang")
    with open(ctx.path("victim.txt"), "w") as f:
        f.write("not an image\n")
    os.symlink("victim.txt", ctx.path(m + "_GB.png"))
    r = ctx.run(["go", m])
    victim_ok = open(ctx.path("victim.txt"), "rb").read() == b"not an image\n"
    link = ctx.path(m + "_GB.png")
    replaced = not os.path.islink(link) and png_complete(link)
    if not victim_ok:
        ctx.stats.partial += 1
    return victim_ok and replaced and r.rc == 0, "%s, target %s, %s" % (
        r.describe(), "untouched" if victim_ok else "overwritten",
        "link replaced by the image" if replaced else "link still there")


@case("png_file_size_limit", 4, "go on a map with no project under RLIMIT_FSIZE: exit 1 "
      "naming the PNG and why; an earlier complete image survives, no cut image is left")
def png_file_size_limit(ctx):
    m = ctx.make_map(300, "m.ang")
    png = ctx.path(m + "_GB.png")
    rows, sound = [], True
    for earlier in (False, True):
        if earlier:
            assert ctx.run(["go", m]).rc == 0
        elif os.path.exists(png):
            os.unlink(png)
        before = digest(png)
        known = set(os.listdir(ctx.dir)) | {os.path.basename(png)}
        r = ctx.run(["go", m], limits={"fsize": 20000})
        ok, how = ctx.refusal(r, needles=[m + "_GB.png"], reason=["large", "space"])
        after = digest(png)
        if after != before:
            ctx.stats.partial += 1
            ok, how = False, how + ", left a %d-byte cut image" % os.path.getsize(png)
        temps = strays(ctx.dir, known)
        if temps:
            ctx.stats.temp_left += len(temps)
            ok, how = False, how + ", %d temporary files" % len(temps)
            for t in temps:
                os.unlink(t)
        sound &= ok
        rows.append((ok, "%s: %s" % ("over an earlier image" if earlier else "new image", how)))
    return sound, table(rows)


@case("special_outputs", 5, "-o onto a character device (private null/full nodes on a "
      "tmpfs) writes into it and leaves the node a device; -o full exits 1 with a message",
      root=True)
def special_outputs(ctx):
    disk = ctx.mount_tmpfs(ctx.path("dev"), 1 << 20)
    p = ctx.copy_project(ctx.crop, "p")
    rows, sound = [], True
    jobs = [("null", ["misorientations", p, "-o"], 0), ("null", ["detect", p, "-o"], 0),
            ("null", ["detect", p, "--grain-ids"], 0), ("full", ["misorientations", p, "-o"], 1),
            ("full", ["detect", p, "-o"], 1)]
    for dev, args, want in jobs:
        node = os.path.join(disk, dev)
        if os.path.lexists(node):
            os.unlink(node)
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3 if dev == "null" else 7))
        r = ctx.run(args + [node])
        st = os.lstat(node)
        device = stat.S_ISCHR(st.st_mode) and st.st_rdev == os.makedev(1, 3 if dev == "null" else 7)
        if want:
            ok, how = ctx.refusal(r, needles=[dev], reason=["space"])
        else:
            ok, how = r.rc == 0, r.describe()
        if not device:
            ok, how = False, how + ", node replaced by a %d-byte file" % st.st_size
        sound &= ok
        rows.append((ok, "%s %s: %s" % (" ".join(args[:1] + args[2:]), dev, how)))
    return sound, table(rows)


@case("fifo_output", 5, "misorientations -o FIFO: a reader gets the table, the FIFO stays "
      "a FIFO")
def fifo_output(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    want = ctx.run(["misorientations", p, "-o", "-"]).out
    fifo = ctx.path("pipe")
    os.mkfifo(fifo)
    with open(ctx.path("got"), "wb") as got:
        reader = subprocess.Popen(["cat", fifo], stdout=got, start_new_session=True)
        r = ctx.run(["misorientations", p, "-o", fifo], timeout=30)
        try:
            reader.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(reader.pid, signal.SIGKILL)
            reader.wait()
    with open(ctx.path("got"), "rb") as f:
        got = f.read()
    still = stat.S_ISFIFO(os.lstat(fifo).st_mode)
    ok = r.rc == 0 and still and got == want
    return ok, "%s, reader got %d of %d bytes, %s" % (
        r.describe(), len(got), len(want), "still a FIFO" if still else "FIFO replaced by a file")


@case("output_is_input", 6, "an output that is one of the inputs (map, .crc, .subsets, also "
      "through ./) is refused naming it, and every input stays byte-identical")
def output_is_input(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    m = ctx.make_map(20, "m.ang")
    assert ctx.run(["go", p]).rc == 0  # gives p.subsets
    os.makedirs(ctx.path("sub"))
    inputs = ["p.cpr", "p.crc", "p.subsets", "m.ang"]
    golden = {f: open(ctx.path(f), "rb").read() for f in inputs}
    rows, sound = [], True
    for args, name in ((["misorientations", m, "-o", m], m),
                       (["misorientations", p, "-o", "p.crc"], "p.crc"),
                       (["detect", p, "-o", "p.crc"], "p.crc"),
                       (["detect", p, "--grain-ids", p], p),
                       (["detect", p, "--edges", "p.subsets"], "p.subsets"),
                       (["detect", p, "-o", "./p.cpr"], "p.cpr"),
                       (["misorientations", m, "-o", "./sub/../m.ang"], "m.ang"),
                       (["picture", p, "-o", "p.crc"], "p.crc"),
                       (["picture", m, "-o", "x.png", "--key", m], m),
                       (["grains", p, "--summary", "p.subsets"], "p.subsets")):
        for f, data in golden.items():
            with open(ctx.path(f), "wb") as out:
                out.write(data)
        r = ctx.run(args)
        ok, how = ctx.refusal(r, needles=[name], codes=(1, 2))
        changed = [f for f in inputs if open(ctx.path(f), "rb").read() != golden[f]]
        if changed:
            ctx.stats.partial += len(changed)
            ok, how = False, how + ", overwrote " + ", ".join(changed)
        sound &= ok
        rows.append((ok, "%s: %s" % (" ".join(args), how)))
    return sound, table(rows)


@case("stdout_full", 7, "every command with standard output on /dev/full exits 1 with a "
      "message")
def stdout_full(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    # A subset, so that `subsets` has a line to write (with nothing to write
    # there is no write to fail).
    assert ctx.run(["go", p]).rc == 0
    with open(ctx.path("ni.cry"), "w") as f:
        f.write("[Crystal]\nStructureName=Nickel\na=3.524\nb=3.524\nc=3.524\nalpha=90\n"
                "beta=90\ngamma=90\nLaueGroup=11\nSpaceGroup=225\n")
    rows, sound = [], True
    for args in (["info", p], ["detect", p], ["misorientations", p, "-o", "-"], ["subsets", p],
                 ["go", p], ["convert", p, "x.cpr"], ["add-phase", p, "ni.cry", "-o", "y.cpr"],
                 ["--help"], ["info", "--help"]):
        with open("/dev/full", "wb") as full:
            r = ctx.run(args, stdout=full)
        ok, how = ctx.refusal(r, reason=["output", "space", "write"])
        sound &= ok
        rows.append((ok, "%s: %s" % (" ".join(args), how)))
    return sound, table(rows)


@case("writes_full_disk", 8, "convert to .cpr, misorientations -o and the PNG of go on a "
      "tmpfs with 8 KB free: exit 1 naming the output and saying why, no partial output, "
      "no temporary file", root=True)
def writes_full_disk(ctx):
    rows, sound = [], True
    jobs = [("project", ["convert", "p.cpr", "out.cpr"], ["out.crc", "out.cpr"]),
            ("table", ["misorientations", "p.cpr", "-o", "out.tsv"], ["out.tsv"]),
            ("image", ["go", "m.ang"], ["m.ang_GB.png"])]
    for label, args, outputs in jobs:
        disk = ctx.mount_tmpfs(ctx.path("disk-" + label), 16 << 20)
        ctx.copy_project(ctx.nickel, "p", disk)
        shutil.copyfile(ctx.path(ctx.make_map(300, "m.ang")), os.path.join(disk, "m.ang"))
        fill_disk(disk, 8192)
        known = set(os.listdir(disk)) | set(outputs)
        r = ctx.run(args, cwd=disk)
        ok, how = ctx.refusal(r, needles=[outputs[0]], reason=["space"])
        left = [o for o in outputs if os.path.exists(os.path.join(disk, o))]
        temps = strays(disk, known)
        if left:
            ctx.stats.partial += len(left)
            ok, how = False, how + ", left " + ", ".join(left)
        if temps:
            ctx.stats.temp_left += len(temps)
            ok, how = False, how + ", %d temporary files" % len(temps)
        sound &= ok
        rows.append((ok, "%s: %s" % (label, how)))
    return sound, table(rows)


@case("writes_killed", 8, "kill -9 during four big writes (.ang, .ctf, .cpr, table), at "
      "random moments or once a temporary file appears: the output is old or new, never "
      "cut; no temporary file survives the next write to the same target")
def writes_killed(ctx):
    m = ctx.make_map(700, "m.ang")
    p = ctx.big_project("p")
    jobs = [(["convert", m, "o.ang"], ["o.ang"]),
            (["convert", m, "o.ctf"], ["o.ctf"]),
            (["convert", p, "o.cpr"], ["o.cpr", "o.crc"]),
            (["misorientations", m, "-o", "o.tsv"], ["o.tsv"])]
    rows, sound = [], True
    kills = 5
    for args, outputs in jobs:
        r = ctx.run(args)
        assert r.rc == 0, r.text
        good = {o: digest(ctx.path(o)) for o in outputs}
        known = set(os.listdir(ctx.dir))
        cut = left = killed = 0
        for k in range(kills):
            before = strays(ctx.dir, known)
            # Every other kill waits for a new file to show up, so that the
            # short writing phase is hit (a run that shows none ends
            # normally); the others fall at a random moment.
            if k % 2:
                files = len(os.listdir(ctx.dir))
                run = ctx.run(args, kill_when=lambda: len(os.listdir(ctx.dir)) > files)
            else:
                run = ctx.run(args, kill_after=r.elapsed * ctx.rng.uniform(0.3, 1.0))
            killed += run.killed
            left += len(strays(ctx.dir, known)) - len(before)
            damaged = [o for o in outputs if digest(ctx.path(o)) != good[o]]
            cut += len(damaged)
            if damaged:  # put the complete output back for the next kill
                ctx.run(args)
        again = ctx.run(args)
        stale = strays(ctx.dir, known)
        ctx.stats.partial += cut
        ctx.stats.temp_left += left
        ctx.stats.temp_stale += len(stale)
        ok = cut == 0 and not stale and again.rc == 0
        sound &= ok
        size = sum(os.path.getsize(t) for t in stale)
        rows.append((ok, "%s: %d kills, %d cut outputs, %d temporary files left, %d (%.0f MB) "
                    "after the next write" % (" ".join(args[:1] + args[2:]), killed, cut, left,
                                              len(stale), size / 1e6)))
        for t in stale:
            os.unlink(t)
    return sound, table(rows)


@case("long_names", 8, "outputs whose names are 245, 250 and 255 bytes long can be written")
def long_names(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    want = ctx.run(["misorientations", p, "-o", "-"]).out
    rows, sound = [], True
    for n in (245, 250, 255):
        name = "n" * (n - 4) + ".tsv"
        r = ctx.run(["misorientations", p, "-o", name])
        ok = r.rc == 0 and digest(ctx.path(name)) == hashlib.sha256(want).hexdigest()
        sound &= ok
        rows.append((ok, "%d bytes: %s %s" % (n, r.describe(), r.text.strip()[-30:])))
    return sound, table(rows)


@case("crc_nonfinite_euler", 9, "a .crc with NaN or infinite Euler angles at one indexed "
      "point is refused naming the point (index, or column and row)")
def crc_nonfinite_euler(ctx):
    rows, sound = [], True
    point = 437  # column 12, row 17 of the 25 x 25 crop
    for k, value in enumerate((float("nan"), float("inf"), float("-inf"))):
        p = ctx.copy_project(ctx.crop, "p%d" % k)
        rec = Records(ctx.path(p))
        assert rec.phase(point) != 0
        angles = list(rec.euler(point))
        angles[k] = value
        rec.set_euler(point, angles)
        rec.save()
        r = ctx.run(["detect", p])
        ok, how = ctx.refusal(r, needles=[p],
                              patterns=[r"\b437\b|column 12\D{1,12}row 17|\(12, 17\)"])
        sound &= ok
        rows.append((ok, "Euler%d=%s: %s" % (k + 1, value, how)))
    return sound, table(rows)


@case("laue_group_range", 10, "a stored LaueGroup of 0 or -1 prompts like a missing one; "
      "answers 0, 12, 99, -5 ask again; end of input is Cancel (exit 1, no integer error)")
def laue_group_range(ctx):
    want = grains_of(ctx.run(["detect", ctx.nickel]))
    rows, sound = [], True
    for stored, answers in (("0", b"11\n"), ("-1", b"11\n"), ("", b"0\n12\n99\n-5\n11\n"),
                            ("", b"")):
        p = ctx.copy_project(ctx.nickel, "p")
        edit_header(ctx.path(p), r"^LaueGroup=11", "LaueGroup=" + stored)
        r = ctx.run(["detect", p], stdin=answers)
        prompts = r.err.count(b"LaueGroup Needed")
        label = "LaueGroup=%s, answers %s" % (stored, answers.decode().split() or "none")
        if answers:  # any group but 11 taken gives another grain count
            ok = r.rc == 0 and grains_of(r) == want
            how = "%s, %d prompt(s), %s grains (want %s)" % (
                r.describe(), prompts, grains_of(r), want)
        else:
            ok, how = ctx.refusal(r, needles=[p])
            if b"valid integer" in r.err:
                ok, how = False, how + ", \"not a valid integer\""
        sound &= ok
        rows.append((ok, "%s: %s" % (label, how)))
    return sound, table(rows)


@case("add_phase_bad_cry", 11, "add-phase with an unreadable or garbage crystal file is "
      "refused naming it, and no output is written")
def add_phase_bad_cry(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    rnd = random.Random(11)
    files = {"binary.cry": bytes(rnd.randrange(256) for _ in range(400)),
             "empty.cry": b"",
             "nosection.cry": b"StructureName=Nickel\nLaueGroup=11\na=3.5\n",
             "text.cry": b"hello, world\n"}
    for name, data in files.items():
        with open(ctx.path(name), "wb") as f:
            f.write(data)
    os.mkdir(ctx.path("folder.cry"))
    rows, sound = [], True
    for cry in list(files) + ["folder.cry"]:
        out = "out-" + cry[:-4] + ".ctf"
        r = ctx.run(["add-phase", p, cry, "-o", out], stdin=b"")
        ok, how = ctx.refusal(r, needles=[cry])
        if os.path.exists(ctx.path(out)):
            ok, how = False, how + ", wrote " + out
        sound &= ok
        rows.append((ok, "%s: %s" % (cry, how)))
    return sound, table(rows)


@case("fields_without_euler", 12, "a project whose [Fields] lacks the Euler codes is refused "
      "naming the file and the missing fields")
def fields_without_euler(ctx):
    rows, sound = [], True
    src = Records(ctx.crop)
    for label, codes in (("no Euler", [6, 7, 8]), ("no Euler3", [3, 4, 6, 7])):
        stem = "p" + str(len(rows))
        edited = re.sub(r"(?ms)^Count=9\r?\n(Field\d+=\d+\r?\n)+",
                        "Count=%d\n" % len(codes) + "".join(
                            "Field%d=%d\n" % (k + 1, c) for k, c in enumerate(codes)),
                        open(ctx.crop, encoding="latin-1").read(), count=1)
        with open(ctx.path(stem + ".cpr"), "w", encoding="latin-1") as f:
            f.write(edited)
        out = bytearray()
        for i in range(src.x * src.y):
            rec = src.data[i * src.size: (i + 1) * src.size]
            out.append(rec[0])
            for c in codes:
                out += rec[src.offset[c]: src.offset[c] + field_width(c)]
        with open(ctx.path(stem + ".crc"), "wb") as f:
            f.write(out)
        r = ctx.run(["detect", stem + ".cpr"])
        ok, how = ctx.refusal(r, needles=[stem + ".cpr", "euler"])
        sound &= ok
        rows.append((ok, "%s: %s" % (label, how)))
    return sound, table(rows)


@case("refusals_named", 13, "refusals name the file and say why: a cut .ctf, .crc, unknown "
      "extension, a folder named x.ang, a header over the size cap, three malformed ANG "
      "files, an ANG file cut after 10 of 144 data lines (counted in data lines)")
def refusals_named(ctx):
    ctx.copy_project(ctx.crop, "p")
    # A CTF export cut short, as real exports sometimes are.
    with open(os.path.join(ctx.repo, "tests", "data", "save", "small.ctf"), "rb") as f:
        ctf = f.read().splitlines(keepends=True)
    with open(ctx.path("x.ctf"), "wb") as f:
        f.write(b"".join(ctf[:-2]))
    shutil.copyfile(ctx.path("p.crc"), ctx.path("x.crc"))
    shutil.copyfile(ctx.path("p.cpr"), ctx.path("x.cpr"))
    shutil.copyfile(ctx.path("p.cpr"), ctx.path("x.xyz"))
    os.mkdir(ctx.path("d.ang"))
    ctx.copy_project(ctx.crop, "huge")
    os.truncate(ctx.path("huge.cpr"), 65 << 20)  # sparse: past the cap before any read
    base = open(ctx.path(ctx.make_map(12, "m.ang")), encoding="latin-1").read()
    variants = {"trigrid.ang": base.replace("SqrGrid", "TriGrid"),
                "nogrid.ang": re.sub(r"(?m)^# GRID:.*\n", "", base),
                "nolattice.ang": re.sub(r"(?m)^# LatticeConstants.*\n", "", base)}
    # 10 of the 144 data lines, padded with blanks so that the file is large
    # enough for its grid and the reader meets its end: the message should
    # count data lines on both sides ("10 of 144"), not a file line and data lines.
    lines = base.splitlines(keepends=True)
    header = sum(1 for line in lines if line.startswith("#"))
    variants["short.ang"] = "".join(lines[:header]) + "".join(
        line.rstrip("\n") + " " * 300 + "\n" for line in lines[header:header + 10])
    for name, text in variants.items():
        with open(ctx.path(name), "w", encoding="latin-1") as f:
            f.write(text)
    rows, sound = [], True
    for file, needles, patterns in (
            ("x.ctf", ["x.ctf"], []), ("x.crc", ["x.crc", "x.cpr"], []),
            ("x.xyz", ["x.xyz"], []), ("d.ang", ["d.ang"], ["folder|director"]),
            ("huge.cpr", ["huge.cpr", "header"], []),
            ("trigrid.ang", ["trigrid.ang", "grid"], []),
            ("nogrid.ang", ["nogrid.ang", "grid"], []),
            ("nolattice.ang", ["nolattice.ang", "lattice"], []),
            ("short.ang", ["short.ang"], [r"\b10\b.*\b144\b|\b144\b.*\b10\b"])):
        r = ctx.run(["info", file])
        ok, how = ctx.refusal(r, needles=needles, patterns=patterns)
        sound &= ok
        rows.append((ok, "%s: %s" % (file, how)))
    return sound, table(rows)


@case("png_unwritable", 13, "an image that cannot be created (read-only folder) is refused "
      "naming it and saying why")
def png_unwritable(ctx):
    if os.geteuid() == 0:
        if not ctx.root:
            raise Skip("root ignores folder permissions: needs --root for a read-only tmpfs")
        folder = ctx.mount_tmpfs(ctx.path("ro"), 4 << 20)
        shutil.copyfile(ctx.path(ctx.make_map(60, "m.ang")), os.path.join(folder, "m.ang"))
        subprocess.run(["mount", "-o", "remount,ro", folder], check=True, timeout=30)
    else:
        folder = ctx.path("ro")
        os.mkdir(folder)
        shutil.copyfile(ctx.path(ctx.make_map(60, "m.ang")), os.path.join(folder, "m.ang"))
        os.chmod(folder, 0o555)
    try:
        r = ctx.run(["go", "m.ang"], cwd=folder)
    finally:
        if os.geteuid() != 0:
            os.chmod(folder, 0o755)
    ok, how = ctx.refusal(r, needles=["m.ang_GB.png"], reason=["permission", "read-only"])
    return ok, how


@case("memory_on_load", 13, "info under a sweep of address-space limits: every failed load "
      "exits 1 naming the file and memory, never std::bad_alloc or a signal")
def memory_on_load(ctx):
    p = ctx.copy_project(ctx.nickel, "p")
    m = ctx.make_map(300, "m.ang")
    rows, sound = [], True
    for target in (p, m):
        tried = failed = 0
        bad = []
        for kb in range(start_floor(ctx), 128 << 10, 1024):
            r = ctx.run(["info", target], limits={"as": kb * 1024}, timeout=60)
            if r.not_started:
                continue
            tried += 1
            if r.rc == 0:
                break
            failed += 1
            ok, how = ctx.refusal(r, needles=[target], reason=["memory"])
            if not ok:
                first = r.text.strip().splitlines()[-1:] or [""]
                bad.append("%d KB: %s (%s)" % (kb, how, first[0][:60]))
        sound &= not bad
        rows.append((not bad, "%s: %d runs, %d failed, %d unclear%s" % (
            target, tried, failed, len(bad), " -- " + "; ".join(bad[:3]) if bad else "")))
    return sound, table(rows)


@case("control_bytes", 14, "terminal control bytes from a header or a file name are escaped "
      "in messages")
def control_bytes_case(ctx):
    rows, sound = [], True
    p = ctx.copy_project(ctx.crop, "p")
    edit_header(ctx.path(p), r"^xCells=25", "xCells=25\x1b[2J\x1b]0;owned\x07")
    base = open(ctx.path(ctx.make_map(12, "m.ang")), encoding="latin-1").read()
    with open(ctx.path("garbage.ang"), "w", encoding="latin-1") as f:
        f.write(base.replace("# XSTEP: 0.500000", "# XSTEP: \x1b[31m\x9b2J\x00\x7f\xff"))
    name = "evil\x1b[2J\x07.cpr"
    shutil.copyfile(ctx.path(p), ctx.path(name))  # no record file beside it
    for label, file in (("header value", p), ("ANG header", "garbage.ang"),
                        ("file name", name)):
        r = ctx.run(["info", file])
        ok, how = ctx.refusal(r)
        sound &= ok
        rows.append((ok, "%s: %s" % (label, how)))
    return sound, table(rows)


@case("header_size", 15, "a 44 MB .cpr of 3 M one-key sections: peak RSS <= 4x the file, "
      "time <= 10x wc -l of the file (both measured in this run)")
def header_size(ctx):
    ctx.copy_project(ctx.crop, "h")
    with open(ctx.path("h.cpr"), "a", encoding="latin-1") as f:
        f.write("\n")
        chunk = []
        for k in range(3_000_000):
            chunk.append("[S%d]\nk=1\n" % k)
            if len(chunk) == 100_000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))
    size = os.path.getsize(ctx.path("h.cpr"))
    # Both sides take some 10 to 100 ms, so one busy moment of a shared
    # machine moves the ratio by several times: the measurement (the fastest
    # of three runs of each side) is taken again, up to three rounds, and the
    # case is faulty only when every round is.
    for _ in range(3):
        wc = []
        for _ in range(3):
            t = time.monotonic()
            subprocess.run(["wc", "-l", ctx.path("h.cpr")], capture_output=True, check=True,
                           timeout=60)
            wc.append(time.monotonic() - t)
        runs = [ctx.run(["info", "h.cpr"], timeout=300) for _ in range(3)]
        r = next((x for x in runs if x.signal or x.timed_out), min(runs, key=lambda x: x.elapsed))
        rss = max(x.maxrss_kb for x in runs) * 1024 / size
        slow = r.elapsed / min(wc)
        ok = not r.signal and not r.timed_out and rss <= 4 and slow <= 10
        if ok or r.signal or r.timed_out:
            break
    return ok, "%.1f MB, %s in %.2fs (wc -l %.3fs: %.0fx), peak RSS %.0f MB (%.1fx the file)" % (
        size / 1e6, r.describe(), r.elapsed, min(wc), slow, rss * size / 2 ** 20, rss)


@case("angle_options", 16, "--angle <= 0 or above 180, --close outside 0 to 180, NaN and an "
      "option given twice are usage errors (exit 2); go then writes no subset")
def angle_options(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    rows, sound = [], True
    for cmd, opt, value in (("detect", "--angle", "0"), ("detect", "--angle", "-1"),
                            ("detect", "--close", "-1"), ("detect", "--angle", "nan"),
                            ("detect", "--close", "nan"), ("go", "--angle", "0"),
                            ("go", "--angle", "nan"), ("go", "--close", "-1"),
                            ("go", "--angle", "1000"), ("grains", "--angle", "180.5"),
                            ("detect", "--close", "1000")):
        r = ctx.run([cmd, p, opt, value])
        ok, how = ctx.refusal(r, needles=[opt], codes=(2,))
        if cmd == "go" and read_subsets(ctx.path("p.subsets")):
            ok, how = False, how + ", wrote a subset"
            os.unlink(ctx.path("p.subsets"))
        sound &= ok
        rows.append((ok, "%s %s %s: %s" % (cmd, opt, value, how)))
    # An option given twice is refused, not decided by the last one.
    for args, opt in ((["go", p, "--angle", "3", "--angle", "5"], "--angle"),
                      (["info", p, "--json", "--json"], "--json"),
                      (["detect", p, "-o", "a.json", "-o", "b.json"], "-o")):
        r = ctx.run(args)
        ok, how = ctx.refusal(r, needles=[opt, "twice"], codes=(2,))
        if read_subsets(ctx.path("p.subsets")):
            ok, how = False, how + ", wrote a subset"
            os.unlink(ctx.path("p.subsets"))
        sound &= ok
        rows.append((ok, "%s: %s" % (" ".join(args[:1] + args[2:]), how)))
    return sound, table(rows)


def roundtrip(ctx, cpr):
    """Largest rotation between the loaded and the saved orientation of every
    indexed point of a project saved under a new name."""
    r = ctx.run(["convert", cpr, "out.cpr"])
    if r.rc != 0:
        return None, r.describe() + " " + r.text.strip()[-80:]
    a, b = Records(ctx.path(cpr)), Records(ctx.path("out.cpr"))
    worst, moved = 0.0, 0
    for i in range(a.x * a.y):
        if a.phase(i) == 0:
            continue
        d = rotation_between(a.euler(i), b.euler(i))
        worst = max(worst, d)
        moved += d > 1e-5
    return (worst, moved), "max %.2e rad, %d points over 1e-5 rad" % (worst, moved)


@case("roundtrip_real", 17, "convert X.cpr out.cpr keeps every orientation of the sample "
      "and the real projects within 1e-5 rad")
def roundtrip_real(ctx):
    sources = [ctx.nickel] + sorted(
        f for d in ctx.data_dirs for f in glob.glob(os.path.join(d, "*.cpr")))
    rows, sound = [], True
    for src in sources:
        folder = ctx.path(os.path.basename(src)[:-4])
        os.makedirs(folder)
        cpr = ctx.copy_project(src, "in", folder)
        saved, ctx.dir = ctx.dir, folder
        try:
            result, how = roundtrip(ctx, cpr)
        finally:
            ctx.dir = saved
        ok = result is not None and result[0] <= 1e-5
        sound &= ok
        rows.append((ok, "%s: %s" % (os.path.basename(src), how)))
    return sound, table(rows)


@case("roundtrip_near_poles", 17, "convert keeps orientations with Phi within 1.2e-3 of 0 "
      "and of pi within 1e-5 rad")
def roundtrip_near_poles(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    rec = Records(ctx.path(p))
    poles = [(1.0, 1e-4, 2.0), (0.3, 5e-4, 4.0), (2.5, 9e-4, 0.7), (4.4, 1.1e-3, 5.0),
             (1.0, 1.2e-3, 3.0), (5.9, 3e-6, 1.1), (3.0, 2e-7, 0.2),
             (4.0, math.pi - 1e-4, 1.0), (0.5, math.pi - 6e-4, 3.0),
             (5.5, math.pi - 1.1e-3, 2.2), (2.0, math.pi - 3e-6, 0.4)]
    for k, angles in enumerate(poles):
        rec.set_euler(40 * k + 3, angles)
    rec.save()
    result, how = roundtrip(ctx, p)
    return result is not None and result[0] <= 1e-5, "%d crafted points: %s" % (len(poles), how)


# --------------------------------------------------------------------------

SET_CALLS = ("rename", "renameat", "renameat2", "linkat", "fsync", "fdatasync", "unlink",
             "unlinkat")


def syscall_counts(ctx, args):
    """How often a run makes each of SET_CALLS (traced with strace)."""
    log = ctx.path("strace.log")
    subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(SET_CALLS),
                    ctx.cli] + args, cwd=ctx.dir, capture_output=True, timeout=120)
    counts = {}
    for line in open(log, encoding="latin-1"):
        m = re.match(r"(?:\d+\s+)?(\w+)\(", line)
        if m and m.group(1) in SET_CALLS:
            counts[m.group(1)] = counts.get(m.group(1), 0) + 1
    os.unlink(log)
    return counts


@case("project_set_killed", 18, "convert onto an existing project (.cpr, .crc, .subsets), "
      "killed at every rename, link, unlink and fsync: info and subsets then see the "
      "whole old project or the whole new one, and no temporary file stays")
def project_set_killed(ctx):
    if not shutil.which("strace"):
        raise Skip("needs strace")
    names = ["e.cpr", "e.crc", "e.subsets"]
    # The old project: nickel with one subset; the new ones: the 25 x 25 crop
    # with a subset of its own, and the same without subsets.
    ctx.copy_project(ctx.nickel, "old")
    assert ctx.run(["go", "old.cpr"]).rc == 0
    ctx.copy_project(ctx.crop, "with")
    assert ctx.run(["go", "with.cpr"]).rc == 0
    ctx.copy_project(ctx.crop, "bare")

    def put_old():
        for n in names:
            if os.path.exists(ctx.path(n)):
                os.unlink(ctx.path(n))
        for ext in ("cpr", "crc", "subsets"):
            shutil.copyfile(ctx.path("old." + ext), ctx.path("e." + ext))

    def state():
        return tuple(digest(ctx.path(n)) if os.path.exists(ctx.path(n)) else None
                     for n in names)

    def views():
        a = ctx.run(["info", "e.cpr"])
        b = ctx.run(["subsets", "e.cpr"])
        return (a.rc, a.out, b.rc, b.out)

    rows, sound = [], True
    for source in ("with.cpr", "bare.cpr"):
        args = ["convert", source, "e.cpr"]
        put_old()
        known = set(os.listdir(ctx.dir))
        old_state, old_views = state(), views()
        assert ctx.run(args).rc == 0
        new_state, new_views = state(), views()
        counts = syscall_counts(ctx, args)
        kills = bad = stale = 0
        for call, n in sorted(counts.items()):
            for when in range(1, n + 1):
                put_old()
                subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                "inject=%s:signal=SIGKILL:when=%d" % (call, when), ctx.cli]
                               + args, cwd=ctx.dir, capture_output=True, timeout=120)
                kills += 1
                seen = views()  # the read-only commands see one whole set ...
                now = state()   # ... and leave it so
                whole = (seen, now) in ((old_views, old_state), (new_views, new_state))
                left = strays(ctx.dir, known)
                if not whole or left:
                    bad += 1
                    stale += len(left)
                    if len(rows) < 12:
                        rows.append((False, "%s killed at %s #%d: %s%s" % (
                            source, call, when, "mixed set" if not whole else "whole set",
                            ", left " + ", ".join(os.path.basename(t) for t in left)
                            if left else "")))
                for t in left:
                    os.unlink(t)
        ctx.stats.partial += bad
        ctx.stats.temp_stale += stale
        ok = bad == 0 and kills > 0
        sound &= ok
        rows.append((ok, "convert %s onto a project with subsets: %d kills (%s), %d not a "
                     "whole old or new set" % (source, kills, ", ".join(
                         "%s %d" % kv for kv in sorted(counts.items())), bad)))
    return sound, table(rows)

def valid_output(data, separators=b"\n"):
    """Output bytes that are valid UTF-8 and hold no control byte other than
    the separators: (ok, why not)."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        return False, "not UTF-8 (%s)" % e.reason
    bad = [b for b in set(data) if (b < 0x20 or b == 0x7F) and bytes([b]) not in separators]
    return (not bad), ("raw control bytes %s" % bad if bad else "")


@case("names_escaped", 19, "a project whose file, phase and subset names hold 0xff, ESC, TAB "
      "and LF: every command that prints or writes a name gives valid UTF-8 without raw "
      "control bytes, JSON that a strict parser reads, and no extra column in listings")
def names_escaped(ctx):
    import json
    evil = b"n\xff\x1b[1m\tx"
    name = os.fsdecode(evil + b".cpr")
    ctx.copy_project(ctx.crop, "p")
    edit_header(ctx.path("p.cpr"), r"^StructureName=.*$", "StructureName=Ni\xff\x1b[1m\tsuper")
    for ext in ("cpr", "crc"):
        os.rename(ctx.path("p." + ext), ctx.path(os.fsdecode(evil + b"." + ext.encode())))
    assert ctx.run(["go", name]).rc == 0
    subsets = ctx.path(os.fsdecode(evil + b".subsets"))
    with open(subsets, "rb") as f:
        text = f.read()
    with open(subsets, "wb") as f:
        f.write(text.replace(b"Name=GB", b"Name=G\tB\xff\x1b[1m"))
    rows, sound = [], True
    json_runs = {"info --json": ["info", name, "--json"], "detect": ["detect", name]}
    text_runs = {"info": ["info", name], "go": ["go", name],
                 "picture": ["picture", name, "-o", os.fsdecode(evil + b".png")],
                 "subsets": ["subsets", name]}
    for label, args in list(json_runs.items()) + list(text_runs.items()):
        r = ctx.run(args)
        ok = r.rc == 0
        how = r.describe()
        if ok:
            ok, why = valid_output(r.out, b"\n\t" if label == "subsets" else b"\n")
            how = why or how
        if ok and label in json_runs:
            try:
                json.loads(r.out.decode("utf-8"))
            except ValueError as e:
                ok, how = False, "JSON refused: %s" % e
        if ok and label == "subsets":  # the name is the second column, whole and escaped
            row = ([line for line in r.out.splitlines() if line.startswith(b"1\t")]
                   or [b""])[0].split(b"\t") + [b"", b""]
            ok = row[1] == rb"G\tB\xff\x1b[1m" and row[2].isdigit()
            how = how if ok else "row %r" % row[:3]
        sound &= ok
        rows.append((ok, "%s: %s" % (label, how)))
    return sound, table(rows)


@case("two_outputs", 20, "two outputs of one command on one file (also through ./ or to "
      "standard output twice) are refused before anything is written")
def two_outputs(ctx):
    p = ctx.copy_project(ctx.crop, "p")
    rows, sound = [], True
    for args, needle in ((["detect", p, "-o", "same.json", "--edges", "same.json"], "same.json"),
                         (["detect", p, "-o", "a.json", "--grain-ids", "./a.json"], "a.json"),
                         (["detect", p, "--edges", "-"], "standard output"),
                         (["picture", p, "-o", "k.png", "--color", "ipf-x", "--key", "k.png"],
                          "k.png"),
                         (["grains", p, "-o", "g.csv", "--kam", "g.csv"], "g.csv")):
        before = set(os.listdir(ctx.dir))
        r = ctx.run(args)
        ok, how = ctx.refusal(r, needles=[needle], codes=(2,))
        made = set(os.listdir(ctx.dir)) - before
        if made:
            ok, how = False, how + ", wrote " + ", ".join(sorted(made))
        sound &= ok
        rows.append((ok, "%s: %s" % (" ".join(args), how)))
    return sound, table(rows)

def write_point_subsets(path, count, points):
    """A subsets file of `count` one-pixel subsets named GB."""
    parts = ["[Tavrel Subsets]\nVersion=1\nPoints=%d\n" % points]
    for k in range(1, count + 1):
        parts.append("\n[Subset%d]\nName=GB\nCount=1\nRuns=1\n%d 1\n" % (k, (k * 7919) % points))
    with open(path, "w") as f:
        f.write("".join(parts))


@case("many_subsets", 21, "40,000 one-pixel subsets on the 1436 x 972 project: info takes at "
      "most 2x its time and memory without them (it does not read them); subsets lists them "
      "and go adds number 40001 under 1 GB of address space; subset 2147483647 refuses the next "
      "one clearly")
def many_subsets(ctx):
    p = ctx.big_project("p")
    rows, sound = [], True
    plain = min((ctx.run(["info", p]) for _ in range(2)), key=lambda r: r.elapsed)
    write_point_subsets(ctx.path("p.subsets"), 40000, 1436 * 972)
    limit = {"as": 1 << 30}
    many = min((ctx.run(["info", p], limits=limit) for _ in range(2)), key=lambda r: r.elapsed)
    ok = (many.rc == 0 and many.out == plain.out and many.elapsed <= 2 * plain.elapsed + 0.05
          and many.maxrss_kb <= 2 * plain.maxrss_kb)
    sound &= ok
    rows.append((ok, "info: %.2f s and %d MB with 40,000 subsets, %.2f s and %d MB without (%s)"
                 % (many.elapsed, many.maxrss_kb // 1024, plain.elapsed, plain.maxrss_kb // 1024,
                    many.describe())))
    listing = ctx.run(["subsets", p], limits=limit)
    lines = sum(1 for line in listing.out.splitlines() if line[:1].isdigit())
    ok = listing.rc == 0 and lines == 40000
    sound &= ok
    rows.append((ok, "subsets: %d subsets listed in %.2f s, %d MB (%s)" % (
        lines, listing.elapsed, listing.maxrss_kb // 1024, listing.describe())))
    go = ctx.run(["go", "--quiet", p], limits=limit)
    got = read_subsets(ctx.path("p.subsets"))
    ok = go.rc == 0 and len(got) == 40001 and got[-1][0] == 40001 and got[-1][1] == "GB"
    sound &= ok
    rows.append((ok, "go: %d subsets after, the last number %s, %.2f s, %d MB (%s)" % (
        len(got), got[-1][0] if got else "-", go.elapsed, go.maxrss_kb // 1024, go.describe())))
    # The last subset number: the next is refused, naming the file and the number.
    with open(ctx.path("p.subsets"), "w") as f:
        f.write("[Tavrel Subsets]\nVersion=1\nPoints=%d\n\n[Subset2147483647]\nName=GB\n"
                "Count=1\nRuns=1\n0 1\n" % (1436 * 972))
    before = digest(ctx.path("p.subsets"))
    last = ctx.run(["go", p])
    ok, how = ctx.refusal(last, needles=["p.subsets", "2147483647"])
    if digest(ctx.path("p.subsets")) != before:
        ok, how = False, how + ", changed the subsets file"
    sound &= ok
    rows.append((ok, "go after subset 2147483647: %s" % how))
    return sound, table(rows)


@case("reader_fields", 22, "a data line with a column missing is refused naming its line; a "
      "CTF phase number beyond the phase lines counts as not indexed, with one warning naming "
      "its line; ANG phase blocks that count up are each read")
def reader_fields(ctx):
    rows, sound = [], True
    text = open(ctx.path(ctx.make_map(12, "m.ang")), encoding="latin-1").read().split("\n")
    data = [k for k, line in enumerate(text) if line and not line.startswith("#")]
    k = data[99]  # pixel 99: its last column dropped
    text[k] = " ".join(text[k].split()[:-1])
    with open(ctx.path("short.ang"), "w", encoding="latin-1") as f:
        f.write("\n".join(text))
    r = ctx.run(["misorientations", "short.ang", "-o", "mis.tsv"])
    ok, how = ctx.refusal(r, needles=["short.ang", "line %d" % (k + 1)])
    if os.path.exists(ctx.path("mis.tsv")):
        ok, how = False, how + ", wrote mis.tsv"
    sound &= ok
    rows.append((ok, "ANG line %d one column short: %s" % (k + 1, how)))

    ctf = os.path.join(ctx.repo, "tests", "data", "ctf", "multiphase.ctf")
    r = ctx.run(["info", ctf])
    out = r.out.decode("utf-8", "replace")
    ok = (r.rc == 0 and "indexed: 10 of 12" in out and r.text.count("warning") == 1
          and "line 28: phase 5" in r.text)
    sound &= ok
    rows.append((ok, "CTF phase 5 of 4: %s, %s" % (
        "counted not indexed" if "indexed: 10 of 12" in out else "counted indexed",
        "warned at line 28" if "line 28" in r.text else "no warning naming the line")))

    up = os.path.join(ctx.repo, "tests", "data", "ang", "phases_count_up.ang")
    r = ctx.run(["info", up])
    out = r.out.decode("utf-8", "replace")
    ok = r.rc == 0 and "phases: 3" in out and "3: Nickel" in out
    sound &= ok
    rows.append((ok, "ANG blocks counting up: %s" % (
        "three phases" if "phases: 3" in out else "not every block read")))
    return sound, table(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cli", nargs="?", help="path of tavrel-cli")
    ap.add_argument("repo", nargs="?", help="root of the source tree (examples/, tests/data/)")
    ap.add_argument("make_map", nargs="?", help="path of tavrel-make-map (default: found "
                    "beside the build's tavrel-cli)")
    ap.add_argument("--root", action="store_true", help="also run the cases that need root")
    ap.add_argument("--only", nargs="+", metavar="NAME", help="run these cases only")
    ap.add_argument("--data", action="append", default=[], metavar="DIR",
                    help="folder of real projects for the round trip (repeatable)")
    ap.add_argument("--seed", type=int, default=11, help="seed of the kill moments")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--list", action="store_true", help="list the cases and stop")
    opts = ap.parse_args()
    if opts.list:
        for c in CASES:
            print("%-22s %2d%s  %s" % (c["name"], c["point"], " root" if c["root"] else "     ",
                                       c["what"]))
        return 0
    if not opts.cli or not opts.repo:
        ap.error("CLI_PATH and REPO_ROOT are required")
    opts.cli = os.path.abspath(opts.cli)
    opts.repo = os.path.abspath(opts.repo)
    if not os.access(opts.cli, os.X_OK):
        ap.error("no executable tavrel-cli at " + opts.cli)
    if not opts.make_map:
        build = os.path.dirname(os.path.dirname(os.path.dirname(opts.cli)))
        guesses = [os.path.join(build, *d, "tavrel-make-map")
                   for d in (("tests", "support"), ("bench",))]
        opts.make_map = next((g for g in guesses if os.access(g, os.X_OK)), None)
    if not opts.data:  # the shared data folder beside the checkout or the worktrees
        for up in (("..",), ("..", "..")):
            shared = os.path.normpath(os.path.join(opts.repo, *up, "shared", "data"))
            if os.path.isdir(shared):
                opts.data = [shared]
                break
    names = {c["name"] for c in CASES}
    for n in opts.only or []:
        if n not in names:
            ap.error("no case %s (--list shows them)" % n)
    if opts.root and os.geteuid() != 0:
        print("note: --root given but not running as root; root cases are skipped")

    work = tempfile.mkdtemp(prefix="tavrel-faults-")
    stats = Stats()
    shared = os.path.join(work, "shared")
    os.mkdir(shared)
    results = []
    ctx = Ctx(opts, stats, shared)

    def stop(signum, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        for c in CASES:
            if opts.only and c["name"] not in opts.only:
                continue
            if c["root"] and not ctx.root:
                results.append((c, "SKIP", "needs --root as root"))
                print("%-5s %-22s [%2d] needs --root as root" % ("SKIP", c["name"], c["point"]),
                      flush=True)
                continue
            ctx.dir = os.path.join(work, c["name"])
            ctx.rng = random.Random("%d:%s" % (opts.seed, c["name"]))
            os.mkdir(ctx.dir)
            try:
                sound, detail = c["fn"](ctx)
                verdict = "SOUND" if sound else "FAULT"
            except Skip as e:
                verdict, detail = "SKIP", str(e)
            except Exception as e:  # a harness error is reported, not raised
                verdict, detail = "ERROR", "%s: %s" % (type(e).__name__, e)
            finally:
                ctx.unmount_all()
                if not opts.keep:
                    shutil.rmtree(ctx.dir, ignore_errors=True)
            results.append((c, verdict, detail))
            print("%-5s %-22s [%2d] %s" % (verdict, c["name"], c["point"], detail), flush=True)
    except KeyboardInterrupt:
        print("interrupted")
    finally:
        ctx.unmount_all()
        if opts.keep:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)

    ran = [r for r in results if r[1] in ("SOUND", "FAULT", "ERROR")]
    count = lambda v: sum(1 for r in results if r[1] == v)
    s = stats
    print()
    print("cases: %d run, %d sound, %d faulty, %d harness errors, %d skipped" % (
        len(ran), count("SOUND"), count("FAULT"), count("ERROR"), count("SKIP")))
    print("inputs tried (tool runs): %d" % s.runs)
    print("expected refusals: %d; clear: %d; unclear or missing message: %d; "
          "exit 0 instead: %d" % (s.refusals, s.clear, s.unclear, s.accepted))
    print("crashes (signals other than abort): %d" % s.crashes)
    print("aborts (SIGABRT, exit 134): %d" % s.aborts)
    print("hangs (timeouts): %d" % s.hangs)
    print("lost or incomplete subsets: %d" % s.lost_subsets)
    print("partial or overwritten files left: %d" % s.partial)
    print("temporary files left by kill -9 or failures: %d; still there after the next "
          "write: %d" % (s.temp_left, s.temp_stale))
    return 0 if ran and count("FAULT") == 0 and count("ERROR") == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

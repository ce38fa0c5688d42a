#!/usr/bin/env python3
"""Cross-check of tavrel-cli against the plain second implementation in
reference.py: the misorientation table and the grain detection (every
boundary callback in order, and every grain number) must be identical, byte
for byte, on real maps and on generated maps with open boundaries; so must
the records of projects saved as projects.

usage: crosscheck.py TAVREL_CLI REPO_DIR [TAVREL_MAKE_MAP]"""
import glob
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

ANGLES = [(3, 0), (5, 2), (3, 3), (10, 1), (2, 1.5)]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def check_map(cli, path, angles, tmp):
    failures = []
    m = reference.read_map(path)
    ours = run(cli, 'misorientations', path, '-o', '-').decode()
    if ours != reference.misorientation_table(m):
        failures.append('%s: misorientation table differs' % path)
        return failures
    mis_l, mis_t = m.neighbour_misorientations()
    for angle, compl in angles:
        edges, ids = os.path.join(tmp, 'edges.txt'), os.path.join(tmp, 'ids.txt')
        run(cli, 'detect', path, '--angle', str(angle), '--close', str(compl),
            '-o', os.path.join(tmp, 'r.json'), '--edges', edges, '--grain-ids', ids)
        calls, grain = reference.detect(m.X, m.Y, m.phase, mis_l, mis_t,
                                        angle * reference.DEG, compl * reference.DEG)
        want_edges = ''.join('%d %d %d %d %d %d\n' % c for c in calls)
        want_ids = ''.join('%d\n' % g for g in grain)
        # The edges file opens with its header line.
        got_edges = open(edges).read()
        header = 'X1 Y1 X2 Y2 Kind Grain\n'
        if not got_edges.startswith(header):
            failures.append('%s at %g/%g: the edges file has no header line' % (path, angle, compl))
        elif got_edges[len(header):] != want_edges or open(ids).read() != want_ids:
            failures.append('%s at %g/%g: detection differs' % (path, angle, compl))
        else:
            print('same: %s at %g/%g (%d boundary calls)' % (os.path.basename(path), angle,
                                                            compl, len(calls)))
    return failures


def near_pole_project(src, tmp):
    """A copy of the project `src` with orientations written at Phi within
    1.2e-3 of 0 and of pi, where saving takes its other branches."""
    dst = os.path.join(tmp, 'poles.cpr')
    shutil.copyfile(src, dst)
    _, X, Y, fields, record = reference.project_layout(src)
    data = bytearray(open(src[:-3] + 'crc', 'rb').read())
    offsets = reference.euler_offsets(fields)
    poles = [1e-4, 5e-4, 9e-4, 1.1e-3, 1.2e-3, 3e-6, 2e-7, 0.0]
    poles += [math.pi - p for p in poles]
    for k, Phi in enumerate(poles):
        i = (37 * k + 3) % (X * Y)
        data[i * record] = data[i * record] or 1
        for at, v in zip(offsets, (0.37 * k + 0.1, Phi, 5.9 - 0.29 * k)):
            struct.pack_into('<f', data, i * record + at, v)
    with open(dst[:-3] + 'crc', 'wb') as f:
        f.write(data)
    return dst


def check_project_save(cli, cpr, tmp):
    """`convert CPR out.cpr` writes exactly the records the reference gives."""
    out = os.path.join(tmp, 'saved.cpr')
    run(cli, 'convert', cpr, out)
    if open(out[:-3] + 'crc', 'rb').read() != reference.project_saved_as_project(cpr):
        return ['%s: the records saved as a project differ' % cpr]
    print('same: %s saved as a project' % os.path.basename(cpr))
    return []


def main():
    cli, repo = sys.argv[1], sys.argv[2]
    make_map = sys.argv[3] if len(sys.argv) > 3 else None
    data = os.path.join(repo, 'tests', 'data')
    maps = [os.path.join(data, 'defdap-io_testDataEBSD.cpr'),
            os.path.join(data, 'mtexws_scan3.ang'),
            os.path.join(data, 'ang', 'two_phases.ang'),
            os.path.join(data, 'ang', 'hex_odd5_even4.ang'),
            os.path.join(data, 'ang', 'hex_odd4_even5.ang'),
            os.path.join(data, 'defdap-io_testDataEBSD.ctf')] + [
                os.path.join(data, 'ctf', name)
                for name in ('multiphase.ctf', 'hexagonal.ctf', 'comma.ctf', 'crlf.ctf')]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        if make_map:
            for seed in (1, 2, 3):
                path = os.path.join(tmp, 'generated%d.ang' % seed)
                run(make_map, '--size', '120x90', '--open', '--seed', str(seed), path)
                maps.append(path)
            # The same maps as CTF files, as the CTF writer saves them.
            for seed in (1, 2, 3):
                path = os.path.join(tmp, 'generated%d.ctf' % seed)
                run(cli, 'convert', os.path.join(tmp, 'generated%d.ang' % seed), path)
                maps.append(path)
        for path in maps:
            failures += check_map(cli, path, ANGLES, tmp)
        # The sample project, once, at the desktop program's defaults.
        failures += check_map(cli, os.path.join(repo, 'examples', 'nickel.cpr'), [(3, 0)], tmp)
        # Projects saved as projects: the sample, the crop, the real projects
        # beside the checkout when they are there, and orientations near the
        # poles.
        crop = os.path.join(data, 'defdap-io_testDataEBSD.cpr')
        projects = [os.path.join(repo, 'examples', 'nickel.cpr'), crop,
                    near_pole_project(crop, tmp)]
        for up in (('..',), ('..', '..')):
            shared = os.path.join(repo, *up, 'shared', 'data')
            if os.path.isdir(shared):
                projects += sorted(glob.glob(os.path.join(shared, '*.cpr')))
                break
        for cpr in projects:
            failures += check_project_save(cli, cpr, tmp)
    for f in failures:
        print('DIFFERENT: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

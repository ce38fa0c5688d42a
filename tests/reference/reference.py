"""A second, deliberately plain implementation of the computations whose
results must agree bit for bit between implementations: reading well-formed
.ang maps, .ctf maps and projects, the neighbour misorientations, grain
detection with the closing of open boundaries, and the orientations a saved
project holds.

It is written for clarity, not speed (lists, fresh arrays per search, the
open-boundary list walked literally), shares no code with the C++ library,
and uses the platform's libm through Python's math module, as the library
does through the C library."""
import math
import struct
from collections import deque

DEG = 0.017453292519943295
C = 0.7071067811865476
H = 0.8660254037844386
FOUR_PI = 12.566370614359172
HEX_SHIFT = 0.5235987755982989


# --- quaternions -------------------------------------------------------------

def mul(a, b):
    return (a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] + a[2] * b[0] + a[3] * b[1] - a[1] * b[3],
            a[0] * b[3] + a[3] * b[0] + a[1] * b[2] - a[2] * b[1])


def inverse(q):
    if q[0] * q[0] < 0.001:
        return (q[0], -q[1], -q[2], -q[3])
    return (-q[0], q[1], q[2], q[3])


def positive_q3(q):
    return q if q[3] >= 0 else tuple(-c for c in q)


def euler_to_quat(e1, e2, e3):
    h, s, d = e2 / 2, (e1 + e3) / 2, (e1 - e3) / 2
    return positive_q3((math.cos(h) * math.cos(s), math.sin(h) * math.cos(d),
                        math.sin(h) * math.sin(d), math.cos(h) * math.sin(s)))


def matrix_to_quat(m):
    t = 1 + m[0][0] + m[1][1] + m[2][2]
    q0 = math.sqrt(t) / 2  # only used for the frame matrix, far from 180 degrees
    return positive_q3((q0, (m[2][1] - m[1][2]) / (4 * q0), (m[0][2] - m[2][0]) / (4 * q0),
                        (m[1][0] - m[0][1]) / (4 * q0)))


TWO_PI = 6.283185307179586


def quat_to_matrix(q):
    q0, q1, q2, q3 = q
    return ((2 * (q0 * q0 + q1 * q1) - 1, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)),
            (2 * (q1 * q2 + q0 * q3), 2 * (q0 * q0 + q2 * q2) - 1, 2 * (q2 * q3 - q0 * q1)),
            (2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), 2 * (q0 * q0 + q3 * q3) - 1))


def clamp1(v):
    return -1.0 if not v >= -1 else 1.0 if v > 1 else v


def matrix_to_euler(m):
    """Bunge angles (radians) of a rotation matrix, as the writers take them."""
    m = [[clamp1(v) for v in row] for row in m]
    Phi = math.acos(m[2][2])
    s = math.sin(Phi)
    if s <= 1e-6:  # at the poles the whole z turn goes into phi2
        phi1 = 0.0
        phi2 = math.acos(m[0][0])
        if -m[0][1] < 0:
            phi2 = TWO_PI - phi2
    elif s <= 0.001:  # near them, from the elements without dividing by s
        phi1 = math.atan2(m[0][2], -m[1][2])
        if phi1 < 0:
            phi1 += TWO_PI
        phi2 = math.atan2(m[2][0], m[2][1])
        if phi2 < 0:
            phi2 += TWO_PI
    else:
        phi1 = math.acos(clamp1(-m[1][2] / s))
        if m[0][2] / s < 0:
            phi1 = TWO_PI - phi1
        phi2 = math.acos(clamp1(m[2][1] / s))
        if m[2][0] / s < 0:
            phi2 = TWO_PI - phi2
    return phi1, Phi, phi2


def largest_scalar(w, x, y, z, g):
    if g == 2:
        return max(w, y)
    if g == 3:
        return max(w, x, y, z)
    if g == 4:
        return max(w, z, C * (w + z))
    if g == 5:
        return max(w, x, y, z, C * (x + y), C * (w + z))
    if g == 6:
        return max(w, H * z + w / 2)
    if g == 7:
        return max(w, y, H * z + w / 2, H * x + y / 2)
    if g == 8:
        return max(w, H * w + z / 2) if w >= z else max(z, H * z + w / 2)
    if g == 9:
        p, r, s, t = max(w, z), min(w, z), max(x, y), min(x, y)
        return max(p, s, H * p + r / 2, H * s + t / 2)
    if g == 10:
        return max(w, x, y, z, (w + x + y + z) / 2)
    if g == 11:
        m1, m2 = sorted((w, x, y, z), reverse=True)[:2]
        return max(m1, C * (m1 + m2), (w + x + y + z) / 2)
    return w


def misorientation(q1, q2, g):
    d = mul(inverse(q2), q1)
    a = largest_scalar(abs(d[0]), abs(d[1]), abs(d[2]), abs(d[3]), g)
    return 2 * math.acos(a) if a < 0.9999999 else 0.0


def single(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def laue_from_lattice(a, b, c, alpha, beta, gamma):
    a, b, c, alpha, beta, gamma = map(single, (a, b, c, alpha, beta, gamma))
    if gamma == 120 and alpha == 90 and beta == 90 and a == b:
        return 9
    if gamma == 90:
        if beta != 90:
            return 1
        if alpha != 90:
            return 2
        if a != b:
            return 3
        return 5 if b != c else 11
    return 7 if a == b == c else 1


# --- maps --------------------------------------------------------------------

class Map:
    def __init__(self, xcells, ycells, phase_ids, orientations, laue_groups):
        self.X, self.Y = xcells, ycells
        self.phase = phase_ids
        self.G = orientations
        self.laue = laue_groups  # Laue group of phase k at [k - 1]

    def neighbour_misorientations(self):
        X, n = self.X, self.X * self.Y
        mis_l, mis_t = [-1.0] * (n + 1), [-1.0] * (n + X)
        for i in range(n):
            p = self.phase[i]
            if not 1 <= p <= len(self.laue):
                continue
            g = self.laue[p - 1]
            if i % X > 0 and self.phase[i - 1] == p:
                mis_l[i] = misorientation(self.G[i], self.G[i - 1], g)
            if i >= X and self.phase[i - X] == p:
                mis_t[i] = misorientation(self.G[i], self.G[i - X], g)
        return mis_l, mis_t


def read_ang(path):
    """Well-formed .ang files only."""
    lines = open(path, 'rb').read().decode('latin-1').split('\n')
    lines = [l[:-1] if l.endswith('\r') else l for l in lines]
    i = 0
    while not lines[i].startswith('# Phase'):
        i += 1
    nph = int(lines[i][8:].strip())
    laue = [0] * nph
    for k in range(nph - 1, -1, -1):
        while not lines[i].startswith('# MaterialName'):
            i += 1
        while not lines[i].startswith('# LatticeConstants'):
            i += 1
        laue[k] = laue_from_lattice(*[float(v) for v in lines[i].split()[2:8]])
    while not lines[i].upper().startswith('# GRID:'):
        i += 1
    square = lines[i][8:].strip().lower() == 'sqrgrid'
    while not lines[i].upper().startswith('# NCOLS_ODD:'):
        i += 1
    odd, even, ycells = int(lines[i][12:]), int(lines[i + 1][13:]), int(lines[i + 2][8:])
    xcells = max(odd, even)
    while lines[i].startswith('#'):
        i += 1
    frame = matrix_to_quat(((0, 1, 0), (-1, 0, 0), (0, 0, 1)))
    phase, G = [], []
    for y in range(ycells):
        for x in range(xcells):
            if not square and x == xcells - 1 and (
                    (y % 2 == 1 and even < odd) or (y % 2 == 0 and even > odd)):
                phase.append(phase[-1])
                G.append(G[-1])
                continue
            w = lines[i].split()
            i += 1
            e1, e2, e3 = float(w[0]), float(w[1]), float(w[2])
            if all((e - FOUR_PI) ** 2 < 0.01 for e in (e1, e2, e3)):
                p = 0
            elif int(w[7]) == -1 or float(w[5]) < 0 or float(w[6]) == -1:
                p = 0
            else:
                p = 1 if nph == 1 else int(w[7])
            if 1 <= p <= nph and laue[p - 1] == 9:
                e3 = e3 + HEX_SHIFT
            phase.append(p)
            G.append(mul(frame, euler_to_quat(e1, e2, e3)))
    return Map(xcells, ycells, phase, G, laue)


def project_layout(cpr):
    """Header values by (section, key), grid size, field codes, record size."""
    text = open(cpr, encoding='latin-1').read().replace('\r', '')
    values, section = {}, None
    for line in text.split('\n'):
        if line.startswith('['):
            section = line.strip('[] ').replace(' ', '').lower()
        elif '=' in line:
            key, value = line.split('=', 1)
            values[(section, key.replace(' ', '').lower())] = value
    X, Y = int(values[('job', 'xcells')]), int(values[('job', 'ycells')])
    fields = [int(values[('fields', 'field%d' % (k + 1))])
              for k in range(int(values[('fields', 'count')]))]
    record = 1 + sum(field_width(f) for f in fields)
    return values, X, Y, fields, record


def field_width(code):
    return 1 if 7 <= code <= 11 else 4


def euler_offsets(fields):
    """Byte offsets of the Euler angle fields (codes 3, 4, 5) in a record."""
    at, offsets = 1, {}
    for f in fields:
        offsets[f] = at
        at += field_width(f)
    return [offsets[c] for c in (3, 4, 5)]


def read_project(cpr):
    """A project with a well-formed header; Euler angles are fields 3, 4, 5."""
    values, X, Y, fields, record = project_layout(cpr)
    laue = [int(values[('phase%d' % (k + 1), 'lauegroup')])
            for k in range(int(values[('phases', 'count')]))]
    data = open(cpr[:-3] + 'crc', 'rb').read()
    offsets = euler_offsets(fields)
    phase, G = [], []
    for i in range(X * Y):
        r = data[i * record:(i + 1) * record]
        angles = [struct.unpack_from('<f', r, at)[0] for at in offsets]
        phase.append(r[0])
        G.append(euler_to_quat(*angles) if r[0] else euler_to_quat(0, 0, 0))
    return Map(X, Y, phase, G, laue)


def read_ctf(path):
    """Well-formed .ctf files whose phase lines give Laue groups 1..11."""
    lines = open(path, 'rb').read().decode('latin-1').split('\n')
    lines = [l[:-1] if l.endswith('\r') else l for l in lines]
    keys, i = {}, 1
    while lines[i].split('\t')[0].strip().lower() != 'phases':
        fields = lines[i].split('\t') + ['']
        keys[fields[0].strip().lower()] = fields[1].strip()
        i += 1
    nph = int(lines[i].split('\t')[1])
    phase_lines = lines[i + 1:i + 1 + nph]
    i += 1 + nph
    values = [keys['xstep'], keys['ystep']] + [
        v for line in phase_lines for f in line.split('\t')[:2] for v in f.split(';')]
    comma = any(',' in v and '.' not in v for v in values)
    laue = [int(line.split('\t')[3]) for line in phase_lines]
    names = [n.strip().lower() for n in lines[i].split('\t')]
    at = [names.index(n) for n in ('phase', 'euler1', 'euler2', 'euler3')]
    X, Y = int(keys['xcells']), int(keys['ycells'])
    phase, G = [], []
    for k in range(X * Y):
        f = lines[i + 1 + k].split('\t')
        p = int(f[at[0]])
        e = [float(f[j].replace(',', '.') if comma else f[j]) * DEG for j in at[1:]]
        phase.append(p)
        G.append(euler_to_quat(*e) if p else euler_to_quat(0, 0, 0))
    return Map(X, Y, phase, G, laue)


def project_saved_as_project(cpr):
    """The record file that saving the project under a new name writes: every
    point's orientation taken back to Euler angles (float32), unindexed points
    at 0, every other byte as it was."""
    _, X, Y, fields, record = project_layout(cpr)
    m = read_project(cpr)
    data = bytearray(open(cpr[:-3] + 'crc', 'rb').read())
    offsets = euler_offsets(fields)
    for i in range(X * Y):
        angles = matrix_to_euler(quat_to_matrix(m.G[i]))
        for at, v in zip(offsets, angles):
            struct.pack_into('<f', data, i * record + at, v)
    return bytes(data)


def read_map(path):
    ext = path[-3:].lower()
    return read_project(path) if ext == 'cpr' else read_ctf(path) if ext == 'ctf' else read_ang(path)


def misorientation_table(m):
    mis_l, mis_t = m.neighbour_misorientations()
    rows = ['index\tphase\tmisL\tmisT\n']
    for i in range(m.X * m.Y):
        rows.append('%d\t%d\t%.17g\t%.17g\n' % (i, m.phase[i], mis_l[i], mis_t[i]))
    return ''.join(rows)


# --- grain detection ---------------------------------------------------------

class Heap:
    """Binary min-heap by dist with the library's sift rules (ties decide paths)."""

    def __init__(self):
        self.items, self.count = [], 0

    @staticmethod
    def before(a, b):
        return a[1] < b[1]

    def push(self, x):
        if self.count == len(self.items):
            self.items.append(None)
        self.items[self.count] = x
        self.count += 1
        self.sift_up(self.count - 1, 0)

    def sift_up(self, i, bound):
        e = self.items[i]
        while i > bound:
            p = (i - 1) // 2
            if not self.before(e, self.items[p]):
                break
            self.items[i] = self.items[p]
            i = p
        self.items[i] = e

    def sift_down(self, i):
        e, start, c = self.items[i], i, 2 * i + 1
        while c < self.count:
            if c + 1 < self.count and not self.before(self.items[c], self.items[c + 1]):
                c += 1
            self.items[i] = self.items[c]
            i, c = c, 2 * c + 1
        self.items[i] = e
        self.sift_up(i, start)

    def pop(self):
        last = self.items[self.count - 1]
        self.count -= 1
        if self.count == 0:
            return last
        root = self.items[0]
        self.items[0] = last
        self.sift_down(0)
        return root


def detect(X, Y, phase, mis_l, mis_t, angle, compl):
    """Returns (boundary callback calls, grain ids)."""
    N = X * Y
    grain = [0] * N
    left, top = [False] * (N + 1), [False] * (N + X)
    node = [2] * N + [0] * (X + 1)
    for y in range(Y + 1):
        node[y * X] = 0
        left[y * X] = True
    for x in range(X):
        node[x] = node[N + x] = 0
        top[x] = top[N + x] = True
    state = {'closed': False, 'seed': 0, 'counter': 0}
    calls = []

    def joins(p, n, kind):
        if grain[n] > 0 or phase[n] != state['seed']:
            return False
        flag, mis = {1: (top[p], mis_t[p]), 2: (left[n], mis_l[n]),
                     3: (top[n], mis_t[n]), 4: (left[p], mis_l[p])}[kind]
        return not flag if state['closed'] else mis < angle

    def fill(sx, sy, at_boundary):
        g = state['counter']
        queue = deque([(sx, sy)])
        grain[sx + sy * X] = g
        while queue:
            x, y = queue.popleft()
            p = x + y * X
            around = []
            if y + 1 <= Y - 1:
                around.append((x, y + 1, 3))
            if y - 1 >= 0:
                around.append((x, y - 1, 1))
            if x + 1 <= X - 1:
                around.append((x + 1, y, 2))
            if x - 1 >= 0:
                around.append((x - 1, y, 4))
            for nx, ny, kind in around:
                n = nx + ny * X
                if grain[n] == 0:
                    if joins(p, n, kind):
                        queue.append((nx, ny))
                        grain[n] = g
                elif grain[n] != g:
                    at_boundary(x, y, nx, ny, kind, g)

    def close_provisional(x1, y1, x2, y2, kind, g):
        i = x1 + y1 * X
        if kind == 1:
            top[i] = True
            node[i] = node[i + 1] = 0
        elif kind == 2:
            left[i + 1] = True
            node[i + 1] = node[i + X + 1] = 0
        elif kind == 3:
            top[i + X] = True
            node[i + X] = node[i + X + 1] = 0
        else:
            left[i] = True
            node[i] = node[i + X] = 0

    if compl < angle:
        for i in range(N):
            if grain[i] == 0:
                state['seed'] = phase[i]
                state['counter'] += 1
                fill(i % X, i // X, close_provisional)
        neighbours = [set() for _ in range(state['counter'] + 1)]
        for i in range(N):
            x, y, g = i % X, i // X, grain[i]
            for h in ([grain[i + 1]] if x < X - 1 else []) + ([grain[i + X]] if y < Y - 1 else []):
                if h != g:
                    neighbours[g].add(h)
                    neighbours[h].add(g)
        open_list = []
        for i in range(N):
            x, y = i % X, i // X
            if phase[i] == 0 and len(neighbours[grain[i]]) == 1:
                if x > 0 and y > 0:
                    node[i] = 2
                if x < X - 1 and y > 0:
                    node[i + 1] = 2
                if x > 0 and y < Y - 1:
                    node[i + X] = 2
                if x < X - 1 and y < Y - 1:
                    node[i + X + 1] = 2
            grain[i] = 0
            if phase[i] != 0:
                if mis_l[i] >= angle and not left[i] and phase[i - 1] == phase[i]:
                    open_list.append((i + X, i, mis_l[i]))
                if mis_t[i] >= angle and not top[i] and phase[i - X] == phase[i]:
                    open_list.append((i + 1, i, mis_t[i]))
        state['counter'] = 0
        open_list.sort(key=lambda ob: -ob[2])  # stable: equal angles keep pixel order
        inv_range = 1.0 / (angle - compl)
        for k, (origin, ident, _) in enumerate(open_list):
            flags = top if origin - ident == 1 else left
            if flags[ident]:
                continue
            flags[ident] = True
            search(X, Y, N, mis_l, mis_t, angle, compl, inv_range, node, left, top,
                   open_list, k, ident, origin)
        state['counter'] = 0
        state['closed'] = True

    for i in range(N):
        if grain[i] == 0 and phase[i] > 0:
            state['seed'] = phase[i]
            state['counter'] += 1
            fill(i % X, i // X, lambda *call: calls.append(call))
    return calls, grain


def search(X, Y, N, mis_l, mis_t, angle, compl, inv_range, node, left, top, open_list, k, A, B):
    nodes = N + X + 1
    cost, count = [1.7e308] * nodes, [1] * nodes
    pred, side = [-1] * nodes, [False] * nodes
    hits, heap = [], Heap()
    cost[A] = cost[B] = 0.0
    pred[A], pred[B] = B, A
    if node[A] == 0:
        hits.append(A)
        side[A] = True
    else:
        heap.push((A, 0.0, True))
    if node[B] == 0:
        hits.append(B)
    else:
        heap.push((B, 0.0, False))
    while heap.count:
        v, d, s = heap.pop()
        if d > cost[v]:
            continue
        moves = []
        if v % X != 0:
            moves.append((v - 1, mis_t[v - 1]))
        if v // X != 0:
            moves.append((v - X, mis_l[v - X]))
        if v % X != X - 1:
            moves.append((v + 1, mis_t[v]))
        if v // X != Y:
            moves.append((v + X, mis_l[v]))
        for u, a in moves:
            if not (a > compl or a == -1):
                continue
            w = 0.0 if (a > angle or a == -1) else 1.0 / (a - compl) - inv_range
            if cost[v] + w < cost[u]:
                cost[u], count[u], pred[u], side[u] = cost[v] + w, count[v] + 1, v, s
                if node[u] == 0:
                    hits.append(u)
                elif node[u] == 2:
                    heap.push((u, cost[u], s))
    best = {True: None, False: None}
    bound = {True: 1.7e308, False: 1.7e308}
    for h in hits:
        mean = cost[h] / count[h]
        if mean < bound[side[h]]:
            bound[side[h]], best[side[h]] = mean, h

    def close(v, p):
        if p == v - 1:
            top[v - 1] = True
        elif p == v + 1:
            top[v] = True
        elif p == v - X:
            left[v - X] = True
        else:
            left[v] = True

    if best[True] is not None and best[False] is not None:
        for start, stop in ((best[True], B), (best[False], A)):
            v = start
            while v != stop:
                node[v] = 0
                close(v, pred[v])
                v = pred[v]
        return
    for origin, ident, _ in open_list[k + 1:]:
        if pred[ident] == -1 or pred[origin] == -1:
            continue
        if (best[True] is None and side[ident] and side[origin]) or \
                (best[False] is None and not side[ident] and not side[origin]):
            (left if origin - ident == X else top)[ident] = True

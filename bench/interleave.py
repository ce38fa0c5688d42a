#!/usr/bin/env python3
"""Times whole commands interleaved: each command once per round, so that a
shared, noisy machine weighs on all of them alike; prints median and best
wall time of each and the load average.

  bench/interleave.py ROUNDS 'wc -w m.ang' 'tavrel-cli info --threads 2 m.ang' ...
"""
import os
import statistics
import subprocess
import sys
import time


def main():
    rounds = int(sys.argv[1])
    commands = sys.argv[2:]
    times = {c: [] for c in commands}
    for _ in range(rounds):
        for c in commands:
            start = time.perf_counter()
            subprocess.run(c, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[c].append(time.perf_counter() - start)
    first = statistics.median(times[commands[0]])
    for c in commands:
        median = statistics.median(times[c])
        print(f"{median * 1000:8.1f} ms median {min(times[c]) * 1000:8.1f} best "
              f"{median / first:5.2f}x  {c}")
    print("load average", " ".join(f"{x:.2f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()

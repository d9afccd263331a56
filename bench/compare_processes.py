#!/usr/bin/env python3
"""Times whole processes side by side, interleaved run by run, and prints the median and
minimum wall time and CPU time (user + system) of each.

Usage: compare_processes.py RUNS 'NAME=command line' 'NAME=command line' ...
Each command runs through /bin/sh with standard output to /dev/null.
"""
import os
import resource
import statistics
import subprocess
import sys
import time


def run_once(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["/bin/sh", "-c", "exec " + command], stdout=subprocess.DEVNULL,
                   check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    runs = int(sys.argv[1])
    commands = [arg.split("=", 1) for arg in sys.argv[2:]]
    results = {name: ([], []) for name, _ in commands}
    for _, command in commands:  # warm the page cache
        run_once(command)
    for _ in range(runs):
        for name, command in commands:
            wall, cpu = run_once(command)
            results[name][0].append(wall)
            results[name][1].append(cpu)
    print(f"{'':24} {'wall median':>12} {'wall min':>10} {'cpu median':>11} {'cpu min':>9}")
    for name, (walls, cpus) in results.items():
        print(f"{name:24} {statistics.median(walls) * 1e3:10.2f}ms {min(walls) * 1e3:8.2f}ms"
              f" {statistics.median(cpus) * 1e3:9.2f}ms {min(cpus) * 1e3:7.2f}ms")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times whole processes side by side, interleaved run by run (each round starting one
command further on), and prints the median and minimum wall time and CPU time (user +
system) of each, and its median peak RSS.

Usage:
  compare_processes.py RUNS 'NAME=command line' 'NAME=command line' ...
  compare_processes.py --reply RECORDS [--build DIR] [--runs N] ['NAME=command line' ...]

Each command runs through /bin/sh (exec'd, so the figures are the command's own) under GNU
time (/usr/bin/time, Debian package time), with standard output to /dev/null. GNU time
gives the peak RSS, but CPU time only in steps of 10 ms and its own start-up in every
figure; --direct runs each command straight from this script instead, for CPU and wall
time to the microsecond without peak RSS (a child of the script would count the script's
own memory in it). Use --direct for short runs such as the 30-record reply or -author.

--reply serves a made-up reply of RECORDS records (bench/make_rate_reply) from the loopback
TLS server (tests/support/tls_test_server.py) and runs the release build of kelvara with
test settings (kelvara_loopback of the bench build, DIR: default build/bench) against it,
as NAME "kelvara", and the floor (bench/rate_table_floor.c: plain C printing the same table
from the reply in a file) as NAME "floor"; further commands (an older build of
kelvara_loopback, say) run interleaved with them against the same server. It prints the
body's size, the peak RSS of each against it, and each one's median CPU time against the
floor's.
"""
import argparse
import json
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_direct(command):
    """Runs the command once as a child of this script: (wall seconds, CPU seconds, None)."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(["/bin/sh", "-c", "exec " + command],
                                stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        message = err.read().decode(errors="replace")
        if proc.returncode != 0 or message:
            raise SystemExit(f"{command!r} exited with {proc.returncode}: {message}")
    return wall, usage.ru_utime + usage.ru_stime, None


def run_once(command):
    """Runs the command once: (wall seconds, CPU seconds, peak RSS bytes). A run that fails
    or writes to standard error (kelvara logs a failed fetch there) ends the comparison.

    GNU time starts the command and reports its rusage: a child forked straight from this
    script would count the script's own memory in its peak RSS."""
    with tempfile.NamedTemporaryFile() as report, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.run(
            ["/usr/bin/time", "-f", "%U %S %M", "-o", report.name,
             "/bin/sh", "-c", "exec " + command],
            stdout=subprocess.DEVNULL, stderr=err, check=False)
        wall = time.perf_counter() - start
        err.seek(0)
        message = err.read().decode(errors="replace")
        if proc.returncode != 0 or message:
            raise SystemExit(f"{command!r} exited with {proc.returncode}: {message}")
        user, system, rss_kib = report.read().decode().split()[-3:]
    return wall, float(user) + float(system), int(rss_kib) * 1024


def start_server(loopback, body_path, workdir):
    with open(body_path, encoding="utf-8") as f:
        body = f.read()
    scenario = os.path.join(workdir, "scenario.json")
    with open(scenario, "w", encoding="utf-8") as f:
        json.dump({"default": {"body": body}}, f, ensure_ascii=False)
    del body
    pki = loopback["pki"]
    server = subprocess.Popen(
        [sys.executable, loopback["server"], "--cert", os.path.join(pki, "server.pem"),
         "--key", os.path.join(pki, "server.key"), "--scenario", scenario,
         "--port", str(loopback["port"]), "--lifetime", "3600"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    # "PORT <n>" comes once it accepts connections; loading a big body takes a while.
    ready, _, _ = select.select([server.stdout], [], [], 120)
    line = server.stdout.readline() if ready else ""
    if not line.startswith("PORT"):
        stop_server(server)
        raise SystemExit("the TLS test server did not start: " + server.stderr.read())
    return server


def stop_server(server):
    try:
        os.killpg(server.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    server.wait(timeout=10)


def compare(runs, commands, body_size=None, run=run_once):
    results = {name: ([], [], []) for name, _ in commands}
    for _, command in commands:  # warm the page cache
        run(command)
    for n in range(runs):
        # Each round starts one command further on, so that every command runs
        # first, and after each of the others, as often: on a virtual machine a
        # run's page faults cost more or less with what ran just before it.
        for name, command in commands[n % len(commands):] + commands[:n % len(commands)]:
            for series, value in zip(results[name], run(command)):
                series.append(value)
    floor = results.get("floor")
    floor_cpu = statistics.median(floor[1]) if floor else None
    print(f"{'':24} {'wall median':>12} {'wall min':>10} {'cpu median':>11} {'cpu min':>9}"
          f" {'peak RSS':>10}" + (f" {'RSS/body':>9}" if body_size else "")
          + (f" {'cpu/floor':>9}" if floor_cpu else ""))
    for name, (walls, cpus, rsss) in results.items():
        line = (f"{name:24} {statistics.median(walls) * 1e3:10.2f}ms {min(walls) * 1e3:8.2f}ms"
                f" {statistics.median(cpus) * 1e3:9.2f}ms {min(cpus) * 1e3:7.2f}ms")
        if rsss[0] is None:
            line += f" {'-':>10}"
        else:
            rss = statistics.median(rsss)
            line += f" {rss / 2**20:7.1f}MiB"
            if body_size:
                line += f" {rss / body_size:9.2f}"
        if floor_cpu:
            line += f" {statistics.median(cpus) / floor_cpu:9.2f}"
        print(line)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reply", type=int, metavar="RECORDS")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--direct", action="store_true",
                        help="no GNU time: CPU to the microsecond, no peak RSS")
    parser.add_argument("args", nargs="*")
    opts = parser.parse_args()
    if opts.reply is None:
        if not opts.args:
            parser.error("give RUNS and commands, or --reply")
        compare(int(opts.args[0]), [arg.split("=", 1) for arg in opts.args[1:]],
                run=run_direct if opts.direct else run_once)
        return
    with open(os.path.join(opts.build, "bench", "loopback.json"), encoding="utf-8") as f:
        loopback = json.load(f)
    with tempfile.TemporaryDirectory() as workdir:
        body_path = os.path.join(workdir, "reply.json")
        commands = [["kelvara", loopback["kelvara"]],
                    ["floor", loopback["floor"] + " " + body_path]]
        commands += [arg.split("=", 1) for arg in opts.args]
        with open(body_path, "wb") as f:
            subprocess.run([loopback["make_reply"], str(opts.reply)], stdout=f, check=True)
        body_size = os.path.getsize(body_path)
        print(f"reply of {opts.reply} records: body of {body_size} bytes "
              f"({body_size / 2**20:.1f} MiB); {opts.runs} runs each, interleaved")
        server = start_server(loopback, body_path, workdir)
        try:
            compare(opts.runs, commands, body_size,
                    run=run_direct if opts.direct else run_once)
        finally:
            stop_server(server)


if __name__ == "__main__":
    main()

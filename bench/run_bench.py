#!/usr/bin/env python3
"""Times framelabels against a shell loop with awk and rm and a plain Python script.

run_bench.py [--tool build/framelabels] [--reps 5] [--work /tmp/framelabels-bench] [--only NAME]

Every timed run gets a fresh copy of the generated frames. Prints a Markdown table: median wall
time, frames per second, system calls per frame (strace -f -c, a run of its own) and peak resident
memory, and checks that the three leave byte-identical directories.
"""
import argparse
import hashlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIME_LIMIT = 600.0

WORKLOADS = [
    ("2000 frames x 100 lines", ["2000", "100"], 2000),
    ("9999 frames x 10 lines", ["9999", "10"], 9999),
    ("200 frames x 5000 lines", ["200", "5000"], 200),
    ("1 frame, one 1 GiB line", ["--huge-line", str(1 << 30)], 1),
]


def peers(tool):
    return [
        ("framelabels", [tool]),
        ("shell loop + awk + rm", ["bash", os.path.join(HERE, "peer_awk.sh")]),
        ("Python, buffered", [sys.executable, os.path.join(HERE, "peer_python.py")]),
    ]


def run_once(command, directory, strace_to=None):
    """Wall seconds, peak RSS in KiB (the program and its children), and whether it finished."""
    if strace_to:
        command = ["strace", "-f", "-c", "-o", strace_to] + command
    # GNU time forks from a small process, so the peak is the program's, not a copy of ours.
    rss_file = os.path.join(os.path.dirname(directory), "rss.txt")
    command = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + command
    started = time.perf_counter()
    # A session of its own, so that stopping a peer stops its children too.
    process = subprocess.Popen(command, cwd=directory, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    timer = threading.Timer(TIME_LIMIT, lambda: os.killpg(process.pid, signal.SIGKILL))
    timer.start()
    process.stdin.write(b"\n")
    process.stdin.close()
    _, status, _ = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(status)
    finished = process.returncode == 0
    if not finished:
        return wall, 0, False
    with open(rss_file) as rss:
        peak = int(rss.read().split()[-1])
    return wall, peak, finished


def system_calls(report_path):
    with open(report_path) as report:
        for line in report:
            if line.rstrip().endswith("total"):
                return int(line.split()[3])
    return 0


def digest(directory):
    hasher = hashlib.sha256()
    for name in sorted(os.listdir(directory)):
        hasher.update(name.encode() + b"\0")
        with open(os.path.join(directory, name), "rb") as content:
            while chunk := content.read(1 << 20):
                hasher.update(chunk)
    return hasher.hexdigest()


def fresh_copy(template, target):
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(template, target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "framelabels"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--work", default="/tmp/framelabels-bench")
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    os.makedirs(args.work, exist_ok=True)

    print("| workload | program | median wall | frames/s | system calls/frame | peak RSS | same files |")
    print("|---|---|---:|---:|---:|---:|---|")
    ratios = []
    for name, generator_args, frames in WORKLOADS:
        if args.only and args.only not in name:
            continue
        template = os.path.join(args.work, "template")
        shutil.rmtree(template, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), template] + generator_args,
                       check=True)
        reps = args.reps if frames > 1 else max(1, min(args.reps, 3))
        reference = None
        medians = {}
        for program, command in peers(tool):
            walls, peak, stopped, last_wall = [], 0, False, 0.0
            run_dir = os.path.join(args.work, "run")
            for rep in range(reps):
                fresh_copy(template, run_dir)
                wall, rss, finished = run_once(command, run_dir)
                if not finished:
                    stopped, last_wall = True, wall
                    break
                walls.append(wall)
                peak = max(peak, rss)
                if rep == 0:
                    same = digest(run_dir)
                    if reference is None:
                        reference = same
            if stopped:
                end = (f"stopped after {TIME_LIMIT:.0f} s" if last_wall >= TIME_LIMIT
                       else "failed")
                print(f"| {name} | {program} | {end} | | | | |", flush=True)
                continue
            fresh_copy(template, run_dir)
            report = os.path.join(args.work, "strace.txt")
            run_once(command, run_dir, strace_to=report)
            calls = system_calls(report) / frames
            median = statistics.median(walls)
            medians[program] = median
            rate = frames / median
            rate_text = f"{rate:,.0f}" if rate >= 100 else f"{rate:.2f}"
            print(f"| {name} | {program} | {median:.3f} s | {rate_text} | {calls:,.1f} "
                  f"| {peak / 1024:,.1f} MiB | {'yes' if same == reference else 'NO'} |", flush=True)
        base = medians.get("framelabels")
        if base:
            for program, median in medians.items():
                if program != "framelabels":
                    ratios.append(f"{name}: {program} takes {median / base:.1f}x the time of framelabels")
        shutil.rmtree(template, ignore_errors=True)
        shutil.rmtree(os.path.join(args.work, "run"), ignore_errors=True)
    print()
    for ratio in ratios:
        print("- " + ratio)


if __name__ == "__main__":
    main()

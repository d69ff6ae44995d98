#!/usr/bin/env python3
"""Times framelabels against a shell loop with awk and rm, a plain Python script, and the least
work the record rules allow (floor.c, built here with cc -O2, with what the promises need).

run_bench.py [--tool build/framelabels] [--reps 5] [--work /tmp/framelabels-bench] [--only NAME]
             [--floor-only] [--windows build-windows/framelabels.exe]

Every timed run gets a fresh copy of the generated frames. Prints a Markdown table: median wall
time, frames per second, system calls per frame (strace -f -c, a run of its own) and peak resident
memory, and checks that all leave byte-identical directories. Then framelabels against the
floor, built with -DSYNC -DRECORD (the sync and the record the promises need), and beside it the
floor with -DSYNC alone, which shows what the record costs: their standard output and directories
compared byte for byte, the ratio of median wall times from runs taken in turn, and user-space instructions per frame from callgrind (a run
on N frames less a run on none, divided by N), the top functions of each. With --windows, only
the Linux tool against the Windows exe under wine on 2000 frames of 100 lines, in turn: a sanity
check of the Windows build, since wine is not Windows.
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

FLOOR_SOURCE = os.path.join(HERE, "floor.c")
# Small enough for callgrind, large enough that start-up is left out by the difference.
INSTRUCTION_WORKLOADS = [("20 frames x 100 lines", 20, 100), ("200 frames x 10 lines", 200, 10)]

WORKLOADS = [
    ("2000 frames x 100 lines", ["2000", "100"], 2000),
    ("9999 frames x 10 lines", ["9999", "10"], 9999),
    ("200 frames x 5000 lines", ["200", "5000"], 200),
    ("1 frame, one 256 MiB line", ["--huge-line", str(1 << 28)], 1),
    ("1 frame, one 1 GiB line", ["--huge-line", str(1 << 30)], 1),
]


def peers(tool):
    return [
        ("framelabels", [tool]),
        ("shell loop + awk + rm", ["bash", os.path.join(HERE, "peer_awk.sh")]),
        ("Python, buffered", [sys.executable, os.path.join(HERE, "peer_python.py")]),
        ("Python, line by line, buffered",
         [sys.executable, os.path.join(HERE, "peer_python_lines.py")]),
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


def build_floor(work, flags, name):
    binary = os.path.join(work, name)
    subprocess.run(["cc", "-O2"] + flags + ["-o", binary, FLOOR_SOURCE], check=True)
    return binary


def run_plain(command, directory):
    """Wall seconds and standard output of one run with a line on standard input."""
    started = time.perf_counter()
    done = subprocess.run(command, cwd=directory, input=b"\n", stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started, done.stdout


def versus_floor(tool, floor, floor_sync, work, reps, only):
    """framelabels against the floor: same bytes, wall-time ratio from runs in turn; the floor
    without the record beside them."""
    print("\n| workload | framelabels | floor (sync, record) | framelabels / floor | "
          "floor (sync only) | same output and files |")
    print("|---|---:|---:|---:|---:|---|")
    template = os.path.join(work, "template")
    run_dir = os.path.join(work, "run")
    programs = (("framelabels", [tool]), ("floor", [floor]), ("floor, sync only", [floor_sync]))
    for name, generator_args, frames in WORKLOADS:
        if only and only not in name:
            continue
        shutil.rmtree(template, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), template] + generator_args,
                       check=True)
        walls = {program: [] for program, _ in programs}
        outputs, digests = {}, {}
        count = reps if frames > 1 else max(1, min(reps, 3))
        for _ in range(count):
            for program, command in programs:
                fresh_copy(template, run_dir)
                wall, out = run_plain(command, run_dir)
                walls[program].append(wall)
                outputs[program] = out
                digests[program] = digest(run_dir)
        same = len(set(outputs.values())) == 1 and len(set(digests.values())) == 1
        ours, least = statistics.median(walls["framelabels"]), statistics.median(walls["floor"])
        sync_only = statistics.median(walls["floor, sync only"])
        print(f"| {name} | {ours:.3f} s | {least:.3f} s | {ours / least:.2f}x | {sync_only:.3f} s | "
              f"{'yes' if same else 'NO'} |", flush=True)
        shutil.rmtree(template, ignore_errors=True)
        shutil.rmtree(run_dir, ignore_errors=True)


def versus_windows(tool, exe, work, reps):
    """The Linux tool against the Windows exe under wine, with a wineserver kept for the runs."""
    runner = os.path.join(HERE, "..", "cmake", "run-under-wine.sh")
    environment = dict(os.environ, TMPDIR=os.path.join(work, "wine"))
    os.makedirs(environment["TMPDIR"], exist_ok=True)
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL, "env": environment}
    subprocess.run([runner, "--server", "-p"], **quiet)
    # The first program starts wine's services; they must not hold a timed run's pipes.
    subprocess.run([runner, exe], input=b"\r\n", stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=environment, cwd=work)
    name, generator_args, frames = WORKLOADS[0]
    template = os.path.join(work, "template")
    run_dir = os.path.join(work, "run")
    shutil.rmtree(template, ignore_errors=True)
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), template] + generator_args,
                   check=True)
    programs = (("Linux build", [tool]), ("Windows exe under wine", [runner, exe]))
    walls = {program: [] for program, _ in programs}
    outputs, digests = {}, {}
    try:
        for _ in range(reps):
            for program, command in programs:
                fresh_copy(template, run_dir)
                started = time.perf_counter()
                done = subprocess.run(command, cwd=run_dir, input=b"\r\n", stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, env=environment, check=True)
                walls[program].append(time.perf_counter() - started)
                outputs[program] = done.stdout
                digests[program] = digest(run_dir)
    finally:
        subprocess.run([runner, "--server", "-k"], **quiet)
    same = len(set(outputs.values())) == 1 and len(set(digests.values())) == 1
    print(f"\n| {name} | median wall | frames/s | same output and files |")
    print("|---|---:|---:|---|")
    for program, _ in programs:
        median = statistics.median(walls[program])
        print(f"| {program} | {median:.3f} s | {frames / median:,.0f} | {'yes' if same else 'NO'} |")
    shutil.rmtree(template, ignore_errors=True)
    shutil.rmtree(run_dir, ignore_errors=True)


def callgrind_instructions(command, directory, out_file):
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}"] + command,
                   cwd=directory, input=b"\n", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    with open(out_file) as profile:
        for line in profile:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    return 0


def top_functions(full, empty, frames, count=5):
    """The functions with the most instructions per frame: full run less empty run."""
    def per_function(path):
        listing = subprocess.run(["callgrind_annotate", "--auto=no", "--threshold=100", path],
                                 capture_output=True, text=True, check=True).stdout
        costs = {}
        for line in listing.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0].replace(",", "").isdigit() and "PROGRAM TOTALS" not in line:
                function = parts[2].split(":", 1)[-1].split(" [")[0]
                costs[function] = costs.get(function, 0) + int(parts[0].replace(",", ""))
        return costs
    with_frames, without = per_function(full), per_function(empty)
    rows = sorted(((with_frames[f] - without.get(f, 0)) / frames, f) for f in with_frames)
    return list(reversed(rows))[:count]


def instructions_per_frame(tool, floor, work):
    if shutil.which("valgrind") is None:
        print("\nvalgrind is not installed: no instruction counts")
        return
    print("\n| workload | framelabels instructions/frame | floor instructions/frame | ratio |")
    print("|---|---:|---:|---:|")
    tops = []
    empty_dir = os.path.join(work, "empty")
    for name, frames, lines in INSTRUCTION_WORKLOADS:
        template = os.path.join(work, "template")
        shutil.rmtree(template, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), template, str(frames),
                        str(lines)], check=True)
        per_frame = {}
        for program, command in (("framelabels", [tool]), ("floor", [floor])):
            run_dir = os.path.join(work, "run")
            fresh_copy(template, run_dir)
            full_out = os.path.join(work, f"{program}.full.callgrind")
            empty_out = os.path.join(work, f"{program}.empty.callgrind")
            full = callgrind_instructions(command, run_dir, full_out)
            shutil.rmtree(empty_dir, ignore_errors=True)
            os.makedirs(empty_dir)
            empty = callgrind_instructions(command, empty_dir, empty_out)
            per_frame[program] = (full - empty) / frames
            tops.append((name, program, top_functions(full_out, empty_out, frames)))
        print(f"| {name} | {per_frame['framelabels']:,.0f} | {per_frame['floor']:,.0f} | "
              f"{per_frame['framelabels'] / per_frame['floor']:.2f}x |", flush=True)
    for name, program, rows in tops:
        print(f"\n{program}, {name}, instructions per frame by function:")
        for cost, function in rows:
            print(f"- {cost:,.0f} {function}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "framelabels"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--work", default="/tmp/framelabels-bench")
    parser.add_argument("--only", default="")
    parser.add_argument("--floor-only", action="store_true",
                        help="only framelabels against the floor")
    parser.add_argument("--windows", default="",
                        help="only the Linux tool against this Windows exe under wine")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    os.makedirs(args.work, exist_ok=True)
    if args.windows:
        versus_windows(tool, os.path.abspath(args.windows), args.work, args.reps)
        return
    floor = build_floor(args.work, ["-DSYNC", "-DRECORD"], "floor")
    floor_sync = build_floor(args.work, ["-DSYNC"], "floor-sync")
    if args.floor_only:
        versus_floor(tool, floor, floor_sync, args.work, args.reps, args.only)
        instructions_per_frame(tool, floor, args.work)
        return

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
    versus_floor(tool, floor, floor_sync, args.work, args.reps, args.only)
    instructions_per_frame(tool, floor, args.work)


if __name__ == "__main__":
    main()

# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""bench/report.py WORK ROUNDS RUNS FLOOR DYNAMIC STATIC USERS_RUNS

Prints bench/run's results as Markdown: the median time of each command over
the hyperfine rounds in WORK (round*.json), the instructions callgrind
counted for the floor and for the dynamic and static builds, and the median
time of each of cryptline-users' commands beside its floor
(WORK/users.json, from bench/users.py)."""

import glob
import json
import os
import platform
import statistics
import sys


def users_table(work, rounds, runs):
    """cryptline-users' commands, each beside the floor of its size: the
    copy's for a change, the read's for check."""
    with open(os.path.join(work, "users.json"), encoding="utf-8") as f:
        medians = {label: statistics.median(times) for label, times in json.load(f).items()}
    print()
    print("cryptline-users, each run with `--stdin`, on a user file whose last line is the")
    print("user's, beside the floor of its work: a change's, the file copied into a new one")
    print("beside it, synced and renamed into place (`bench/replace.c`), in one process;")
    print("a check's, the file read (`replace --read`).  The command itself also reads")
    print("the file a second time, under the lock, and syncs the folder.")
    print(f"Command: `USERS_RUNS={runs}` ({int(rounds) * int(runs)} runs of each command).")
    print()
    print("| command | median | floor | ratio to the floor |")
    print("| --- | ---: | ---: | ---: |")
    for label, median in medians.items():
        if label.startswith("floor: "):
            continue
        size = label.split(", ", 1)[1]
        kind = "read" if " check, " in label else "copy, sync, rename"
        floor = medians[f"floor: {kind}, {size}"]
        print(f"| {label} | {median * 1e6:.0f} µs | {floor * 1e6:.0f} µs ({kind}) | "
              f"{median / floor:.2f} |")


def main(work, rounds, runs, floor_ir, dyn_ir, static_ir, users_runs):
    times = {}
    for path in sorted(glob.glob(os.path.join(work, "round*.json"))):
        with open(path, encoding="utf-8") as f:
            for result in json.load(f)["results"]:
                times.setdefault(result["command"], []).extend(result["times"])
    # Round 1 ran the commands in the order they are listed.
    medians = {name: statistics.median(t) for name, t in times.items()}
    floor = medians["exec floor (empty C program)"]
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        cpu = next((line.split(":", 1)[1].strip() for line in f
                    if line.startswith("model name")), platform.machine())
    print(f"Machine: {cpu}, {os.cpu_count()} cores, Linux {platform.release()}.")
    print(f"Command: `ROUNDS={rounds} RUNS={runs} bench/run`"
          f" ({int(rounds) * int(runs)} runs of each command).")
    print()
    print("| command | median | ratio to the floor |")
    print("| --- | ---: | ---: |")
    for name, median in medians.items():
        print(f"| {name} | {median * 1e6:.0f} µs | {median / floor:.2f} |")
    print()
    print("Instructions executed, whole process, from `valgrind --tool=callgrind`:")
    print()
    print("| program | instructions | ratio to the floor |")
    print("| --- | ---: | ---: |")
    for name, count in (("exec floor", floor_ir), ("cryptline", dyn_ir),
                        ("cryptline, static", static_ir)):
        print(f"| {name} | {int(count):,} | {int(count) / int(floor_ir):.2f} |")
    users_table(work, rounds, users_runs)


if __name__ == "__main__":
    main(*sys.argv[1:])

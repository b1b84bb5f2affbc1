# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""bench/report.py WORK ROUNDS RUNS FLOOR DYNAMIC STATIC

Prints bench/run's results as Markdown: the median time of each command over
the hyperfine rounds in WORK (round*.json), and the instructions callgrind
counted for the floor and for the dynamic and static builds."""

import glob
import json
import os
import platform
import statistics
import sys


def main(work, rounds, runs, floor_ir, dyn_ir, static_ir):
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


if __name__ == "__main__":
    main(*sys.argv[1:])

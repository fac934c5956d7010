#!/usr/bin/env python3
"""Synthesis confirms the schedule: every design of examples/designs is taken
through the flow (--pipeline-flow) at several clock periods, exported, and
synthesized under the gate model of the delay table (synth.py). For each
schedule the longest synthesized register-to-register path must fit the
clock period (the schedule never lies), and the scheduler's predicted delay
of its slowest stage must be within FACTOR of that path (the model is not
wildly pessimistic); predictions beyond GOAL times the path are listed.
The designs with multiplications of variable operands are scheduled again
with an operator library that makes the multiplier a pipelined unit: the
registers of its latency regions must sit where the delay model puts them,
so that each segment between them fits the period as well. Prints the table
of the README.

    scripts/check-timing.py --tools build/bin [--markdown]
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DESIGNS = ["crc32-byte", "crc32-word", "bit-reverse", "xorshift32", "isqrt",
           "fir4", "dot2"]
# Scheduled again with a 4-cycle multiplier (1.1 ns in front of its first
# register) from this operator library.
PIPELINED_MULTIPLIER = os.path.join(ROOT, "scripts", "timing",
                                    "pipelined-multiplier.json")
MULTIPLIER_DESIGNS = ["dot2"]
# What the export writes in a module whose latency registers follow logic
# longer than the period.
RETIME_NOTE = "synthesis is meant to retime them"
# In gate levels: twice a 32-bit add (11 levels), and around it.
PERIODS = [11, 22, 44]
GATE_NS = 0.1
FACTOR = 4.0
GOAL = 1.25


def run(design, levels, tools, workdir, library):
    """Schedules, reports, exports and synthesizes one design at one period;
    returns its row."""
    source = os.path.join(ROOT, "examples", "designs", design + ".mlir")
    period = round(levels * GATE_NS, 3)
    base = os.path.join(workdir, f"{design}-{levels}" +
                        ("-" + os.path.basename(library) if library else ""))
    flow = subprocess.run(
        [os.path.join(tools, "pipeline-opt"),
         f"--pipeline-flow=clock-period={period}" +
         (f" op-library={library}" if library else ""),
         f"--pipeline-stage-report=json=true output={base}.json", source,
         "-o", base + ".mlir"], capture_output=True, text=True)
    row = {"design": design + (" (pipelined multiplier)"
                               if library == PIPELINED_MULTIPLIER else ""),
           "period": period, "levels": levels}
    if flow.returncode != 0:
        row["error"] = flow.stderr.splitlines()[0] if flow.stderr else "failed"
        return row
    with open(base + ".json") as f:
        report = json.load(f)["pipelines"][0]
    stages = [s for s in report["stages"] if s.get("index") is not None]
    row["stages"] = len(stages)
    row["bits"] = (report["totals"]["registerBits"] +
                   report["totals"]["latencyRegisterBits"])
    row["predicted"] = max(s["delayPs"] for s in stages) / 1000 / GATE_NS
    verilog = synth.export(tools, base + ".mlir")
    with open(verilog) as f:
        row["retimed"] = RETIME_NOTE in f.read()
    row["synthesized"] = max(synth.depths(verilog, workdir).values())
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tools", default="build/bin")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--op-library",
                        help="schedule with this operator library")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as workdir, \
            concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        rows = list(pool.map(lambda job: run(*job[:2], options.tools,
                                             workdir, job[2]),
                             [(d, p, options.op_library) for d in DESIGNS
                              for p in PERIODS] +
                             [(d, p, PIPELINED_MULTIPLIER)
                              for d in MULTIPLIER_DESIGNS for p in PERIODS]))
    failures, beyond_goal = [], []
    if options.markdown:
        print("| design | period (ns / levels) | stages | register bits | "
              "predicted | synthesized | predicted / synthesized |")
        print("|---|---|---|---|---|---|---|")
    for row in rows:
        name = f"{row['design']} at {row['period']} ns"
        if "error" in row:
            print(f"{name}: {row['error']}" if not options.markdown else
                  f"| {row['design']} | {row['period']} / {row['levels']} | "
                  f"not schedulable | | | | |")
            continue
        ratio = (row["predicted"] / row["synthesized"] if row["synthesized"]
                 else 1.0 if row["predicted"] == 0 else float("inf"))
        if row["synthesized"] > row["levels"]:
            failures.append(f"{name}: a synthesized path of "
                            f"{row['synthesized']} levels is longer than the "
                            f"period of {row['levels']}" +
                            (" (its latency registers are left to retiming)"
                             if row["retimed"] else ""))
        if ratio > GOAL:
            beyond_goal.append(f"{name} ({ratio:.2f})")
        if ratio > FACTOR:
            failures.append(f"{name}: predicted {row['predicted']:g} levels, "
                            f"{ratio:.2f} times the synthesized "
                            f"{row['synthesized']}")
        if options.markdown:
            print(f"| {row['design']} | {row['period']} / {row['levels']} | "
                  f"{row['stages']} | {row['bits']} | {row['predicted']:g} | "
                  f"{row['synthesized']} | {ratio:.2f} |")
        else:
            print(f"{name}: {row['stages']} stages, {row['bits']} register "
                  f"bits, predicted {row['predicted']:g} levels, synthesized "
                  f"{row['synthesized']}")
    if beyond_goal:
        print(f"check-timing: predicted more than {GOAL} times the "
              f"synthesized path: {', '.join(beyond_goal)}", file=sys.stderr)
    for failure in failures:
        print("check-timing: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Synthesis confirms the schedule: every design of examples/designs is taken
through the flow (--pipeline-flow) at several clock periods, exported, and
synthesized under the gate model of the delay table (synth.py). For every
stage the longest synthesized register-to-register path must fit the clock
period (the schedule never lies), and the scheduler's predicted delay of
the stage must be at least that path (the model never under-predicts) and
within FACTOR of it (the model is not needlessly pessimistic); stages
predicted beyond GOAL times their path are listed. Prints the table of the
README.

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
           "fir4"]
# In gate levels: twice a 32-bit add (11 levels), and around it.
PERIODS = [11, 22, 44]
GATE_NS = 0.1
FACTOR = 2.5
GOAL = 1.25


def run(design, levels, tools, workdir, library):
    """Schedules, reports, exports and synthesizes one design at one period;
    returns its row."""
    source = os.path.join(ROOT, "examples", "designs", design + ".mlir")
    period = round(levels * GATE_NS, 3)
    base = os.path.join(workdir, f"{design}-{levels}")
    flow = subprocess.run(
        [os.path.join(tools, "pipeline-opt"),
         f"--pipeline-flow=clock-period={period}" +
         (f" op-library={library}" if library else ""),
         f"--pipeline-stage-report=json=true output={base}.json", source,
         "-o", base + ".mlir"], capture_output=True, text=True)
    row = {"design": design, "period": period, "levels": levels}
    if flow.returncode != 0:
        row["error"] = flow.stderr.splitlines()[0] if flow.stderr else "failed"
        return row
    with open(base + ".json") as f:
        report = json.load(f)["pipelines"][0]
    stages = [s for s in report["stages"] if s.get("index") is not None]
    row["stages"] = len(stages)
    row["bits"] = report["totals"]["registerBits"]
    row["predicted"] = [round(s["delayPs"] / 1000 / GATE_NS, 3)
                        for s in stages]
    row["synthesized"] = synth.stage_depths(
        synth.export(tools, base + ".mlir"), workdir, len(stages))
    return row


def ratio(predicted, synthesized):
    """Predicted over synthesized depth of one stage (1 when both are 0)."""
    if synthesized:
        return predicted / synthesized
    return 1.0 if predicted == 0 else float("inf")


def check(row):
    """Returns the failures of one row and the worst ratio of its stages."""
    name = f"{row['design']} at {row['period']} ns"
    failures = []
    worst = 0.0
    for stage, (predicted, synthesized) in enumerate(
            zip(row["predicted"], row["synthesized"])):
        where = f"{name}, stage {stage}"
        if synthesized > row["levels"]:
            failures.append(f"{where}: a synthesized path of {synthesized} "
                            f"levels is longer than the period of "
                            f"{row['levels']}")
        if predicted < synthesized:
            failures.append(f"{where}: predicted {predicted:g} levels, less "
                            f"than the synthesized {synthesized}")
        worst = max(worst, ratio(predicted, synthesized))
        if ratio(predicted, synthesized) > FACTOR:
            failures.append(f"{where}: predicted {predicted:g} levels, "
                            f"{ratio(predicted, synthesized):.2f} times the "
                            f"synthesized {synthesized}")
    return failures, worst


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
        rows = list(pool.map(lambda job: run(*job, options.tools, workdir,
                                             options.op_library),
                             [(d, p) for d in DESIGNS for p in PERIODS]))
    failures, beyond_goal = [], []
    if options.markdown:
        print("| design | period (ns / levels) | stages | register bits | "
              "predicted / synthesized levels, per stage | worst ratio |")
        print("|---|---|---|---|---|---|")
    for row in rows:
        name = f"{row['design']} at {row['period']} ns"
        if "error" in row:
            print(f"{name}: {row['error']}" if not options.markdown else
                  f"| {row['design']} | {row['period']} / {row['levels']} | "
                  f"not schedulable | | | |")
            continue
        row_failures, worst = check(row)
        failures += row_failures
        if worst > GOAL:
            beyond_goal.append(f"{name} ({worst:.2f})")
        stages = ", ".join(f"{p:g}/{s}" for p, s in
                           zip(row["predicted"], row["synthesized"]))
        if options.markdown:
            print(f"| {row['design']} | {row['period']} / {row['levels']} | "
                  f"{len(row['predicted'])} | {row['bits']} | {stages} | "
                  f"{worst:.2f} |")
        else:
            print(f"{name}: {len(row['predicted'])} stages, {row['bits']} "
                  f"register bits, predicted/synthesized levels per stage "
                  f"{stages}")
    if beyond_goal:
        print(f"check-timing: predicted more than {GOAL} times the "
              f"synthesized path: {', '.join(beyond_goal)}", file=sys.stderr)
    for failure in failures:
        print("check-timing: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Synthesis confirms the schedule: every design of examples/designs is taken
through the flow (--pipeline-flow) at several clock periods, exported, and
synthesized under the gate model of the delay table (synth.py). For every
stage the longest synthesized register-to-register path must fit the clock
period (the schedule never lies), and the scheduler's predicted delay of
the stage must be at least its path into the registers' data (the model
never under-predicts; the valid bits and enables are not modelled, and an
operator library's delays are taken as given) and within FACTOR of it (the
model is not needlessly pessimistic); stages predicted beyond GOAL times
their path, and more than ALLOWANCE levels beyond it, are listed.
Random sums of terms (additions, subtractions, multiplications by
constants), each in one stage, must not be predicted below their
synthesized depth either.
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
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DESIGNS = ["crc32-byte", "crc32-word", "bit-reverse", "xorshift32", "isqrt",
           "isqrt-sized", "fir4", "dot2"]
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
# Random sums of terms (adder_tree) checked against synthesis in one stage.
ADDER_TREES = int(os.environ.get("ADDER_TREES", 40))
GATE_NS = 0.1
FACTOR = 2.5
GOAL = 1.25
# Levels a prediction may exceed its stage's path by whatever the ratio: a
# stage of 2 levels predicted at 3 is one level off, not 1.5 times wrong.
ALLOWANCE = 1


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
    row["predicted"] = [round(s["delayPs"] / 1000 / GATE_NS, 3)
                        for s in stages]
    verilog = synth.export(tools, base + ".mlir")
    with open(verilog) as f:
        row["retimed"] = RETIME_NOTE in f.read()
    row["synthesized"], row["control"] = synth.stage_depths(
        verilog, workdir, len(stages))
    # The model knows an operator library's delays only as given.
    row["library"] = library is not None
    return row


def adder_tree(seed):
    """A random sum of terms as MLIR: additions and subtractions whose sums
    have one use, some terms multiplied by constants (odd ones merge into
    the adder, even ones do not), some inputs twice as wide and truncated
    where they meet narrow terms (a truncated sum merges too), so that
    synthesis builds one multi-operand adder; returns its name and text."""
    rng = random.Random(seed)
    width = rng.choice([8, 16, 32])
    inputs = rng.randint(2, 7)
    lines, terms, widths = [], [], []
    for i in range(inputs):
        wide = width * rng.choice([1, 1, 2])
        widths.append(wide)
        if rng.random() < 0.35:
            factor = rng.getrandbits(wide) | rng.choice([0, 1])
            if bin(factor).count("1") < 2:
                factor = 3
            lines.append(f"  %k{i} = arith.constant {factor} : i{wide}")
            lines.append(f"  %m{i} = arith.muli %x{i}, %k{i} : i{wide}")
            terms.append((f"%m{i}", wide))
        else:
            terms.append((f"%x{i}", wide))

    def narrowed(term, name):
        if term[1] == width:
            return term[0]
        lines.append(f"  %{name} = arith.trunci {term[0]} : i{term[1]} to "
                     f"i{width}")
        return f"%{name}"

    for step in range(inputs - 1):
        a = terms.pop(rng.randrange(len(terms)))
        b = terms.pop(rng.randrange(len(terms)))
        if a[1] != b[1]:
            a = (narrowed(a, f"a{step}"), width)
            b = (narrowed(b, f"b{step}"), width)
        op = rng.choice(["addi", "addi", "subi"])
        lines.append(f"  %t{step} = arith.{op} {a[0]}, {b[0]} : i{a[1]}")
        terms.append((f"%t{step}", a[1]))
    result = narrowed(terms[0], "y")
    name = f"tree{seed}"
    args = ", ".join(f"%x{i}: i{w} {{llvm.name = \"x{i}\"}}"
                     for i, w in enumerate(widths))
    return name, (f"func.func @{name}({args}) -> "
                  f"(i{width} {{llvm.name = \"y\"}}) {{\n" +
                  "\n".join(lines) + f"\n  return {result} : i{width}\n}}\n")


def run_adder_tree(seed, tools, workdir):
    """Schedules one random adder tree in one stage and returns its
    predicted and synthesized depth."""
    name, text = adder_tree(seed)
    source = os.path.join(workdir, name + ".in.mlir")
    with open(source, "w") as f:
        f.write(text)
    base = os.path.join(workdir, name)
    subprocess.run(
        [os.path.join(tools, "pipeline-opt"), "--pipeline-flow=clock-period=100",
         f"--pipeline-stage-report=json=true output={base}.json", source,
         "-o", base + ".mlir"], check=True, capture_output=True)
    with open(base + ".json") as f:
        (stage,) = [s for s in json.load(f)["pipelines"][0]["stages"]
                    if s.get("index") is not None]
    data, _ = synth.stage_depths(synth.export(tools, base + ".mlir"),
                                 workdir, 1)
    return name, round(stage["delayPs"] / 1000 / GATE_NS, 3), data[0]


def ratio(predicted, synthesized):
    """Predicted over synthesized depth of one stage (1 when both are 0)."""
    if synthesized:
        return predicted / synthesized
    return 1.0 if predicted == 0 else float("inf")


def misses_goal(predicted, synthesized):
    """A prediction beyond GOAL times the path and ALLOWANCE levels more."""
    return (ratio(predicted, synthesized) > GOAL and
            predicted - synthesized > ALLOWANCE)


def check(row):
    """Returns the failures of one row, the worst ratio of its stages and
    whether a stage misses the goal."""
    name = f"{row['design']} at {row['period']} ns"
    failures = []
    worst = 0.0
    missed = False
    for stage, (predicted, synthesized, every) in enumerate(
            zip(row["predicted"], row["synthesized"], row["control"])):
        where = f"{name}, stage {stage}"
        if every > row["levels"]:
            failures.append(f"{where}: a synthesized path of {every} "
                            f"levels is longer than the period of "
                            f"{row['levels']}" +
                            (" (its latency registers are left to retiming)"
                             if row["retimed"] else ""))
        if predicted < synthesized and not row["library"]:
            failures.append(f"{where}: predicted {predicted:g} levels, less "
                            f"than the synthesized {synthesized}")
        worst = max(worst, ratio(predicted, synthesized))
        missed |= misses_goal(predicted, synthesized)
        if ratio(predicted, synthesized) > FACTOR:
            failures.append(f"{where}: predicted {predicted:g} levels, "
                            f"{ratio(predicted, synthesized):.2f} times the "
                            f"synthesized {synthesized}")
    return failures, worst, missed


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
        trees = list(pool.map(lambda seed: run_adder_tree(
            seed, options.tools, workdir), range(ADDER_TREES)))
    failures, beyond_goal = [], []
    worst_tree = 0.0
    for name, predicted, synthesized in trees:
        if predicted < synthesized:
            failures.append(f"adder tree {name}: predicted {predicted:g} "
                            f"levels, less than the synthesized {synthesized}")
        worst_tree = max(worst_tree, ratio(predicted, synthesized))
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
        row_failures, worst, missed = check(row)
        failures += row_failures
        if missed:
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
    print(f"{ADDER_TREES} random adder trees in one stage: predicted / "
          f"synthesized at most {worst_tree:.2f}")
    if beyond_goal:
        print(f"check-timing: predicted more than {GOAL} times the "
              f"synthesized path and {ALLOWANCE} level beyond it: "
              f"{', '.join(beyond_goal)}", file=sys.stderr)
    for failure in failures:
        print("check-timing: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

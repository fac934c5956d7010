#!/usr/bin/env python3
"""Where the square root's stage boundaries can fall, and what each stage
costs: the design of examples/designs/isqrt.mlir (or --design, another
square root of the same steps, one comparison each), converted by
--pipeline-from-func, is scheduled by hand with boundaries at chosen places,
its registers materialized and narrowed as the flow does, exported and
synthesized under the gate model of the delay table (synth.py). Every stage
between two boundaries is measured twice: the scheduler's prediction (the
stage report's delay) and the synthesized register-to-register depth.

Each of the 16 steps has three operations that cost: the comparison C of
the partial remainder with the trial value, the subtraction D and the
selects S. A boundary falls between two steps ("5": before step 5), after
a step's comparison ("5C": D and S in the next stage) or after its
comparison and subtraction ("5CD": S in the next stage); the wiring between
them goes with its operands. Prints, in gate levels, single steps and pairs
of steps from registers, the stages predicted below their synthesized depth,
and the fewest stages at a period whose every stage fits it, by the
prediction and by synthesis, with each kind of boundary allowed.

    scripts/isqrt-cuts.py --tools build/bin [--period 22] [--span 9]
        [--design examples/designs/isqrt-sized.mlir]
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DESIGN = os.path.join(ROOT, "examples", "designs", "isqrt.mlir")
STEPS = 16
# Boundary positions: 3 per step (before C, after C, after C and D).
END = 3 * STEPS
KINDS = ["", "C", "CD"]
OPERATION = re.compile(r"^\s*(%\w+) = (\S+) (.*)$")
VALUE = re.compile(r"%\w+")


def position_name(position):
    step, kind = divmod(position, 3)
    return "end" if position == END else f"{step + 1}{KINDS[kind]}"


def result_type(name, rest):
    if name == "arith.cmpi":
        return "i1"
    cast = re.search(r" to (i\d+)$", rest)
    return cast.group(1) if cast else rest.split(":")[-1].strip()


def load(tools, design):
    """The unscheduled body: (result, operation, rest of the line, position
    of C, D or S, else None) per operation, and the return line."""
    text = subprocess.run(
        [os.path.join(tools, "pipeline-opt"), "--pipeline-from-func", design],
        check=True, capture_output=True, text=True).stdout.splitlines()
    start = next(i for i, line in enumerate(text)
                 if "pipeline.unscheduled" in line)
    end = next(i for i, line in enumerate(text) if "pipeline.return" in line)
    body, step = [], 0
    offsets = {"arith.subi": 1, "arith.select": 2}
    for line in text[start + 1:end]:
        result, name, rest = OPERATION.match(line).groups()
        if name == "arith.cmpi":
            step += 1
            position = 3 * (step - 1)
        elif name in offsets:
            position = 3 * (step - 1) + offsets[name]
        else:
            position = None
        body.append((result, name, rest, position))
    return body, text[end].strip()


def scheduled(body, ret, cuts):
    """The scheduled pipeline with a stage starting at each position of
    `cuts`; values cross stages through pipeline.src."""
    types = {result: result_type(name, rest) for result, name, rest, _ in body}
    types["%x"] = "i32"
    stage_of, stages = {"%x": 0}, {}
    for result, name, rest, position in body:
        operands = VALUE.findall(rest)
        if name == "arith.constant":
            stage = stage_of[result] = -1
        elif position is not None:
            stage = stage_of[result] = sum(1 for c in cuts if c <= position)
        else:
            stage = stage_of[result] = max(
                [stage_of[o] for o in operands] + [0])
        stages.setdefault(max(stage, 0), []).append((result, name, rest))
    count = len(cuts) + 1
    lines = ['func.func @isqrt(%arg0: i32 {llvm.name = "x"}, '
             '%arg1: !seq.clock, %arg2: i1, %arg3: i1) -> '
             '(i16 {llvm.name = "root"}, i1) {',
             '  %root, %done = pipeline.scheduled "isqrt"(%x = %arg0 : i32) '
             'clock(%arg1) reset(%arg3) go(%arg2) entryEn(%s0_enable) -> '
             '(root : i16) {']
    for stage in range(count):
        if stage:
            lines.append(f"  ^bb{stage}(%s{stage}_enable: i1):")
        sources = {}

        def use(match):
            value = match.group(0)
            if stage_of[value] in (-1, stage):
                return value
            if value not in sources:
                sources[value] = f"%src{stage}_{value[1:]}"
                lines.append(f"    {sources[value]} = pipeline.src {value} "
                             f": {types[value]}")
            return sources[value]

        for result, name, rest in stages.get(stage, []):
            lines.append(f"    {result} = {name} {VALUE.sub(use, rest)}")
        lines.append(f"    pipeline.stage ^bb{stage + 1}" if stage + 1 < count
                     else "    " + VALUE.sub(use, ret))
    lines += ["  }", "  return %root, %done : i16, i1", "}"]
    return "\n".join(lines) + "\n"


def measure(tools, body, ret, cuts, workdir):
    """Predicted and synthesized depth of each stage (and of its control),
    as (from, to, predicted, synthesized, control) per stage."""
    base = os.path.join(workdir, "cuts-" + "-".join(map(str, cuts)))
    with open(base + ".in.mlir", "w") as f:
        f.write(scheduled(body, ret, cuts))
    subprocess.run(
        [os.path.join(tools, "pipeline-opt"),
         "--pipeline-materialize-registers=narrow-registers=true",
         f"--pipeline-stage-report=json=true output={base}.json",
         base + ".in.mlir", "-o", base + ".mlir"],
        check=True, capture_output=True)
    with open(base + ".json") as f:
        stages = [s for s in json.load(f)["pipelines"][0]["stages"]
                  if s.get("index") is not None]
    data, control = synth.stage_depths(synth.export(tools, base + ".mlir"),
                                       workdir, len(stages))
    bounds = [0] + list(cuts) + [END]
    return [(bounds[i], bounds[i + 1], round(s["delayPs"] / 100), d, c)
            for i, (s, d, c) in enumerate(zip(stages, data, control))]


def fewest_stages(spans, period, kinds, which):
    """The fewest stages whose every stage fits `period` by `which` (2:
    predicted, 3: synthesized), boundaries of `kinds` only; and the stages."""
    best = {0: (0, [])}
    for to in range(1, END + 1):
        if to != END and to % 3 not in kinds:
            continue
        for start in range(to):
            span = spans.get((start, to))
            if (start in best and span and span[which] <= period and
                    span[4] <= period and
                    (to not in best or best[start][0] + 1 < best[to][0])):
                best[to] = (best[start][0] + 1, best[start][1] + [span])
    return best.get(END, (None, []))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tools", default="build/bin")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--period", type=int, default=22,
                        help="clock period in gate levels")
    parser.add_argument("--span", type=int, default=9,
                        help="longest stage measured, in positions")
    parser.add_argument("--design", default=DESIGN,
                        help="a square root of the same steps")
    options = parser.parse_args()
    body, ret = load(options.tools, options.design)
    # Boundaries every `length` positions from `offset`: together every
    # stage of up to `span` positions, each measured once.
    jobs = [[c for c in range(offset, END, length) if c > 0]
            for length in range(1, options.span + 1)
            for offset in range(length)]
    spans = {}
    with tempfile.TemporaryDirectory() as workdir, \
            concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        for stages in pool.map(lambda cuts: measure(
                options.tools, body, ret, cuts, workdir), jobs):
            for span in stages:
                spans.setdefault(span[:2], span)

    def show(span):
        return (f"{position_name(span[0])}..{position_name(span[1])} "
                f"{span[2]}/{span[3]}")

    print("predicted/synthesized levels from registers, per step k:")
    for step in range(STEPS):
        one = spans[(3 * step, 3 * step + 3)]
        two = spans.get((3 * step, 3 * step + 6))
        print(f"  step {step + 1:2}: {one[2]}/{one[3]}" +
              (f", steps {step + 1}-{step + 2}: {two[2]}/{two[3]}"
               if two else ""))
    under = [s for s in spans.values() if s[2] < s[3]]
    print(f"stages predicted below synthesis: {len(under)} of {len(spans)}" +
          "".join(f"\n  {show(s)}" for s in sorted(under)))
    for kinds in ([0], [0, 1], [0, 1, 2]):
        allowed = ", ".join(f"'{k or 'between steps'}'"
                            for k in (KINDS[i] for i in kinds))
        for which, label in ((2, "predicted"), (3, "synthesized")):
            count, stages = fewest_stages(spans, options.period, kinds, which)
            print(f"at {options.period} levels, boundaries {allowed}, by "
                  f"{label} depth: {count} stages: " +
                  " ".join(f"[{show(s)}]" for s in stages))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Measures the delay of every `arith` operation the scheduler times, by
synthesis, and writes the table that the scheduler's timing model uses.

Each operation, at each width and in each constant-operand form, is a
one-stage pipeline exported by `pipeline-translate --export-verilog` (so the
measured logic is exactly the RTL the flow emits) and synthesized by Yosys
and ABC under one gate model (`synth.py`): Kogge-Stone carry logic, gates
AND, NAND, OR, NOR, XOR, XNOR, ANDNOT, ORNOT, MUX and NOT of one unit delay
each, mapped without restructuring. The delay is the longest path in gate
levels. The output is deterministic: the same tools give the same table.

    scripts/characterize-delays.py --tools build/bin -o lib/pipeline/Scheduling/DelayTable.inc
"""

import argparse
import concurrent.futures
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth  # noqa: E402

# Widths measured; the scheduler takes the narrowest entry at least as wide
# as an operation and scales the widest one beyond.
WIDTHS = list(range(1, 9)) + [12, 16, 24, 32, 48, 64, 96, 128]
# Dividers grow with the square of the width; beyond this they are scaled.
DIVIDER_WIDTHS = [w for w in WIDTHS if w <= 32]
# Multiplications by a constant are measured by the number of one bits of
# the constant, up to this many (beyond, a multiplier of two variables).
MAX_FACTOR_ONES = 12

BINARY = ["addi", "subi", "muli", "andi", "ori", "xori", "shli", "shrui",
          "shrsi", "minsi", "maxsi", "minui", "maxui"]
DIVIDERS = ["divui", "divsi", "remui", "remsi", "ceildivui", "ceildivsi",
            "floordivsi"]
# Comparisons by the class of their predicate, which synthesize to different
# logic: an equality is a tree of xors, an unsigned order the carry network,
# a signed one that and the sign bits. Each class is an operation of the
# table ("cmpi.unsigned", ...), the slowest of its predicates.
PREDICATES = {"equality": ["eq", "ne"],
              "signed": ["slt", "sle", "sgt", "sge"],
              "unsigned": ["ult", "ule", "ugt", "uge"]}
# Operations whose delay with a constant operand is measured as such.
WITH_CONSTANT = ["addi", "subi", "xori", "minsi", "maxsi", "minui", "maxui"]


def pattern(width):
    """A constant of alternating bits, ...0101: carries and borrows run
    through every position, the slow case of an add or compare."""
    return sum(1 << i for i in range(0, width, 2))


def spread_ones(width, ones):
    """A constant of `width` bits with `ones` one bits spread evenly."""
    return sum(1 << (i * width // ones) for i in range(ones))


def signed(value, width):
    return value - (1 << width) if value >= 1 << (width - 1) else value


def pipeline(name, width, body, operands=("x", "y"), cond=False,
             result_width=None):
    """A one-stage pipeline named `name` computing `body` (which defines
    %r, of `result_width` bits) from inputs %x and %y of `width` bits (and
    %c : i1 with `cond`)."""
    t = f"i{width}"
    r = f"i{result_width or width}"
    args = [f"%{o}_in: {t}" for o in operands]
    ins = [f"%{o} = %{o}_in : {t}" for o in operands]
    if cond:
        args.append("%c_in: i1")
        ins.append("%c = %c_in : i1")
    return (f"func.func @{name}({', '.join(args)}, %clk: !seq.clock, "
            f"%go: i1) -> {r} {{\n"
            f"  %out, %done = pipeline.scheduled \"{name}\"({', '.join(ins)})"
            f" clock(%clk) go(%go) entryEn(%e) -> (out : {r}) {{\n"
            f"{body}"
            f"    pipeline.return %r : {r}\n  }}\n  return %out : {r}\n}}\n")


def constant(width, value):
    return f"    %k = arith.constant {signed(value, width)} : i{width}\n"


def cases():
    """Yields (key, module name, MLIR) for every measurement; the key is
    (operation, form, ones, width), several modules may share a key (the
    table keeps their slowest)."""
    for op in BINARY + DIVIDERS:
        for width in DIVIDER_WIDTHS if op in DIVIDERS else WIDTHS:
            name = f"{op}_w{width}"
            yield ((op, "Plain", 0, width), name,
                   pipeline(name, width,
                            f"    %r = arith.{op} %x, %y : i{width}\n"))
    for width in WIDTHS:
        for kind, predicates in PREDICATES.items():
            for predicate in predicates:
                name = f"cmpi_{predicate}_w{width}"
                body = f"    %r = arith.cmpi {predicate}, %x, %y : i{width}\n"
                yield ((f"cmpi.{kind}", "Plain", 0, width), name,
                       pipeline(name, width, body, result_width=1))
                name = f"cmpi_{predicate}_k_w{width}"
                body = (constant(width, pattern(width)) +
                        f"    %r = arith.cmpi {predicate}, %x, %k : "
                        f"i{width}\n")
                yield ((f"cmpi.{kind}", "ConstantRhs", 0, width), name,
                       pipeline(name, width, body, operands=("x",),
                                result_width=1))
        name = f"select_w{width}"
        yield (("select", "Plain", 0, width), name,
               pipeline(name, width,
                        f"    %r = arith.select %c, %x, %y : i{width}\n",
                        cond=True))
        for op in WITH_CONSTANT:
            name = f"{op}_k_w{width}"
            body = constant(width, pattern(width)) + \
                f"    %r = arith.{op} %x, %k : i{width}\n"
            yield ((op, "ConstantRhs", 0, width), name,
                   pipeline(name, width, body, operands=("x",)))
        name = f"subi_kx_w{width}"
        body = constant(width, pattern(width)) + \
            f"    %r = arith.subi %k, %x : i{width}\n"
        yield (("subi", "ConstantLhs", 0, width), name,
               pipeline(name, width, body, operands=("x",)))
        for ones in range(2, min(width, MAX_FACTOR_ONES) + 1):
            name = f"muli_k{ones}_w{width}"
            body = constant(width, spread_ones(width, ones)) + \
                f"    %r = arith.muli %x, %k : i{width}\n"
            yield (("muli", "ConstantFactor", ones, width), name,
                   pipeline(name, width, body, operands=("x",)))


def measure(group, tools, workdir):
    """Exports and synthesizes the pipelines of `group` (a list of cases)
    and returns the depth of each module, by name."""
    source = os.path.join(workdir, f"{group[0][1]}.mlir")
    with open(source, "w") as f:
        f.write("\n".join(text for _, _, text in group))
    return synth.depths(synth.export(tools, source), workdir)


def compare(levels, table):
    """Returns 0 when every measured entry equals that of `table`, else
    prints the differences and returns 1."""
    with open(table) as f:
        written = {}
        for m in re.finditer(r'DELAY\("arith\.([\w.]+)", (\w+), (\d+), '
                             r'(\d+), (\d+)\)', f.read()):
            written[(m.group(1), m.group(2), int(m.group(3)),
                     int(m.group(4)))] = int(m.group(5))
    stale = [f"{op} {form} {ones} at {width} bits: measured {depth}, "
             f"table {written.get((op, form, ones, width))}"
             for (op, form, ones, width), depth in sorted(levels.items())
             if written.get((op, form, ones, width)) != depth]
    for line in stale:
        print(f"characterize-delays: {line}", file=sys.stderr)
    if stale:
        print("characterize-delays: the table is stale; regenerate it with "
              "make characterize-delays", file=sys.stderr)
    return 1 if stale else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tools", default="build/bin",
                        help="directory with pipeline-translate")
    parser.add_argument("-o", "--output",
                        help="write the table here")
    # ABC's mapping depends on the order of the nodes it is given, which
    # depends on the other modules of the same Yosys run: a check of fewer
    # widths can differ from the full table by a few levels.
    parser.add_argument("--check", metavar="TABLE",
                        help="measure up to --max-width bits and compare "
                        "with TABLE instead of writing one")
    parser.add_argument("--max-width", type=int, default=128)
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    options = parser.parse_args()

    if not options.output and not options.check:
        parser.error("give -o or --check")
    all_cases = [c for c in cases() if c[0][3] <= options.max_width]
    # Groups of one operation and form, widest first, so that the slowest
    # syntheses start early.
    groups = {}
    for case in all_cases:
        key = case[0]
        groups.setdefault((key[0], key[1], key[2]), []).append(case)
    # Dividers are the slowest to synthesize, then multipliers.
    def cost(group):
        op = group[0][0][0]
        return (op in DIVIDERS, op == "muli")
    ordered = sorted(groups.values(), key=cost, reverse=True)
    levels = {}
    with tempfile.TemporaryDirectory() as workdir, \
            concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = [pool.submit(measure, g, options.tools, workdir)
                   for g in ordered]
        for group, future in zip(ordered, futures):
            try:
                depth = future.result()
            except Exception as error:
                sys.exit(f"characterize-delays: {group[0][1]}: {error}")
            for key, name, _ in group:
                levels[key] = max(levels.get(key, 0), depth[name])

    if options.check:
        sys.exit(compare(levels, options.check))
    with open(options.output, "w") as out:
        out.write("// Generated by scripts/characterize-delays.py from "
                  "Yosys and ABC; do not edit.\n"
                  "// Gate levels of each operation by form and width "
                  "(docs/Scheduling.md).\n"
                  "// DELAY(operation, form, constant ones, width, levels)\n")
        for (op, form, ones, width), depth in sorted(levels.items()):
            out.write(f"DELAY(\"arith.{op}\", {form}, {ones}, {width}, "
                      f"{depth})\n")


if __name__ == "__main__":
    main()

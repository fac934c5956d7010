#!/usr/bin/env python3
"""Checks the SystemVerilog that pipeline-translate exports.

  verilog-check.py lint  FILE.mlir...   verilator --lint-only -Wall, per module
  verilog-check.py synth FILE.mlir...   Yosys; flip-flop bits against the
                                        stage report
  verilog-check.py cosim FILE.mlir...   pipeline-sim against the exported RTL
                                        under Icarus Verilog or Verilator
  verilog-check.py hostile              a table of hostile texts as
                                        locations, names and paths: code,
                                        module list (Yosys), lint, co-simulation

--generate=N adds N pipelines of `pipeline-generate --hardware`, one per
file. A file without pipelines (plain functions, as in examples/designs/)
goes through `pipeline-opt --pipeline-flow` (with --flow's options) first. Tools are taken from --bin (default: build/bin next to this script) and PATH.
Exits non-zero on the first kind of failure, after reporting every failing
file.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True,
                          errors="replace", **kwargs)


def tool(options, name):
    return os.path.join(options.bin, name)


def split_modules(text):
    """Returns (name, text) for each module of an exported file."""
    return re.findall(r"^(module (\w+)\b.*?^endmodule\n)", text, re.S | re.M)


def export(options, path, extra=()):
    result = run([tool(options, "pipeline-translate"), "--export-verilog",
                  *extra, path])
    if result.returncode:
        raise RuntimeError(f"{path}: export failed\n{result.stderr}")
    return result.stdout


def parallel(options, function, items):
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        return list(pool.map(function, items))


# --- lint -------------------------------------------------------------------

def lint_file(options, path, directory):
    failures = []
    for text, name in split_modules(export(options, path)):
        # One module per file, named after it, as Verilator's naming
        # convention asks.
        sv = os.path.join(directory, name + ".sv")
        with open(sv, "w") as file:
            file.write(text)
        result = run(["verilator", "--lint-only", "-Wall", sv])
        if result.returncode or result.stderr.strip():
            failures.append(f"{path}: module {name}:\n{result.stderr}")
        os.remove(sv)
    return failures


def lint(options):
    with tempfile.TemporaryDirectory() as directory:
        def check(item):
            index, path = item
            subdirectory = os.path.join(directory, str(index))
            os.makedirs(subdirectory)
            return lint_file(options, path, subdirectory)
        failures = sum(parallel(options, check, enumerate(options.files)), [])
    for failure in failures:
        print(failure)
    print(f"lint: {len(options.files)} files, {len(failures)} failing modules")
    return not failures


# --- synthesis --------------------------------------------------------------

def expected_flip_flops(options, path):
    """Per scheduled pipeline, in export order, the flip-flop bits that the
    stage report implies: the register bits of every stage, one valid bit per
    stage after the first (counting the stages appended for latency results
    that become ready past the last stage), and latency x result bits of
    every latency operation."""
    result = run([tool(options, "pipeline-opt"),
                  "--pipeline-materialize-registers",
                  "--pipeline-stage-report=json=true output=-", path,
                  "-o", os.devnull])
    if result.returncode:
        raise RuntimeError(f"{path}: stage report failed\n{result.stderr}")
    report = json.loads(result.stderr)
    expected = []
    for pipeline in report["pipelines"]:
        if pipeline["kind"] != "scheduled":
            continue
        stages = pipeline["stages"]
        last = len(stages) - 1
        bits = sum(stage["registerBits"] for stage in stages)
        for stage in stages:
            for latency in stage["latencyOps"]:
                bits += latency["latency"] * latency["resultBits"]
                last = max(last, latency["readyStage"])
        expected.append(bits + last)
    return expected


def yosys_flip_flops(sv, module, script):
    result = run(["yosys", "-q", "-p",
                  f"read_verilog -sv {sv}; {script}; tee -o /dev/stdout stat -width"])
    if result.returncode:
        raise RuntimeError(f"yosys failed on {module}\n{result.stderr}")
    bits = 0
    for cell, count in re.findall(r"^\s+(\$\S*(?:dff|DFF)\S*)\s+(\d+)$",
                                  result.stdout, re.M):
        width = re.search(r"_(\d+)$", cell) if cell.startswith("$dff") else None
        bits += int(count) * (int(width.group(1)) if width else 1)
    return bits


def synth_file(options, path, directory):
    """Checks the flip-flop bits of every module of `path`: right after
    `proc`, which turns each register of the RTL into flip-flop cells, they
    must equal the stage report's count; after `synth` (with --full), whose
    optimizations remove flip-flops that nothing reads or that hold a
    constant, they may only be fewer."""
    failures, lines = [], []
    text = export(options, path)
    sv = os.path.join(directory, "out.sv")
    with open(sv, "w") as file:
        file.write(text)
    modules = [name for _, name in split_modules(text)]
    expected = expected_flip_flops(options, path)
    for name, bits in zip(modules, expected):
        inferred = yosys_flip_flops(sv, name, f"hierarchy -top {name}; proc")
        synthesized = (yosys_flip_flops(sv, name, f"synth -top {name}")
                       if options.full else 0)
        lines.append(f"{path}: {name}: expected {bits}, after proc "
                     f"{inferred}" + (f", after synth {synthesized}"
                                      if options.full else ""))
        if inferred != bits or synthesized > bits:
            failures.append(lines[-1])
    return failures, lines


def synth(options):
    with tempfile.TemporaryDirectory() as directory:
        def check(item):
            index, path = item
            subdirectory = os.path.join(directory, str(index))
            os.makedirs(subdirectory)
            return synth_file(options, path, subdirectory)
        results = parallel(options, check, enumerate(options.files))
    failures = sum((failures for failures, _ in results), [])
    if options.verbose:
        for _, lines in results:
            print("\n".join(lines))
    for failure in failures:
        print("MISMATCH", failure)
    print(f"synth: {len(options.files)} files, {len(failures)} mismatches")
    return not failures


# --- co-simulation ----------------------------------------------------------

def prepare_cosim(options, directory, index, path):
    """Simulates `path` with pipeline-sim on random stimulus and writes the
    testbench that replays the same stimulus on the exported RTL."""
    stimulus = os.path.join(directory, f"stim{index}.csv")
    expected = os.path.join(directory, f"sim{index}.csv")
    actual = os.path.join(directory, f"rtl{index}.csv")
    testbench = os.path.join(directory, f"tb{index}.sv")
    seed = options.seed + index
    # Values from outside the pipeline change while items are in flight.
    result = run([tool(options, "pipeline-sim"), path,
                  f"--random={options.cycles}", f"--seed={seed}",
                  f"--outside-rate={options.outside_rate}",
                  f"--stimulus-out={stimulus}", "-o", expected])
    if result.returncode:
        raise RuntimeError(f"{path}: pipeline-sim failed\n{result.stderr}")
    result = run([tool(options, "pipeline-translate"),
                  "--export-verilog-testbench", f"--stimulus={stimulus}",
                  f"--testbench-output={actual}",
                  f"--verilog-module-prefix=m{index}_", path, "-o", testbench])
    if result.returncode:
        raise RuntimeError(f"{path}: testbench export failed\n{result.stderr}")
    with open(testbench, errors="replace") as file:
        name = re.search(r"^module (tb_\w+);", file.read(), re.M)
    return testbench, name.group(1), expected, actual


def simulate(options, directory, testbenches, names):
    if options.simulator == "icarus":
        # Every module that nothing instantiates is a root: all testbenches
        # run in one simulation.
        vvp = os.path.join(directory, "cosim.vvp")
        result = run(["iverilog", "-g2012", "-o", vvp, *testbenches])
        if result.returncode == 0:
            result = run(["vvp", "-n", vvp], cwd=directory)
    else:
        top = os.path.join(directory, "cosim_top.sv")
        with open(top, "w") as file:
            file.write("module cosim_top;\n")
            for i, name in enumerate(names):
                file.write(f"  {name} t{i} ();\n")
            file.write("endmodule\n")
        result = run(["verilator", "--binary", "--timing", "-Wno-fatal",
                      "-Wno-lint", "-Wno-style", "-j", str(options.jobs),
                      "--top-module", "cosim_top", "--Mdir",
                      os.path.join(directory, "obj"), top, *testbenches])
        if result.returncode == 0:
            result = run([os.path.join(directory, "obj", "Vcosim_top")],
                         cwd=directory)
    if result.returncode:
        raise RuntimeError(f"{options.simulator} failed\n{result.stdout}"
                           f"{result.stderr}")


def compare(path, expected, actual):
    """Returns the first difference of the two timed output CSVs (done in
    every cycle, the outputs where done is 1), or None."""
    with open(expected, errors="replace") as file:
        want = file.read().splitlines()[1:]
    with open(actual, errors="replace") as file:
        got = file.read().splitlines()[1:]
    if len(want) != len(got):
        return f"{path}: {len(want)} cycles simulated, {len(got)} in RTL"
    for cycle, (a, b) in enumerate(zip(want, got)):
        if a != b:
            return (f"{path}: cycle {cycle}: pipeline-sim '{a}', RTL '{b}' "
                    f"(stimulus {os.path.dirname(expected)})")
    return None


def cosim(options):
    directory = tempfile.mkdtemp(prefix="cosim-")
    prepared = parallel(
        options, lambda item: prepare_cosim(options, directory, *item),
        enumerate(options.files))
    simulate(options, directory, [p[0] for p in prepared],
             [p[1] for p in prepared])
    failures = [failure for failure in
                (compare(path, p[2], p[3])
                 for path, p in zip(options.files, prepared)) if failure]
    for failure in failures:
        print("MISMATCH", failure)
    print(f"cosim ({options.simulator}): {len(options.files)} pipelines x "
          f"{options.cycles} cycles, {len(failures)} mismatches")
    if not failures and not options.keep:
        subprocess.run(["rm", "-rf", directory])
    return not failures


def convert_plain_functions(options):
    """Replaces each file of plain functions by its scheduled pipelines."""
    holder = None
    for index, path in enumerate(options.files):
        with open(path) as file:
            if "pipeline." in file.read():
                continue
        if holder is None:
            holder = tempfile.TemporaryDirectory(prefix="flow-")
            options.flow_holder = holder  # Removed when the program ends.
        scheduled = os.path.join(holder.name, os.path.basename(path))
        result = run([tool(options, "pipeline-opt"),
                      f"--pipeline-flow={options.flow}", path,
                      "-o", scheduled])
        if result.returncode:
            print(f"{path}: --pipeline-flow failed\n{result.stderr}")
            return False
        options.files[index] = scheduled
    return True

# --- hostile input text -----------------------------------------------------

# Texts that would end a line comment, start a statement or a module, or hide
# from the reader if the export wrote them raw.
HOSTILE_TEXTS = [
    ("statement", 'x.mlir\n  initial $display("pwned");\n//'),
    ("module", "y.mlir\nendmodule\nmodule evil;\n`define X 1\n//"),
    ("carriage return", "a\rinitial $finish;\r//"),
    ("vertical tab, form feed", "a\x0b\x0cinitial $finish;"),
    ("NUL", "a\x00b"),
    ("block comment", "*/ initial $finish; /*"),
    ("backslash at the end", "a\\"),
    ("line separator", "a\u2028initial $finish;\u2029"),
    ("quote", 'a"b'),
    ("invalid UTF-8", b"\xff\xfe\x85".decode("latin-1")),
]
# The testbench's own names, as names of ports.
TESTBENCH_NAMES = ["file", "stimulus", "cycle", "dut", "clock", "done"]

# One pipeline with every kind of location and name the export writes into a
# comment: the pipeline's, an operation's, a stage terminator's, a register
# argument's, a latency operation's, the return's, an outside value's; the
# pipeline, input, output and register names.
HOSTILE_TEMPLATE = """\
func.func @f(%x: i32, %ext: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %k = arith.addi %ext, %ext : i32 loc(@extra)
  %0:2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = [@input], name = @name, operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = [@output]}> ({
  ^bb0(%a: i32, %e: i1):
    %s = arith.addi %a, %k : i32 loc(@op)
    "pipeline.stage"(%s)[^bb1] <{clockGatesPerRegister = [0], operandSegmentSizes = array<i32: 1, 0, 0>, registerNames = [@register], passthroughNames = []}> : (i32) -> () loc(@stage)
  ^bb1(%r: i32 loc(@argument), %e1: i1):
    %l = "pipeline.latency"() <{latency = 2 : i32}> ({
      "pipeline.latency.return"(%r) : (i32) -> ()
    }) : () -> i32 loc(@latency)
    "pipeline.return"(%r) : (i32) -> () loc(@return)
  }) : (i32, !seq.clock, i1) -> (i32, i1) loc(@pipeline)
  return %0#0 : i32
}
"""
HOSTILE_LOCATIONS = ["extra", "op", "stage", "argument", "latency", "return",
                     "pipeline"]
HOSTILE_NAMES = ["name", "input", "output", "register"]
# Each case puts one text at every place of a group at once.
HOSTILE_GROUPS = {"locations": HOSTILE_LOCATIONS, "names": HOSTILE_NAMES,
                  "paths": ["stimulus", "testbench-output"]}


def mlir_string(text):
    """`text` as an MLIR string literal."""
    data = text.encode("utf-8") if any(ord(c) > 255 for c in text) \
        else text.encode("latin-1")
    return '"' + "".join(chr(b) if 32 <= b < 127 and b not in b'"\\'
                         else f"\\{b:02X}" for b in data) + '"'


def hostile_input(places, text):
    fields = {name: mlir_string(name) for name in HOSTILE_NAMES}
    fields.update({loc: f"{mlir_string(loc + '.mlir')}:1:1"
                   for loc in HOSTILE_LOCATIONS})
    for place in places:
        if place in HOSTILE_NAMES:
            fields[place] = mlir_string(text)
        elif place in HOSTILE_LOCATIONS:
            fields[place] = f"{mlir_string(text)}:1:1"
    return re.sub(r"@(\w+)", lambda m: fields.get(m.group(1), m.group(0)),
                  HOSTILE_TEMPLATE)


def code_only(text):
    """`text` without its line comments, string literals made empty."""
    return re.sub(r'"(?:[^"\\\n]|\\.)*"|//[^\n]*',
                  lambda m: '""' if m.group(0).startswith('"') else "", text)


def hostile_case(options, directory, group, text):
    """Exports the pipeline with `text` at every place of `group`, with its
    testbench, and
    returns what is wrong with the result: for a location or a path, code
    that differs from the export of plain text (comments and strings left
    out); for a name, modules other than the pipeline's; in every case lint
    warnings, and outputs of the RTL under Icarus Verilog that differ from
    pipeline-sim's."""
    os.makedirs(directory)
    mlir = os.path.join(directory, "in.mlir")
    with open(mlir, "w", encoding="latin-1" if max(map(ord, text)) < 256
              else "utf-8") as file:
        file.write(hostile_input(HOSTILE_GROUPS.get(group, [group]), text))
    stimulus = os.path.join(directory, "stim.csv")
    expected = os.path.join(directory, "sim.csv")
    actual = os.path.join(directory, "rtl.csv")
    if group == "paths":
        name = text.replace("/", "_")
        stimulus = os.path.join(directory, name + ".csv")
        actual = os.path.join(directory, name + ".out.csv")
    result = run([tool(options, "pipeline-sim"), mlir, "--random=20",
                  f"--stimulus-out={stimulus}", "-o", expected])
    if result.returncode:
        return [f"pipeline-sim failed\n{result.stderr}"]
    design = export(options, mlir)
    result = run([tool(options, "pipeline-translate"),
                  "--export-verilog-testbench", f"--stimulus={stimulus}",
                  f"--testbench-output={actual}", mlir])
    if result.returncode:
        return [f"testbench export failed\n{result.stderr}"]
    testbench = result.stdout
    problems = []
    if group in ("locations", "paths"):
        if code_only(design) != code_only(options.plain_design):
            problems.append("the module's code differs from the plain one")
        if code_only(testbench) != code_only(options.plain_testbench):
            problems.append("the testbench's code differs from the plain one")
    sv = os.path.join(directory, "design.sv")
    with open(sv, "w") as file:
        file.write(design)
    result = run(["yosys", "-q", "-p",
                  f"read_verilog -sv {sv}; tee -o /dev/stdout ls"])
    modules = re.findall(r"^\s+(\S+)$", result.stdout.split("modules:")[-1],
                         re.M) if not result.returncode else None
    names = [name for _, name in split_modules(design)]
    if result.returncode or modules != names or len(names) != 1:
        problems.append(f"Yosys reads modules {modules}, the file holds "
                        f"{names}\n{result.stderr}")
    if names:
        lint_sv = os.path.join(directory, names[0] + ".sv")
        os.rename(sv, lint_sv)
        result = run(["verilator", "--lint-only", "-Wall", lint_sv])
        if result.returncode or result.stderr.strip():
            problems.append(f"lint:\n{result.stderr}")
    tb = os.path.join(directory, "tb.sv")
    with open(tb, "w") as file:
        file.write(testbench)
    vvp = os.path.join(directory, "tb.vvp")
    result = run(["iverilog", "-g2012", "-o", vvp, tb])
    # Icarus Verilog opens no file whose name is not printable, and its
    # warning about it overruns a buffer on bytes above 127: compiled only.
    runs = group != "paths" or text.isprintable()
    if result.returncode == 0 and runs:
        result = run(["vvp", "-n", vvp], cwd=directory)
    if result.returncode or "\npwned" in "\n" + result.stdout:
        problems.append(f"Icarus Verilog:\n{result.stdout}{result.stderr}")
    elif runs and (difference := compare(group, expected, actual)):
        problems.append(difference)
    return problems


def hostile(options):
    directory = tempfile.mkdtemp(prefix="hostile-")
    plain = os.path.join(directory, "plain.mlir")
    with open(plain, "w") as file:
        file.write(hostile_input([], ""))
    options.plain_design = export(options, plain)
    stimulus = os.path.join(directory, "plain.csv")
    run([tool(options, "pipeline-sim"), plain, "--random=20",
         f"--stimulus-out={stimulus}", "-o", os.devnull])
    result = run([tool(options, "pipeline-translate"),
                  "--export-verilog-testbench", f"--stimulus={stimulus}",
                  f"--testbench-output={os.path.join(directory, 'x.csv')}",
                  plain])
    options.plain_testbench = result.stdout
    cases = [(group, label, text) for label, text in HOSTILE_TEXTS
             for group in HOSTILE_GROUPS
             if not (group == "paths" and "\x00" in text)]
    cases += [(place, name, name) for name in TESTBENCH_NAMES
              for place in ["input", "output"]]
    results = parallel(options, lambda item: hostile_case(
        options, os.path.join(directory, str(item[0])), *item[1][::2]),
        enumerate(cases))
    failures = [(case, problems) for case, problems in zip(cases, results)
                if problems]
    for (group, label, _), problems in failures:
        print(f"FAIL {label} as {group}: " + "\n".join(problems))
    print(f"hostile: {len(cases)} cases, {len(failures)} failing")
    if not failures and not options.keep:
        subprocess.run(["rm", "-rf", directory])
    return not failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("command", choices=["lint", "synth", "cosim", "hostile"])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--cycles", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--outside-rate", type=float, default=0.25,
                        help="cosim: share of cycles in which each value "
                        "from outside the pipeline changes")
    parser.add_argument("--simulator", choices=["icarus", "verilator"],
                        default="icarus")
    parser.add_argument("--keep", action="store_true",
                        help="keep the co-simulation directory")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--full", action="store_true",
                        help="synth: also run Yosys's whole synth script")
    parser.add_argument("--flow", default="", metavar="OPTIONS",
                        help="options of --pipeline-flow for plain functions")
    parser.add_argument("--generate", type=int, default=0, metavar="N",
                        help="add N generated pipelines")
    options = parser.parse_intermixed_args()
    if options.generate:
        holder = tempfile.TemporaryDirectory(prefix="corpus-")
        options.corpus = holder  # Removed when the program ends.
        corpus = holder.name
        result = run([tool(options, "pipeline-generate"), "--hardware",
                      "--max-pipelines=1", f"--count={options.generate}",
                      f"--seed={options.seed}", f"--output-dir={corpus}"])
        if result.returncode:
            print(result.stderr)
            return 1
        options.files += [os.path.join(corpus, f"gen-{options.seed + i}.mlir")
                          for i in range(options.generate)]
    if not convert_plain_functions(options):
        return 1
    command = {"lint": lint, "synth": synth, "cosim": cosim,
               "hostile": hostile}[options.command]
    try:
        return 0 if command(options) else 1
    except RuntimeError as error:
        print(f"{options.command}: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the SystemVerilog that pipeline-translate exports.

  verilog-check.py lint  FILE.mlir...   verilator --lint-only -Wall, per module
  verilog-check.py synth FILE.mlir...   Yosys; flip-flop bits against the
                                        stage report
  verilog-check.py cosim FILE.mlir...   pipeline-sim against the exported RTL
                                        under Icarus Verilog and Verilator:
                                        done and outputs, and every register,
                                        valid bit and fire signal per cycle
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
REFERENCE_MODEL = os.path.join(ROOT, "scripts", "reference-model.py")
ICARUS_DIVISION = os.path.join(ROOT, "test", "Target", "Verilog", "Inputs",
                               "icarus-wide-division.sv")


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


def stage_report(options, path):
    """The JSON stage report of every pipeline of `path`, materialized."""
    result = run([tool(options, "pipeline-opt"),
                  "--pipeline-materialize-registers",
                  "--pipeline-stage-report=json=true output=-", path,
                  "-o", os.devnull])
    if result.returncode:
        raise RuntimeError(f"{path}: stage report failed\n{result.stderr}")
    return [pipeline for pipeline in json.loads(result.stderr)["pipelines"]
            if pipeline["kind"] == "scheduled"]


def exported_modules(options, path, extra=()):
    """The modules that --export-verilog writes for `path`, as (text, name),
    checked against the scheduled pipelines of the stage report: one module
    each, and at least one."""
    modules = split_modules(export(options, path, extra))
    pipelines = len(stage_report(options, path))
    if not pipelines or len(modules) != pipelines:
        raise RuntimeError(f"{path}: {len(modules)} modules exported for "
                           f"{pipelines} scheduled pipelines")
    return modules


def parallel(options, function, items):
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        return list(pool.map(function, items))


# --- lint -------------------------------------------------------------------

def lint_file(options, path, directory):
    failures = []
    for text, name in exported_modules(options, path):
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


def each_file(options, check_file):
    """Runs `check_file(index, path, directory)` on every input file in
    parallel, each with a fresh directory of its own; returns the results in
    the order of the files."""
    with tempfile.TemporaryDirectory() as directory:
        def check(item):
            index, path = item
            subdirectory = os.path.join(directory, str(index))
            os.makedirs(subdirectory)
            return check_file(index, path, subdirectory)
        return parallel(options, check, enumerate(options.files))


def lint(options):
    failures = sum(each_file(options, lambda _, path, directory:
                             lint_file(options, path, directory)), [])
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
    expected = []
    for pipeline in stage_report(options, path):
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


def synth_file(options, index, path, directory):
    """Checks the flip-flop bits of every module of `path`: right after
    `proc`, which turns each register of the RTL into flip-flop cells, they
    must equal the stage report's count and, for a pipeline in block-argument
    form, the count of the independent model; after `synth` (with --full, or
    on every --full-every'th file), whose optimizations remove flip-flops
    that nothing reads or that hold a constant, they may only be fewer."""
    failures, lines = [], []
    modules = exported_modules(options, path)
    sv = os.path.join(directory, "out.sv")
    with open(sv, "w") as file:
        file.write("".join(text for text, _ in modules))
    expected = expected_flip_flops(options, path)
    independent = reference_flip_flops(options, path)
    full = options.full or (options.full_every and
                            index % options.full_every == 0)
    for (_, name), bits, counted in zip(modules, expected, independent):
        inferred = yosys_flip_flops(sv, name, f"hierarchy -top {name}; proc")
        line = f"{path}: {name}: expected {bits}"
        if counted is not None:
            line += f" (independent model {counted})"
        line += f", after proc {inferred}"
        failed = inferred != bits or counted not in (None, bits)
        if full:
            synthesized = yosys_flip_flops(sv, name, f"synth -top {name}")
            line += f", after synth {synthesized}"
            failed |= synthesized > bits
        lines.append(line)
        if failed:
            failures.append(line)
    return failures, lines


def reference_flip_flops(options, path):
    """Per scheduled pipeline, the flip-flop bits that the independent model
    counts in the IR as written, or None where the IR still uses
    `pipeline.src` (the model does not materialize)."""
    with open(path, errors="replace") as file:
        if "pipeline.src" in file.read():
            return [None] * len(stage_report(options, path))
    result = run([sys.executable, REFERENCE_MODEL, "--bin", options.bin,
                  "flip-flops", path])
    if result.returncode:
        raise RuntimeError(f"{path}: independent model failed\n"
                           f"{result.stderr}")
    return [int(line) for line in result.stdout.split()]


def synth(options):
    results = each_file(options, lambda index, path, directory:
                        synth_file(options, index, path, directory))
    failures = sum((failures for failures, _ in results), [])
    if options.verbose:
        for _, lines in results:
            print("\n".join(lines))
    for failure in failures:
        print("MISMATCH", failure)
    print(f"synth: {len(options.files)} files, {len(failures)} mismatches")
    return not failures


# --- co-simulation ----------------------------------------------------------

class Cosim:
    """The files of one pipeline's co-simulation, in the campaign's
    directory: pipeline-sim's stimulus, output CSV and VCD, the module that
    --export-verilog wrote, and a testbench that writes the RTL's output and
    state CSVs (named relative to the directory the simulator runs in)."""

    def __init__(self, directory, index, path):
        self.path = path
        self.index = index
        self.stimulus = os.path.join(directory, f"stim{index}.csv")
        self.expected = os.path.join(directory, f"sim{index}.csv")
        self.vcd = os.path.join(directory, f"sim{index}.vcd")
        self.module = os.path.join(directory, f"m{index}.sv")
        self.testbench = os.path.join(directory, f"tb{index}.sv")
        self.vectors = os.path.join(directory, f"stim{index}.hex")
        self.actual = f"rtl{index}.csv"
        self.state = f"state{index}.csv"
        self.top = None


def prepare_cosim(options, directory, index, path):
    """Simulates `path` with pipeline-sim on random stimulus, exports its
    module and writes the testbench that replays the same stimulus on it."""
    cosim = Cosim(directory, index, path)
    # Values from outside the pipeline change while items are in flight.
    result = run([tool(options, "pipeline-sim"), path,
                  f"--random={options.cycles}", f"--seed={options.seed + index}",
                  f"--outside-rate={options.outside_rate}",
                  f"--stimulus-out={cosim.stimulus}", f"--vcd={cosim.vcd}",
                  "-o", cosim.expected])
    if result.returncode:
        raise RuntimeError(f"{path}: pipeline-sim failed\n{result.stderr}")
    prefix = f"--verilog-module-prefix=m{index}_"
    modules = exported_modules(options, path, [prefix])
    with open(cosim.module, "w") as file:
        file.write("".join(text for text, _ in modules))
    result = run([tool(options, "pipeline-translate"),
                  "--export-verilog-testbench", "--testbench-only",
                  f"--stimulus={cosim.stimulus}",
                  f"--testbench-output={cosim.actual}",
                  f"--testbench-state={cosim.state}",
                  f"--testbench-vectors={cosim.vectors}", prefix, path,
                  "-o", cosim.testbench])
    if result.returncode:
        raise RuntimeError(f"{path}: testbench export failed\n{result.stderr}")
    with open(cosim.testbench, errors="replace") as file:
        cosim.top = re.search(r"^module (tb_\w+);", file.read(), re.M).group(1)
    return cosim


def simulate(options, simulator, directory, prepared):
    """Runs every testbench in one simulation under `simulator`, in
    `directory`, which receives their CSV files."""
    os.makedirs(directory, exist_ok=True)
    sources = [f for cosim in prepared for f in (cosim.module, cosim.testbench)]
    if simulator == "icarus":
        # Every module that nothing instantiates is a root: all testbenches
        # run in one simulation.
        vvp = os.path.join(directory, "cosim.vvp")
        result = run(["iverilog", "-g2012", "-o", vvp, *sources])
        if result.returncode == 0:
            result = run(["vvp", "-n", vvp], cwd=directory)
    else:
        # One model for all testbenches: a top that instantiates each.
        top = os.path.join(directory, "cosim_top.sv")
        with open(top, "w") as file:
            file.write("module cosim_top;\n")
            for cosim in prepared:
                file.write(f"  {cosim.top} t{cosim.index} ();\n")
            file.write("endmodule\n")
        result = run(["verilator", "--binary", "--timing", "-Wno-fatal",
                      "-Wno-lint", "-Wno-style", "-O1", "-j", str(options.jobs),
                      "--top-module", "cosim_top", "--Mdir",
                      os.path.join(directory, "obj"), top, *sources])
        if result.returncode == 0:
            result = run([os.path.join(directory, "obj", "Vcosim_top")],
                         cwd=directory)
    if result.returncode:
        raise RuntimeError(f"{simulator} failed\n{result.stdout}"
                           f"{result.stderr}")


def read_vcd(path):
    """Returns pipeline-sim's waveform as (names, widths, rows): per cycle t
    the value of every signal but the clock at time 10t."""
    names, widths, codes = [], [], {}
    rows, current, time = [], [], None
    with open(path, errors="replace") as file:
        for line in file:
            if line.startswith("$var"):
                _, _, width, code, name, _ = line.split()
                if name != "clk":
                    codes[code] = len(names)
                    names.append(name)
                    widths.append(int(width))
                    current.append(0)
            elif line.startswith("#"):
                if time is not None and time % 10 == 0:
                    rows.append(list(current))
                time = int(line[1:])
            elif line[0] in "01" and line[1:].strip() in codes:
                current[codes[line[1:].strip()]] = int(line[0])
            elif line[0] == "b":
                value, code = line[1:].split()
                if code in codes:
                    current[codes[code]] = int(value, 2)
    if time is not None and time % 10 == 0:
        rows.append(list(current))
    return names, widths, rows


def compare_outputs(expected, actual):
    """The first difference of two timed output CSV files (done in every
    cycle, the outputs where done is 1), or None."""
    with open(expected, errors="replace") as file:
        want = file.read().rstrip("\n").split("\n")[1:]
    with open(actual, errors="replace") as file:
        got = file.read().rstrip("\n").split("\n")[1:]
    if len(want) != len(got):
        return f"{len(want)} cycles simulated, {len(got)} in RTL"
    for cycle, (a, b) in enumerate(zip(want, got)):
        if a != b:
            return f"cycle {cycle}: pipeline-sim '{a}', RTL '{b}'"
    return None


def compare(path, expected, actual):
    """compare_outputs, naming `path`."""
    difference = compare_outputs(expected, actual)
    return f"{path}: {difference}" if difference else None


def compare_state(cosim, state):
    """The first difference between pipeline-sim's VCD and the RTL's state
    CSV (every control input, enable, fire, register, output and done per
    cycle), or None."""
    names, _, want = read_vcd(cosim.vcd)
    with open(state, errors="replace") as file:
        lines = file.read().rstrip("\n").split("\n")
    signals = lines[0].split(",")[1:]
    if len(signals) != len(names):
        return (f"the VCD has {len(names)} signals besides the clock, the "
                f"RTL state {len(signals)}")
    got = [line.split(",")[1:] for line in lines[1:]]
    if len(got) != len(want):
        return f"{len(want)} cycles in the VCD, {len(got)} in the RTL state"
    for cycle, (a, b) in enumerate(zip(want, got)):
        for name, signal, x, y in zip(names, signals, a, b):
            # An undefined RTL value (x or z) differs from every value.
            if not re.fullmatch(r"[0-9a-fA-F]+", y) or x != int(y, 16):
                return (f"cycle {cycle}: {name} (RTL {signal}): "
                        f"pipeline-sim {x}, RTL {y}")
    return None


def check_run(cosim, directory):
    """The first difference of one pipeline's run in `directory`, or None."""
    return (compare_outputs(cosim.expected,
                            os.path.join(directory, cosim.actual)) or
            compare_state(cosim, os.path.join(directory, cosim.state)))


def icarus_divides_wide_values_wrongly():
    """True when the installed Icarus Verilog has the known fault of wide
    unsigned division (test/Target/Verilog/Inputs/icarus-wide-division.sv)."""
    with tempfile.TemporaryDirectory() as directory:
        vvp = os.path.join(directory, "division.vvp")
        result = run(["iverilog", "-g2012", "-o", vvp, ICARUS_DIVISION])
        if result.returncode == 0:
            result = run(["vvp", "-n", vvp])
    return result.returncode == 0 and result.stdout.split()[:1] != [
        "10000000000000001"]


WIDE_UNSIGNED_DIVISION = re.compile(
    r"arith\.(?:divui|ceildivui)\b[^\n]*\bi(\d+)\s*$", re.M)


def divides_wide_values(path):
    """True when `path` divides unsigned values of 65 bits or more."""
    with open(path, errors="replace") as file:
        return any(int(width) >= 65 for width in
                   WIDE_UNSIGNED_DIVISION.findall(file.read()))


def check_reference(options, cosim):
    """The first difference between the independent model and pipeline-sim
    (done and outputs every cycle, the control inputs, every stage's enable
    and fire), or None."""
    result = run([sys.executable, REFERENCE_MODEL, "--bin", options.bin,
                  "waves", cosim.path, cosim.stimulus])
    if result.returncode:
        return f"the independent model failed\n{result.stderr}"
    lines = result.stdout.rstrip("\n").split("\n")
    signals = lines[0].split(",")[1:]
    names, _, want = read_vcd(cosim.vcd)
    tail = len(signals) - signals.index("out0" if "out0" in signals
                                        else "done")
    # Controls and stages by name; outputs and done are the VCD's last.
    columns = [names.index(name) for name in signals[:-tail]
               if name in names]
    if len(columns) != len(signals) - tail:
        return "the VCD lacks signals of the independent model"
    columns += list(range(len(names) - tail, len(names)))
    got = [[int(field) for field in line.split(",")[1:]] for line in lines[1:]]
    if len(got) != len(want):
        return f"{len(want)} cycles in the VCD, {len(got)} in the model"
    for cycle, (a, b) in enumerate(zip(want, got)):
        for signal, column, y in zip(signals, columns, b):
            if a[column] != y:
                return (f"cycle {cycle}: {signal}: pipeline-sim {a[column]}, "
                        f"independent model {y}")
    return None


def reference(options, prepared):
    """Runs the independent model on every --reference'th pipeline; returns
    the paths that disagree with pipeline-sim."""
    sample = [cosim for cosim in prepared
              if options.reference and cosim.index % options.reference == 0]
    differences = parallel(options, lambda c: check_reference(options, c),
                           sample)
    failures = []
    for cosim, difference in zip(sample, differences):
        if difference:
            failures.append(cosim.path)
            print(f"MISMATCH (independent model) {cosim.path} "
                  f"(stimulus {cosim.stimulus}): {difference}")
    print(f"independent model: {len(sample)} pipelines, {len(failures)} "
          f"disagree with pipeline-sim")
    return failures


def cosim(options):
    directory = tempfile.mkdtemp(prefix="cosim-")
    prepared = parallel(
        options, lambda item: prepare_cosim(options, directory, *item),
        enumerate(options.files))
    model_failures = reference(options, prepared)
    simulators = (["icarus", "verilator"] if options.simulator == "both"
                  else [options.simulator])
    differences = {}
    for simulator in simulators:
        run_directory = os.path.join(directory, simulator)
        simulate(options, simulator, run_directory, prepared)
        differences[simulator] = [check_run(cosim, run_directory)
                                  for cosim in prepared]
    known_fault = ("icarus" in differences and
                   icarus_divides_wide_values_wrongly())
    failures, icarus_faults = [], []
    for i, cosim in enumerate(prepared):
        found = {simulator: differences[simulator][i]
                 for simulator in simulators if differences[simulator][i]}
        where = f"{cosim.path} (stimulus {cosim.stimulus})"
        if (known_fault and list(found) == ["icarus"] and
                len(simulators) == 2 and divides_wide_values(cosim.path)):
            # Verilator agrees with pipeline-sim where Icarus does not.
            icarus_faults.append(cosim.path)
            print(f"KNOWN ICARUS FAULT (wide unsigned division) {where}: "
                  f"{found['icarus']}")
            continue
        for simulator, difference in found.items():
            failures.append(cosim.path)
            print(f"MISMATCH ({simulator}) {where}: {difference}")
    passed = len(prepared) - len(set(failures)) - len(icarus_faults)
    print(f"cosim ({' and '.join(simulators)}): {len(prepared)} pipelines x "
          f"{options.cycles} cycles: {passed} agree in every signal, "
          f"{len(set(failures))} mismatch, {len(icarus_faults)} show the "
          f"known Icarus fault")
    failures += model_failures
    if not failures and not options.keep:
        subprocess.run(["rm", "-rf", directory])
    elif options.keep or failures:
        print(f"cosim files: {directory}")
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
    parser.add_argument("--simulator", choices=["icarus", "verilator", "both"],
                        default="both")
    parser.add_argument("--reference", type=int, default=10, metavar="N",
                        help="cosim: run the independent model on every "
                        "N-th pipeline too (0: never)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the co-simulation directory")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--full", action="store_true",
                        help="synth: also run Yosys's whole synth script")
    parser.add_argument("--full-every", type=int, default=0, metavar="N",
                        help="synth: run the whole synth script on every "
                        "N-th file (0: only with --full)")
    parser.add_argument("--flow", default="", metavar="OPTIONS",
                        help="options of --pipeline-flow for plain functions")
    parser.add_argument("--generate", type=int, default=0, metavar="N",
                        help="add N generated pipelines")
    options = parser.parse_intermixed_args()
    if options.generate:
        holder = tempfile.TemporaryDirectory(prefix="corpus-")
        options.corpus = holder  # Removed when the program ends.
        corpus = holder.name
        # Wide values divided by small divisors too.
        result = run([tool(options, "pipeline-generate"), "--hardware",
                      "--small-divisors", "--max-pipelines=1", f"--count={options.generate}",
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

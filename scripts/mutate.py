#!/usr/bin/env python3
"""Plants one fault at a time in a copy of the sources and runs the checks
that should catch it, then prints the kill table.

  mutate.py [--build-dir DIR] [--pipelines N] [--cycles N] [--only NAME...]
  mutate.py --check-applies [--root DIR]

The copy lives in DIR/src and builds in DIR/build (default build-mutate).
Each fault is a text replacement that must apply exactly once; one that no
longer applies is reported as stale and fails the run, like one that
survives. For each fault, in order until one fails: the co-simulation
campaign (scripts/verilog-check.py cosim: Icarus and Verilator against
pipeline-sim in every signal, with the independent model on a sample), the
synthesis check, lint, and the tests on generated pipelines
(SimulationPropertyTest, SchedulingTest, PipelineGeneratorTests).

--check-applies only checks, without building, that every fault's text is
in the sources exactly once, so that a change to the code that moves a
fault's text is noticed by the tests rather than by the next campaign.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXPORT = "lib/Target/Verilog/ExportVerilog.cpp"
SIMULATOR = "lib/pipeline/Simulation/Simulator.cpp"
RUN = "lib/pipeline/Simulation/Run.cpp"
OPERATIONS = "include/pipeline/ArithOperations.def"

# (name, what it breaks, file, text, replacement)
MUTATIONS = [
    # The exporter: operators, one per class.
    ("export-add-as-sub", "operator: add/sub/mul", OPERATIONS,
     'PIPELINE_ARITH_OP(AddIOp, AddI, Adder, "+")',
     'PIPELINE_ARITH_OP(AddIOp, AddI, Adder, "-")'),
    ("export-mul-as-add", "operator: add/sub/mul", OPERATIONS,
     'PIPELINE_ARITH_OP(MulIOp, MulI, Multiplier, "*")',
     'PIPELINE_ARITH_OP(MulIOp, MulI, Multiplier, "+")'),
    ("export-and-as-or", "operator: bitwise", OPERATIONS,
     'PIPELINE_ARITH_OP(AndIOp, AndI, Logic, "&")',
     'PIPELINE_ARITH_OP(AndIOp, AndI, Logic, "|")'),
    ("export-xor-as-or", "operator: bitwise", OPERATIONS,
     'PIPELINE_ARITH_OP(XOrIOp, XOrI, Logic, "^")',
     'PIPELINE_ARITH_OP(XOrIOp, XOrI, Logic, "|")'),
    ("export-shl-as-shr", "operator: shift", EXPORT,
     '.Case([&](ShLIOp) { logicalShift("<<"); })',
     '.Case([&](ShLIOp) { logicalShift(">>"); })'),
    ("export-shrsi-logical", "operator: shift", EXPORT,
     'os << "$unsigned($signed(" << operand(0) << ") >>> " << amount',
     'os << "$unsigned((" << operand(0) << ") >> " << amount'),
    ("export-divsi-unsigned", "operator: division", EXPORT,
     ".Case([&](DivSIOp) { signedQuotient(); })",
     '.Case([&](DivSIOp) { binary("/"); })'),
    ("export-remui-as-divui", "operator: division", OPERATIONS,
     'PIPELINE_ARITH_OP(RemUIOp, RemUI, Divider, "%")',
     'PIPELINE_ARITH_OP(RemUIOp, RemUI, Divider, "/")'),
    ("export-floordiv-rounds-up", "operator: division", EXPORT,
     '.Case([&](FloorDivSIOp) { roundedQuotient(true, "-"); })',
     '.Case([&](FloorDivSIOp) { roundedQuotient(false, "-"); })'),
    ("export-ult-as-ule", "operator: comparison", EXPORT,
     'case CmpIPredicate::ult:\n          return binary("<");',
     'case CmpIPredicate::ult:\n          return binary("<=");'),
    ("export-sge-unsigned", "operator: comparison", EXPORT,
     'case CmpIPredicate::sge:\n          return signedBinary(">=");',
     'case CmpIPredicate::sge:\n          return binary(">=");'),
    ("export-minsi-unsigned", "operator: min/max", EXPORT,
     '.Case([&](MinSIOp) { select([&] { signedBinary("<"); }); })',
     '.Case([&](MinSIOp) { select([&] { binary("<"); }); })'),
    ("export-maxui-as-minui", "operator: min/max", EXPORT,
     '.Case([&](MaxUIOp) { select([&] { binary(">"); }); })',
     '.Case([&](MaxUIOp) { select([&] { binary("<"); }); })'),
    ("export-select-swapped", "operator: select", EXPORT,
     'os << operand(0) << " ? " << operand(1) << " : " << operand(2);',
     'os << operand(0) << " ? " << operand(2) << " : " << operand(1);'),
    ("export-extsi-as-extui", "operator: extension", EXPORT,
     "      .Case<ExtSIOp, TruncIOp, IndexCastOp>([&](Operation *) {\n"
     "        os << resize(op->getOperand(0),\n"
     "                     getHardwareWidth(op->getResult(0).getType()), true);",
     "      .Case<ExtSIOp, TruncIOp, IndexCastOp>([&](Operation *) {\n"
     "        os << resize(op->getOperand(0),\n"
     "                     getHardwareWidth(op->getResult(0).getType()), false);"),
    # A comparison that an extreme decides (`x <u 0`) folds to the other
    # result.
    ("prepare-fold-extreme-inverted", "pass: constant folding",
     "lib/pipeline/ConstantFolding.cpp",
     "  return builder.getIntegerAttr(builder.getI1Type(), result);",
     "  return builder.getIntegerAttr(builder.getI1Type(), !result);"),
    # The exporter: control, one per rule of docs/Semantics.md.
    ("export-drops-clock-gates", "control: clock gates", EXPORT,
     "      if (!load.gates.empty())",
     "      if (false && !load.gates.empty())"),
    ("export-ignores-reset", "control: reset", EXPORT,
     "  bool hasReset = static_cast<bool>(reset);",
     "  bool hasReset = false;"),
    ("export-reset-clears-data", "control: reset keeps data", EXPORT,
     "    if (options.resetClearsData)\n",
     "    if (!options.resetClearsData)\n"),
    ("export-fire-ignores-hold", "control: hold and fire", EXPORT,
     '  if (!hold.empty())\n    os << " & ~" << hold;\n  os << ";\\n";',
     '  os << ";\\n";'),
    ("export-valid-moves-under-hold", "control: hold keeps the valid bit",
     EXPORT,
     '    os << indent << "end else ";\n'
     '    if (!hold.empty())\n'
     '      os << "if (!" << hold << ") ";\n',
     '    os << indent << "end else ";\n'),
    ("export-entry-always-enabled", "control: enable", EXPORT,
     '    llvm::StringRef source = stage ? valid[stage] : goName;',
     '    llvm::StringRef source =\n'
     '        stage ? valid[stage] : llvm::StringRef("1\'b1");'),
    ("export-done-is-valid", "control: done", EXPORT,
     '        os << "  assign " << name << " = " << fire[stage] << ";\\n";',
     '        os << "  assign " << name << " = "\n'
     '              << (stage ? valid[stage] : std::string("go")) << ";\\n";'),
    ("export-latency-loads-under-stall", "control: latency registers", EXPORT,
     "    for (const Load &load : loads[stage]) {\n      os << inner << \"  \";",
     "    for (const Load &load : loads[stage]) {\n"
     "      if (load.cycles && !hold.empty())\n"
     "        continue;\n      os << inner << \"  \";"),
    ("export-passthrough-off-by-one", "control: passthroughs", EXPORT,
     "      Value operand = previous.getPassthroughs()[i - numRegisters];",
     "      Value operand = previous.getPassthroughs()[(i - numRegisters + 1) %\n"
     "                                                 previous.getPassthroughs().size()];"),
    ("export-no-module", "export: no module", EXPORT,
     "        return emitModule(pipeline, interface, names, *valueNames, options,\n"
     "                          out);",
     "        return success();"),
    # The simulator.
    ("sim-ignores-clock-gates", "control: clock gates", SIMULATOR,
     "      open &= w[p.gates[g]] != 0;", "      open &= true;"),
    ("sim-keeps-first-outside-value", "control: outside values", RUN,
     "    row.apply(simulator);\n    simulator.evaluate();\n",
     "    if (!cycles) {\n      row.apply(simulator);\n    } else {\n"
     "      simulator.setGo(row.go);\n      simulator.setStall(row.stall);\n"
     "      simulator.setReset(row.reset);\n"
     "      for (unsigned p = 0; p < interface.numDataInputs; ++p)\n"
     "        simulator.setInput(p, row.inputs[p]);\n    }\n"
     "    simulator.evaluate();\n"),
    ("sim-hold-wins-over-reset", "control: reset wins over hold", SIMULATOR,
     "  if (reset && program->ports.hasReset) {",
     "  if (reset && program->ports.hasReset && !stall) {"),
    ("sim-entry-never-holds", "control: hold", SIMULATOR,
     "      h[k] = follows[k];",
     "      h[k] = follows[k] && k;"),
    ("sim-reset-ignored", "control: reset", SIMULATOR,
     "  if (reset && program->ports.hasReset) {",
     "  if (false && reset && program->ports.hasReset) {"),
    # The dialect's stall classification, which simulator and exporter
    # share: only the independent model reads the array on its own.
    ("stage-zero-never-exempt", "dialect: stallability", 
     "lib/pipeline/ScheduledPipelineOp.cpp",
     "  if (isStallExempt(stallability, index))\n    return StageStallKind::StallExempt;",
     "  if (index && isStallExempt(stallability, index))\n"
     "    return StageStallKind::StallExempt;"),
    # The passes.
    ("materialize-register-as-passthrough", "pass: materialization",
     "lib/pipeline/Transforms/MaterializeRegisters.cpp",
     "bool isRegister = boundary >= carried.firstRegisterStage;",
     "bool isRegister = boundary > carried.firstRegisterStage;"),
    ("schedule-chains-past-period", "pass: scheduling",
     "lib/pipeline/Scheduling/SchedulingProblem.cpp",
     "if (getLatestArrival(through[op]) > clockPeriod) {",
     "if (getLatestArrival(through[op]) > 2 * clockPeriod) {"),
    ("report-register-bits-short", "pass: stage report",
     "lib/pipeline/Transforms/StageSummary.cpp",
     "    bits += getHardwareWidth(reg.value.getType());",
     "    bits += getHardwareWidth(reg.value.getType()) / 2;"),
]

TOOLS = ["pipeline-opt", "pipeline-sim", "pipeline-translate",
         "pipeline-generate"]
TESTS = ["PipelineTests", "PipelineGeneratorTests"]


def sh(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True,
                          errors="replace", **kwargs)


def copy_sources(destination):
    """Copies the tracked and new files of the checkout to `destination`,
    keeping the timestamps of files that did not change so that rebuilds
    stay small."""
    files = sh(["git", "ls-files", "-co", "--exclude-standard"],
               cwd=ROOT).stdout.split("\n")
    wanted = set(filter(None, files))
    # Files that the checkout no longer has go (a moved source would break
    # the build).
    for directory, _, names in os.walk(destination):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.relpath(path, destination) not in wanted:
                os.remove(path)
    for name in filter(None, files):
        source = os.path.join(ROOT, name)
        target = os.path.join(destination, name)
        if not os.path.isfile(source):
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if (os.path.exists(target) and
                open(source, "rb").read() == open(target, "rb").read()):
            continue
        shutil.copy2(source, target)


def build(options, targets):
    result = sh(["ninja", "-C", options.build, f"-j{options.jobs}", *targets])
    return result.returncode == 0, result.stdout[-3000:]


def campaign(options):
    """The checks in order; yields (name, failed, detail)."""
    check = [sys.executable, os.path.join(options.src, "scripts",
                                          "verilog-check.py"),
             "--bin", os.path.join(options.build, "bin"),
             f"--jobs={options.jobs}"]
    # The files that `make cosim` checks.
    designs = os.path.join(options.src, "examples", "designs")
    files = [os.path.join(options.src, f) for f in
             ("examples/multiply-accumulate.mlir",
              "examples/stalling-pipeline.mlir",
              "test/Target/Verilog/Inputs/rounding-divisions.mlir",
              "test/Target/Verilog/Inputs/wide-division.mlir")]
    files += sorted(os.path.join(designs, f) for f in os.listdir(designs)
                    if f.endswith(".mlir"))
    generated = [f"--generate={options.pipelines}"]
    result = sh(check + ["cosim", f"--cycles={options.cycles}", *generated,
                         *files])
    mismatches = set(re.findall(r"^MISMATCH \(([^)]*)\) (\S+)", result.stdout,
                                re.M))
    by = {}
    for who, _ in mismatches:
        by[who] = by.get(who, 0) + 1
    detail = ", ".join(f"{who} {count}" for who, count in sorted(by.items()))
    if result.returncode and not mismatches:
        # A tool that fails (an export that writes no module, say) fails
        # the campaign too; the table shows how.
        detail = "error: " + (result.stderr or result.stdout).strip().split(
            "\n")[-1][:100]
    yield "cosim", result.returncode != 0, detail
    result = sh(check + ["synth", *generated, *files])
    count = re.search(r"(\d+) mismatches", result.stdout)
    yield "synth", result.returncode != 0, (
        f"{count.group(1)} files" if count and result.returncode else
        (result.stderr.strip().split("\n")[-1][:120] if result.returncode
         else ""))
    result = sh(check + ["lint", f"--generate={min(options.pipelines, 40)}",
                         *files])
    yield "lint", result.returncode != 0, (
        (result.stdout + result.stderr).strip().split("\n")[-1][:120]
        if result.returncode else "")
    ok, log = build(options, TESTS)
    if not ok:
        yield "generated-pipeline tests", True, "does not build"
        return
    bin_dir = os.path.join(options.build, "bin")
    # Parameterized suites carry a prefix and a suffix (Paths/SchedulingTest).
    result = sh([os.path.join(bin_dir, "PipelineTests"),
                 "--gtest_filter=*SimulationPropertyTest*:*SchedulingTest*"])
    if not re.search(r"^\[==========\] [1-9]\d* tests? from", result.stdout,
                     re.M):
        # A filter that no longer matches would pass whatever the code does.
        raise SystemExit("mutate: the filter of the generated-pipeline tests "
                         "matches no test")
    failed = re.findall(r"^\[  FAILED  \] (\S+)", result.stdout, re.M)
    result2 = sh([os.path.join(bin_dir, "PipelineGeneratorTests")])
    failed += re.findall(r"^\[  FAILED  \] (\S+)", result2.stdout, re.M)
    yield ("generated-pipeline tests",
           bool(result.returncode or result2.returncode),
           ", ".join(sorted(set(failed)))[:120])


def stale_faults(root):
    """The names of the faults whose text is not in `root` exactly once."""
    stale = []
    for name, _, path, text, _ in MUTATIONS:
        with open(os.path.join(root, path)) as file:
            if file.read().count(text) != 1:
                stale.append(name)
    return stale


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT,
                                                            "build-mutate"))
    parser.add_argument("--pipelines", type=int, default=300)
    parser.add_argument("--cycles", type=int, default=500)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--table", help="also write the kill table here")
    parser.add_argument("--check-applies", action="store_true",
                        help="only check that every fault applies")
    parser.add_argument("--root", default=ROOT,
                        help="the sources --check-applies reads")
    options = parser.parse_args()
    if options.check_applies:
        stale = stale_faults(options.root)
        for name in stale:
            print(f"stale: {name}: its text is not there exactly once")
        print(f"mutate: {len(MUTATIONS) - len(stale)} of {len(MUTATIONS)} "
              f"faults apply")
        return 1 if stale else 0
    options.src = os.path.join(options.build_dir, "src")
    options.build = os.path.join(options.build_dir, "build")
    copy_sources(options.src)
    if not os.path.exists(os.path.join(options.build, "build.ninja")):
        result = sh(["cmake", "-S", options.src, "-B", options.build, "-G",
                     "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                     "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache",
                     "-DCMAKE_C_COMPILER_LAUNCHER=ccache"])
        if result.returncode:
            sys.exit(result.stdout + result.stderr)
    ok, log = build(options, TOOLS + TESTS)
    if not ok:
        sys.exit(f"the unmutated sources do not build:\n{log}")

    rows, bad = [], 0
    for name, what, path, text, replacement in MUTATIONS:
        if options.only and name not in options.only:
            continue
        start = time.time()
        source = os.path.join(options.src, path)
        original = open(source).read()
        if original.count(text) != 1:
            rows.append((name, what, "STALE: the text to replace is not "
                         "there exactly once", "", 0))
            bad += 1
            print(rows[-1], flush=True)
            continue
        try:
            with open(source, "w") as file:
                file.write(original.replace(text, replacement))
            ok, log = build(options, TOOLS)
            if not ok:
                rows.append((name, what, "STALE: does not build", "", 0))
                bad += 1
                continue
            killer, passed = None, []
            for check, failed, detail in campaign(options):
                if failed:
                    killer = f"{check}" + (f" ({detail})" if detail else "")
                    break
                passed.append(check)
            if not killer:
                bad += 1
            rows.append((name, what, killer or "SURVIVED",
                         ", ".join(passed), time.time() - start))
        finally:
            with open(source, "w") as file:
                file.write(original)
        print(rows[-1], flush=True)
    build(options, TOOLS)

    lines = ["| planted fault | breaks | caught by | passed before |",
             "|---|---|---|---|"]
    for name, what, killer, passed, _ in rows:
        lines.append(f"| {name} | {what} | {killer} | {passed or '-'} |")
    table = "\n".join(lines)
    print(table)
    if options.table:
        with open(options.table, "w") as file:
            file.write(table + "\n")
    print(f"mutate: {len(rows)} faults, {len(rows) - bad} caught, {bad} "
          f"survived or stale")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

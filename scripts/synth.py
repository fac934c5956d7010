"""The gate model of the delay table and of `make check-timing`, in one
place: how an exported module is synthesized and how its depth is counted.

- Yosys's generic synthesis up to fine-grained cells, with every carry chain
  (`$lcu`, which adders, subtracters and comparators use) built as a
  Kogge-Stone prefix network (`timing/kogge-stone.v`), the fast adder a
  timing-driven flow picks;
- ABC maps the result onto the gates AND, NAND, OR, NOR, XOR, XNOR, ANDNOT,
  ORNOT, MUX (and NOT), each of unit delay, with `abc -fast`: the mapping
  keeps the structure synthesis built, so that an adder stays a prefix
  adder instead of being re-derived as a ripple chain for area;
- the delay of a module is its longest path in gates, from an input or a
  register output to an output or a register input (`ltp -noff` once the
  flip-flops are cut).
"""

import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
KOGGE_STONE = os.path.join(HERE, "timing", "kogge-stone.v")
GATES = "AND,NAND,OR,NOR,XOR,XNOR,ANDNOT,ORNOT,MUX"


def export(tools, source):
    """Exports the pipelines of `source` and returns the .sv path."""
    output = os.path.splitext(source)[0] + ".sv"
    subprocess.run([os.path.join(tools, "pipeline-translate"),
                    "--export-verilog", source, "-o", output], check=True)
    return output


def script(verilog):
    """The Yosys commands that map `verilog` under the gate model."""
    return (f"read_verilog -sv {verilog}; "
            "synth -run begin:fine; "
            f"techmap -map {KOGGE_STONE} -map +/techmap.v; opt -fast; "
            f"abc -fast -g {GATES}; opt_clean")


def depths(verilog, workdir, extra=""):
    """Synthesizes every module of `verilog` and returns its longest
    register-to-register (or port-to-port) path in gates, by module name.
    `extra` runs after mapping (e.g. retiming)."""
    log = os.path.join(workdir, os.path.basename(verilog) + ".ltp")
    commands = script(verilog) + (f"; {extra}" if extra else "") + \
        f"; tee -q -o {log} ltp -noff"
    subprocess.run(["yosys", "-q", "-p", commands], check=True,
                   stdout=subprocess.DEVNULL)
    with open(log) as f:
        text = f.read()
    return {m.group(1): int(m.group(2)) for m in re.finditer(
        r"Longest topological path in (\S+) \(length=(\d+)\)", text)}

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

import json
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


def stage_depths(verilog, workdir, num_stages):
    """Synthesizes the single pipeline module of `verilog` and returns, for
    each of its `num_stages` stages, the longest path in gates into the
    data of the registers that end the stage (or the data outputs, for the
    last), and the longest into any input of those registers (enables,
    resets and valid bits too) or any output, counted like `ltp`: from an
    input or a register output."""
    netlist = os.path.join(workdir, os.path.basename(verilog) + ".json")
    subprocess.run(["yosys", "-q", "-p",
                    script(verilog) + f"; write_json {netlist}"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(netlist) as f:
        (module,) = json.load(f)["modules"].values()
    driver, registers = {}, []
    for cell in module["cells"].values():
        outputs = [port for port, direction in cell["port_directions"].items()
                   if direction == "output"]
        if "Q" in cell["connections"]:
            registers.append(cell)
            continue
        for port in outputs:
            for bit in cell["connections"][port]:
                driver[bit] = cell
    depth = {}

    def depth_of(bit):
        # Iteratively, as paths may be long: a bit driven by a gate is one
        # more than the deepest input bit of that gate.
        stack = [bit]
        while stack:
            top = stack[-1]
            if top in depth or top not in driver:
                depth.setdefault(top, 0)
                stack.pop()
                continue
            cell = driver[top]
            inputs = [b for port, direction in cell["port_directions"].items()
                      if direction == "input"
                      for b in cell["connections"][port]]
            pending = [b for b in inputs if b not in depth and b in driver]
            if pending:
                stack.extend(pending)
                continue
            depth[top] = 1 + max((depth.get(b, 0) for b in inputs), default=0)
            stack.pop()
        return depth[bit]

    # The stage whose logic a register ends: the one before s{k}_... for a
    # stage register; for register n of a latency region that stage k
    # starts (s{k}_latency{j}_result{r}_reg{n}), stage k + n - 1.
    end_of_bit = {}
    for name, net in module["netnames"].items():
        latency = re.match(r"s(\d+)_latency\d+_result\d+_reg(\d+)", name)
        stage = re.match(r"s(\d+)_", name)
        if latency:
            end = int(latency.group(1)) + int(latency.group(2)) - 1
        elif stage:
            end = int(stage.group(1)) - 1
        else:
            continue
        for bit in net["bits"]:
            end_of_bit.setdefault(bit, end)
    valid_bits = {bit for name, net in module["netnames"].items()
                  if re.fullmatch(r"s\d+_valid", name) for bit in net["bits"]}
    data, every = [0] * num_stages, [0] * num_stages

    def record(end, bits, is_data):
        for bit in bits:
            if isinstance(bit, int):
                every[end] = max(every[end], depth_of(bit))
                if is_data:
                    data[end] = max(data[end], depth_of(bit))

    for cell in registers:
        end = end_of_bit.get(cell["connections"]["Q"][0])
        if end is None or not 0 <= end < num_stages:
            raise RuntimeError(f"a register of {verilog} has no stage name")
        is_data = cell["connections"]["Q"][0] not in valid_bits
        for port, bits in cell["connections"].items():
            if port not in ("C", "Q"):
                record(end, bits, is_data and port == "D")
    for name, port in module["ports"].items():
        if port["direction"] == "output":
            record(num_stages - 1, port["bits"], name != "done")
    return data, every

#!/usr/bin/env python3
"""A second, independent model of scheduled pipelines, written from
docs/Semantics.md alone: it shares no code with pipeline-sim (it reads the
generic form that pipeline-opt prints and does its own stage order, stall
classification, outside values, operations and clock edges).

  reference-model.py run FILE.mlir STIMULUS.csv     timed output CSV
  reference-model.py waves FILE.mlir STIMULUS.csv   per cycle the control
                                                    inputs, every stage's
                                                    enable and fire, the
                                                    outputs and done
  reference-model.py flip-flops FILE.mlir           flip-flop bits per
                                                    scheduled pipeline

`run` simulates the only scheduled pipeline of FILE (register-materialized
by pipeline-opt when it still uses `pipeline.src`) on a stimulus file as
pipeline-sim writes it (--stimulus-out: columns go, stall, reset where the
pipeline has them, the data inputs, the ext{i} columns, in that order) and
writes the timed output CSV (`cycle,done,` and one column per output) to
standard output. `waves` writes instead, per cycle, what pipeline-sim's VCD
shows of those signals, in its order and under its names: `go`, `stall`
and `reset` (where the pipeline has them), `s{k}_valid` and `s{k}_fire` of
every stage, the outputs (every cycle) and `done`. `flip-flops` prints, one line per pipeline, the register
bits of every stage, one valid bit per stage after the first (with the
stages appended for late latency results) and latency x result bits of
every latency operation.
"""

import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# --- the generic form -------------------------------------------------------


class Op:
    def __init__(self, name, results, operands, successors, properties):
        self.name = name
        self.results = results
        self.operands = operands
        self.successors = successors
        self.properties = properties
        self.regions = []  # Each a list of blocks.
        self.result_types = []
        self.parent = None  # The block.


class Block:
    def __init__(self, label, arguments):
        self.label = label
        self.arguments = arguments  # [(name, type)]
        self.ops = []
        self.parent = None  # The op.


OP_LINE = re.compile(
    r'^(?:(?P<results>%[\w.$-]+(?::\d+)?(?:, %[\w.$-]+(?::\d+)?)*) = )?'
    r'"(?P<name>[\w.]+)"\((?P<operands>[^)]*)\)'
    r'(?:\[(?P<successors>[^\]]*)\])?'
    r'(?: <\{(?P<properties>.*?)\}>)?'
    r'(?P<rest>.*)$')
BLOCK_LINE = re.compile(r'^(?P<label>\^[\w.$-]+)(?:\((?P<arguments>.*)\))?:')


def split_top(text, separator=","):
    """Splits `text` at `separator` outside brackets and strings."""
    parts, depth, current, quoted, escaped = [], 0, "", False, False
    for i, c in enumerate(text):
        if quoted:
            current += c
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                quoted = False
            continue
        if c == '"':
            quoted = True
        elif c in "([{<":
            depth += 1
        elif c in ")]}>" and not (c == ">" and text[i - 1] == "-"):
            depth -= 1
        if c == separator and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current.strip())
    return parts


def parse_properties(text):
    properties = {}
    for entry in split_top(text or ""):
        key, _, value = entry.partition(" = ")
        properties[key.strip()] = value.strip()
    return properties


def result_names(text):
    names = []
    for part in (text.split(", ") if text else []):
        name, _, count = part.partition(":")
        names += ([f"{name}#{i}" for i in range(int(count))] if count
                  else [name])
    return names


def signature_results(text):
    """The result types of a trailing `: (operands) -> results`."""
    _, _, results = text.rpartition("->")
    results = results.strip()
    if results.startswith("("):
        results = results[1:-1]
    return split_top(results) if results else []


def open_block(stack, op):
    """Starts a new block in the last region of `op`, on `stack`."""
    block = Block(None, [])
    block.parent = op
    op.regions[-1].append(block)
    stack.append(block)
    return block


def open_region(stack, op):
    """Starts a new region of `op` and its entry block, on `stack`."""
    op.regions.append([])
    stack.append(op)
    open_block(stack, op)


def parse_generic(text):
    """Returns the top-level ops of a module printed in generic form."""
    root = Block("^root", [])
    stack = [root]  # Blocks and ops with open regions.
    for raw in text.splitlines():
        line = re.sub(r"\s*// pred:.*$", "", raw).strip()
        if not line:
            continue
        if line.startswith("})") or line == "}, {":
            op = stack.pop()
            while not isinstance(op, Op):
                op = stack.pop()
            if line == "}, {":
                open_region(stack, op)
                continue
            op.result_types = signature_results(line[2:])
            continue
        block_match = BLOCK_LINE.match(line)
        if block_match:
            block = stack[-1]
            op = block.parent
            if block.ops or block.label is not None:
                stack.pop()
                block = open_block(stack, op)
            block.label = block_match.group("label")
            for argument in split_top(block_match.group("arguments") or ""):
                name, _, type_ = argument.partition(":")
                block.arguments.append((name.strip(), type_.strip()))
            continue
        match = OP_LINE.match(line)
        if not match:
            raise ValueError(f"cannot read: {line}")
        op = Op(match.group("name"), result_names(match.group("results")),
                [o.strip() for o in match.group("operands").split(",")
                 if o.strip()],
                [s.strip() for s in (match.group("successors") or "").split(",")
                 if s.strip()],
                parse_properties(match.group("properties")))
        block = stack[-1]
        op.parent = block
        block.ops.append(op)
        rest = match.group("rest")
        if rest.strip().startswith("({"):
            open_region(stack, op)
        else:
            op.result_types = signature_results(rest)
    return root.ops


def walk(op):
    yield op
    for region in op.regions:
        for block in region:
            for inner in block.ops:
                yield from walk(inner)


def width(type_):
    if type_ == "index":
        return 64
    match = re.fullmatch(r"i(\d+)", type_)
    if not match:
        raise ValueError(f"no hardware width: {type_}")
    return int(match.group(1))


def int_list(text):
    """The integers of `array<i32: 1, 2>`, or of `[1, 2]`, or `3 : i64`."""
    if text.startswith("array<"):
        text = text.split(":", 1)[1]
    elif not text.startswith("["):
        text = text.split(":", 1)[0]
    return [int(x) for x in re.findall(r"-?\d+", text)]


# --- a pipeline -------------------------------------------------------------


class Pipeline:
    """What docs/Semantics.md needs of one `pipeline.scheduled`."""

    def __init__(self, op, module_ops):
        self.op = op
        segments = int_list(op.properties["operandSegmentSizes"])
        operands = list(op.operands)
        groups = []
        for size in segments:
            groups.append(operands[:size])
            operands = operands[size:]
        self.inputs, stall, self.clock, reset, self.go = groups
        self.stall = stall[0] if stall else None
        self.reset = reset[0] if reset else None
        self.types, self.definers, self.constants = {}, {}, {}
        for top in module_ops:
            for inner in walk(top):
                for block in (b for r in inner.regions for b in r):
                    for name, type_ in block.arguments:
                        self.types[name] = type_
                for name, type_ in zip(inner.results, inner.result_types):
                    self.types[name] = type_
                    self.definers[name] = inner
                if inner.name == "arith.constant":
                    self.constants[inner.results[0]] = parse_constant(
                        inner.properties["value"],
                        width(inner.result_types[0]))
        blocks = op.regions[0]
        labels = {}
        for position, block in enumerate(blocks):
            labels[block.label or "^bb0"] = block
        inside = set()
        for block in blocks:
            inside.update(name for name, _ in block.arguments)
            for top in block.ops:
                for inner in walk(top):
                    inside.update(inner.results)
                    for region in inner.regions:
                        for b in region:
                            inside.update(n for n, _ in b.arguments)
        # Stages: from the entry block along the `pipeline.stage` successors.
        self.stages = [blocks[0]]
        while self.stages[-1].ops[-1].name == "pipeline.stage":
            self.stages.append(labels[self.stages[-1].ops[-1].successors[0]])
        self.stage_of = {id(b): k for k, b in enumerate(self.stages)}
        # Outside values, in order of first use in a pre-order walk of the
        # body, every block in region order.
        own = {self.stall, self.reset, self.clock[0]}
        self.extras = []
        for block in blocks:
            for top in block.ops:
                for inner in walk(top):
                    for operand in inner.operands:
                        if (operand not in inside and operand not in own and
                                operand not in self.constants and
                                operand not in self.extras):
                            self.extras.append(operand)
        self.kinds = self.stall_kinds()
        self.latencies = []  # (stage, op, L)
        for k, stage in enumerate(self.stages):
            for inner in stage.ops:
                if inner.name == "pipeline.latency":
                    self.latencies.append(
                        (k, inner, int_list(inner.properties["latency"])[0]))
        self.num_timed = max([len(self.stages)] +
                             [s + l + 1 for s, _, l in self.latencies])

    def stall_kinds(self):
        """Entry k of `stallability` classifies stage k of the stage order;
        a stage without an entry is stallable. Behind a non-entry exempt
        stage, stallable stages are behind-exempt."""
        n = len(self.stages)
        if self.stall is None:
            return ["none"] * n
        text = self.op.properties.get("stallability")
        if text is None:
            return ["follows"] * n
        flags = [x.strip() == "true" for x in text.strip("[]").split(",")
                 if x.strip()]
        kinds, exempt_before = [], False
        for k in range(n):
            if k < len(flags) and not flags[k]:
                kinds.append("exempt")
            else:
                kinds.append("behind" if exempt_before else "follows")
            if k >= 1 and k < len(flags) and not flags[k]:
                exempt_before = True
        return kinds

    def handing(self, k):
        """The `pipeline.stage` that ends stage k - 1, handing on to stage k,
        with its numbers of registers and of passthroughs."""
        terminator = self.stages[k - 1].ops[-1]
        registers, passes = int_list(
            terminator.properties["operandSegmentSizes"])[:2]
        return terminator, registers, passes

    def flip_flops(self):
        bits = 0
        for k in range(1, len(self.stages)):
            terminator, registers, _ = self.handing(k)
            bits += sum(width(self.types[v])
                        for v in terminator.operands[:registers])
        for _, op, latency in self.latencies:
            bits += latency * sum(width(t) for t in op.result_types)
        return bits + self.num_timed - 1


def parse_constant(text, bits):
    value = text.split(":")[0].strip()
    if value in ("true", "false"):
        return int(value == "true")
    return int(value, 0) % (1 << bits)


# --- operations -------------------------------------------------------------


def signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) & 1 else value


def divide(a, b, rounding):
    """a / b for Python integers, b != 0, rounded as named."""
    q = abs(a) // abs(b)
    negative = (a < 0) != (b < 0)
    exact = q * abs(b) == abs(a)
    if negative:
        q = -q
        if rounding == "floor" and not exact:
            q -= 1
    elif rounding == "ceil" and not exact:
        q += 1
    return q


PREDICATES = ["eq", "ne", "slt", "sle", "sgt", "sge", "ult", "ule", "ugt",
              "uge"]


def compute(op, args, types, result_type):
    bits = width(types[0]) if types else 0
    mask = (1 << bits) - 1
    name = op.name[len("arith."):]
    a = args[0] if args else 0
    b = args[1] if len(args) > 1 else 0
    sa, sb = (signed(a, bits), signed(b, bits)) if bits else (0, 0)
    if name == "addi":
        return (a + b) & mask
    if name == "subi":
        return (a - b) & mask
    if name == "muli":
        return (a * b) & mask
    if name == "andi":
        return a & b
    if name == "ori":
        return a | b
    if name == "xori":
        return a ^ b
    if name == "shli":
        return (a << b) & mask if b < bits else 0
    if name == "shrui":
        return a >> b if b < bits else 0
    if name == "shrsi":
        return (sa >> min(b, bits)) & mask
    if name in ("divui", "remui", "ceildivui"):
        if b == 0:
            return 0
        if name == "divui":
            return a // b
        if name == "remui":
            return a % b
        return -(-a // b)
    if name in ("divsi", "remsi", "ceildivsi", "floordivsi"):
        if b == 0:
            return 0
        if name == "remsi":
            return (sa - divide(sa, sb, "trunc") * sb) & mask
        rounding = {"divsi": "trunc", "ceildivsi": "ceil",
                    "floordivsi": "floor"}[name]
        return divide(sa, sb, rounding) & mask
    if name in ("minsi", "maxsi"):
        pick = min(sa, sb) if name == "minsi" else max(sa, sb)
        return pick & mask
    if name == "minui":
        return min(a, b)
    if name == "maxui":
        return max(a, b)
    if name == "cmpi":
        predicate = PREDICATES[int_list(op.properties["predicate"])[0]]
        x, y = (sa, sb) if predicate[0] == "s" else (a, b)
        return int({"eq": x == y, "ne": x != y, "lt": x < y, "le": x <= y,
                    "gt": x > y, "ge": x >= y}[predicate.lstrip("su")
                                               if predicate not in ("eq", "ne")
                                               else predicate])
    if name == "select":
        return args[1] if a else args[2]
    to = width(result_type)
    if name in ("extui", "index_castui", "trunci"):
        return a & ((1 << to) - 1)
    if name in ("extsi", "index_cast"):
        return sa & ((1 << to) - 1)
    raise ValueError(f"no semantics for {op.name}")


# --- the timed run ----------------------------------------------------------


class Run:
    def __init__(self, pipeline):
        self.p = pipeline
        n = pipeline.num_timed
        self.valid = [0] * n
        # Stage registers, keyed by the target stage's argument name, and
        # latency registers, keyed by (result name, j).
        self.registers = {}
        for k in range(1, len(pipeline.stages)):
            _, count, _ = pipeline.handing(k)
            for name, _ in pipeline.stages[k].arguments[:count]:
                self.registers[name] = 0
        for _, op, latency in pipeline.latencies:
            for result in op.results:
                for j in range(1, latency + 1):
                    self.registers[(result, j)] = 0

    def cycle(self, row):
        """Computes the wires of a cycle from its stimulus row (a dict)."""
        p = self.p
        self.row = row
        self.values = {}
        n = len(p.stages)
        stall = row.get("stall", 0) if p.stall else 0
        self.hold = [int(bool(stall) and k < n and p.kinds[k] == "follows")
                     for k in range(p.num_timed)]
        self.enable = [row["go"]] + self.valid[1:]
        self.fire = [e & (1 - h) for e, h in zip(self.enable, self.hold)]

    def value(self, name):
        if name in self.values:
            return self.values[name]
        p = self.p
        if name in p.constants:
            return p.constants[name]
        if name == p.stall:
            return self.row.get("stall", 0)
        if name == p.reset:
            return self.row.get("reset", 0)
        if name in p.extras:
            return self.row["ext"][p.extras.index(name)]
        result = None
        for k, stage in enumerate(p.stages):
            names = [a for a, _ in stage.arguments]
            if name not in names:
                continue
            i = names.index(name)
            if i == len(names) - 1:
                result = self.enable[k]
            elif k == 0:
                result = self.row["inputs"][i]
            else:
                handing, count, _ = p.handing(k)
                if i < count:
                    result = self.registers[name]
                else:
                    result = self.value(handing.operands[i])
            break
        if result is None:
            op = p.definers[name]
            if op.name == "pipeline.latency":
                latency = int_list(op.properties["latency"])[0]
                result = self.registers[(name, latency)]
            else:
                args = [self.value(o) for o in op.operands]
                result = compute(op, args, [p.types[o] for o in op.operands],
                                 op.result_types[0])
        self.values[name] = result
        return result

    def outputs(self):
        last = self.p.stages[-1].ops[-1]
        return [self.value(o) for o in last.operands]

    def latency_source(self, op, index, j):
        if j == 1:
            body = op.regions[0][0]
            return self.value(body.ops[-1].operands[index])
        return self.registers[(op.results[index], j - 1)]

    def edge(self):
        p = self.p
        reset = self.row.get("reset", 0) if p.reset else 0
        loads = {}
        for k in range(1, len(p.stages)):
            if reset or self.hold[k] or not self.fire[k - 1]:
                continue
            handing, count, passes = p.handing(k)
            gates = int_list(handing.properties["clockGatesPerRegister"])
            gate_operands = handing.operands[count + passes:]
            for i, (name, _) in enumerate(p.stages[k].arguments[:count]):
                these = gate_operands[sum(gates[:i]):sum(gates[:i + 1])]
                if all(self.value(g) for g in these):
                    loads[name] = self.value(handing.operands[i])
        for s, op, latency in p.latencies:
            for j in range(1, latency + 1):
                if reset or self.hold[s + j] or not self.fire[s + j - 1]:
                    continue
                for i, result in enumerate(op.results):
                    loads[(result, j)] = self.latency_source(op, i, j)
        self.registers.update(loads)
        self.valid = [0] + [0 if reset else
                            (self.valid[k] if self.hold[k] else
                             self.fire[k - 1])
                            for k in range(1, p.num_timed)]


def read_stimulus(path, pipeline):
    with open(path, errors="replace") as file:
        lines = [line for line in file.read().split("\n") if line.strip()]
    header = [c.strip() for c in lines[0].split(",")]
    controls = [c for c in ("go", "stall", "reset") if c in header]
    rows = []
    for line in lines[1:]:
        fields = [int(f.strip(), 0) for f in line.split(",")]
        row = dict(zip(controls, fields))
        data = fields[len(controls):]
        row["inputs"] = [v % (1 << width(pipeline.types[a]))
                         for v, (a, _) in zip(data, pipeline.stages[0].arguments)]
        row["ext"] = [v % (1 << width(pipeline.types[e]))
                      for v, e in zip(data[len(pipeline.inputs):],
                                      pipeline.extras)]
        rows.append(row)
    return rows


def generic_ops(binary_dir, path):
    with open(path, errors="replace") as file:
        needs_materialization = "pipeline.src" in file.read()
    command = [os.path.join(binary_dir, "pipeline-opt"),
               "--mlir-print-op-generic", path]
    if needs_materialization:
        command.insert(1, "--pipeline-materialize-registers")
    result = subprocess.run(command, capture_output=True, text=True,
                            errors="replace")
    if result.returncode:
        sys.exit(f"{path}: pipeline-opt failed\n{result.stderr}")
    module = parse_generic(result.stdout)
    return [inner for top in module for inner in walk(top)], module


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("command", choices=["run", "waves", "flip-flops"])
    parser.add_argument("file")
    parser.add_argument("stimulus", nargs="?")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    options = parser.parse_args()
    sys.setrecursionlimit(100000)
    ops, module = generic_ops(options.bin, options.file)
    pipelines = [Pipeline(op, module) for op in ops
                 if op.name == "pipeline.scheduled"]
    if options.command == "flip-flops":
        for pipeline in pipelines:
            print(pipeline.flip_flops())
        return 0
    if len(pipelines) != 1 or not options.stimulus:
        sys.exit("run needs a file with one scheduled pipeline and a stimulus")
    pipeline = pipelines[0]
    run = Run(pipeline)
    outputs = len(pipeline.op.results) - 1
    n = len(pipeline.stages)
    controls = [c for c, v in (("go", True), ("stall", pipeline.stall),
                               ("reset", pipeline.reset)) if v]
    if options.command == "waves":
        lines = [",".join(["cycle"] + controls +
                          [f"s{k}_{s}" for k in range(n)
                           for s in ("valid", "fire")] +
                          [f"out{j}" for j in range(outputs)] + ["done"])]
    else:
        lines = ["cycle,done" + "," * outputs]
    for t, row in enumerate(read_stimulus(options.stimulus, pipeline)):
        run.cycle(row)
        done = run.fire[n - 1]
        if options.command == "waves":
            values = ([row.get(c, 0) for c in controls] +
                      [x for k in range(n)
                       for x in (run.enable[k], run.fire[k])] +
                      run.outputs() + [done])
            lines.append(",".join(str(v) for v in [t] + values))
        else:
            values = run.outputs() if done else [""] * outputs
            lines.append(",".join([str(t), str(done)] +
                                  [str(v) for v in values]))
        run.edge()
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())

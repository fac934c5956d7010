"""Writes a function holding pipelines nested DEPTH deep.

Usage: deep_nesting.py unscheduled|scheduled DEPTH
"""

import sys

kind, depth = sys.argv[1], int(sys.argv[2])
header = "func.func @deep(%clk: !seq.clock, %go: i1) -> i1 {\n"
if kind == "scheduled":
    header += ("%top = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) "
               "-> () {\n")
opening = "".join(
    f"%d{i} = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e{i}) "
    "-> () {\n" for i in range(depth))
closing = "pipeline.return\n}\n" * depth
footer = "return %d0 : i1\n}\n"
if kind == "scheduled":
    footer = "pipeline.return\n}\nreturn %top : i1\n}\n"
sys.stdout.write(header + opening + closing + footer)

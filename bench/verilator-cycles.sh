#!/usr/bin/env bash
# Cycles per second of Verilator's compiled model of the exported
# 10- and 1,000-stage synthetic pipelines, driven like the simulator's
# benchmark (go at 1, fresh inputs every cycle); the model's build time is
# reported apart. Beside it, pipeline-sim-bench's figure for the same
# pipeline. Usage: bench/verilator-cycles.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/pipeline-verilog-bench" --write-ir="$work"
for stages in 10 1000; do
  "$build/bin/pipeline-translate" --export-verilog \
    "$work/synthetic-$stages.mlir" -o "$work/bench.sv"
  # The harness sets every data input (32 bits wide) and toggles the clock.
  inputs=$(sed -n 's/^  input  logic \[31:0\] \([a-z0-9_]*\).*/\1/p' "$work/bench.sv")
  cycles=$((stages == 10 ? 20000000 : 200000))
  {
    echo '#include "Vbench.h"'
    echo '#include <chrono>'
    echo '#include <cstdio>'
    echo 'int main() {'
    echo '  Vbench model;'
    echo '  model.go = 1;'
    echo '  unsigned long long value = 1;'
    echo '  auto start = std::chrono::steady_clock::now();'
    echo "  for (long cycle = 0; cycle < $cycles; ++cycle) {"
    for input in $inputs; do
      echo "    model.$input = (unsigned)(value += 0x9e3779b97f4a7c15ull);"
    done
    echo '    model.clock = 0;'
    echo '    model.eval();'
    echo '    model.clock = 1;'
    echo '    model.eval();'
    echo '  }'
    echo '  double seconds = std::chrono::duration<double>('
    echo '      std::chrono::steady_clock::now() - start).count();'
    echo "  std::printf(\"%.3g cycles/s (out %u)\\n\", $cycles / seconds,"
    echo '              (unsigned)model.out);'
    echo '}'
  } > "$work/harness.cpp"
  start=$(date +%s.%N)
  verilator --cc --exe --build -O3 -j 2 -Wno-fatal -Wno-lint -Wno-style \
    --top-module bench --prefix Vbench --Mdir "$work/obj" \
    "$work/bench.sv" "$work/harness.cpp" > "$work/build.log" 2>&1
  built=$(date +%s.%N)
  echo "verilator, $stages stages: build $(echo "$built - $start" | bc) s," \
    "$("$work/obj/Vbench")"
  rm -rf "$work/obj"
done
if [ -x "$build/bin/pipeline-sim-bench" ]; then
  "$build/bin/pipeline-sim-bench" \
    --benchmark_filter='cycles/materialized/(10|1000)$' 2>/dev/null |
    sed -n 's/^\(cycles\S*\).* cycles\/s=\(\S*\).*/pipeline-sim, \1: \2 cycles/p'
fi

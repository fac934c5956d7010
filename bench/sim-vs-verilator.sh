#!/usr/bin/env bash
# pipeline-sim against Verilator's compiled model of the exported RTL, in one
# run, on the materialized synthetic pipelines of pipeline-bench (8 additions
# per stage, 4 registers, one clock-gated every other stage, 2 passthroughs).
# Both run the same random stimulus (go at 1, inputs drawn by pipeline-sim's
# generator, which the harness repeats draw for draw) and write the same
# per-cycle output CSV, which must be identical. Verilator builds with -O3
# and OPT_FAST=-O2. Reported per size: pipeline-sim's time to the first
# cycle (parse, prepare), its cycles per second and peak memory at two cycle
# counts, Verilator's build time, cycles per second and peak memory.
#
# Usage: bench/sim-vs-verilator.sh [BUILD_DIR]   (STAGES="10 100" by default;
#        CYCLES_10=... sets the cycles at 10 stages, and so on)
set -euo pipefail
build=$(realpath "${1:-build}")
stages_list=${STAGES:-10 100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }

for stages in $stages_list; do
  var="CYCLES_$stages"
  cycles=${!var:-$((20000000 / stages))}
  ir="$work/p$stages.mlir"
  "$build/bin/pipeline-bench" --emit="materialized/$stages/pipeline" > "$ir"
  "$build/bin/pipeline-translate" --export-verilog "$ir" -o "$work/bench.sv"
  module=$(sed -n 's/^module \([A-Za-z0-9_]*\).*/\1/p' "$work/bench.sv" | head -1)
  # Inputs in port order: data inputs (one draw each per cycle) and the
  # outside values ext{i} (drawn once, first); outputs in port order.
  mapfile -t data < <(sed -n 's/^  input  logic \[31:0\] \([a-z0-9_]*\),.*/\1/p' "$work/bench.sv")
  mapfile -t extra < <(sed -n 's/^  input  logic\( \[\([0-9]*\):0\]\)\? *\(ext[0-9]*\),.*/\2 \3/p' "$work/bench.sv")
  mapfile -t outs < <(sed -n 's/^  output logic \[31:0\] \([a-z0-9_]*\),.*/\1/p' "$work/bench.sv")
  {
    echo "#include \"V$module.h\""
    echo '#include <chrono>'
    echo '#include <cstdio>'
    echo '#include <random>'
    echo 'int main(int argc, char **argv) {'
    echo "  V$module model;"
    echo '  std::mt19937_64 random(1);'
    echo '  FILE *csv = std::fopen(argv[1], "w");'
    echo '  static char buffer[1 << 16];'
    echo '  std::setvbuf(csv, buffer, _IOFBF, sizeof buffer);'
    echo -n '  std::fputs("cycle,done'
    for o in "${outs[@]}"; do echo -n ",$o"; done
    echo '\n", csv);'
    for e in "${extra[@]}"; do
      set -- $e
      if [ $# -eq 1 ]; then width=1; name=$1; else width=$(($1 + 1)); name=$2; fi
      echo "  model.$name = random() & ((1ull << $width) - 1);"
    done
    echo '  model.go = 1;'
    echo '  auto start = std::chrono::steady_clock::now();'
    echo "  for (long cycle = 0; cycle < $cycles; ++cycle) {"
    echo '    random(); // go'
    for d in "${data[@]}"; do
      echo "    model.$d = (unsigned)random();"
    done
    echo '    model.clock = 0;'
    echo '    model.eval();'
    echo '    if (model.done)'
    echo -n '      std::fprintf(csv, "%ld,1'
    for o in "${outs[@]}"; do echo -n ",%u"; done
    echo -n '\n", cycle'
    for o in "${outs[@]}"; do echo -n ", (unsigned)model.$o"; done
    echo ');'
    echo '    else'
    echo -n '      std::fprintf(csv, "%ld,0'
    for o in "${outs[@]}"; do echo -n ","; done
    echo '\n", cycle);'
    echo '    model.clock = 1;'
    echo '    model.eval();'
    echo '  }'
    echo '  std::fclose(csv);'
    echo '  double seconds = std::chrono::duration<double>('
    echo '      std::chrono::steady_clock::now() - start).count();'
    echo "  std::printf(\"%.0f\\n\", $cycles / seconds);"
    echo '}'
  } > "$work/harness.cpp"

  start=$(date +%s.%N)
  verilator --cc --exe --build -O3 -MAKEFLAGS OPT_FAST=-O2 -j 2 -Wno-fatal \
    -Wno-lint -Wno-style --top-module "$module" --prefix "V$module" \
    --Mdir "$work/obj" "$work/bench.sv" "$work/harness.cpp" \
    > "$work/build.log" 2>&1
  built=$(date +%s.%N)
  /usr/bin/time -v "$work/obj/V$module" "$work/verilator.csv" \
    > "$work/verilator.rate" 2> "$work/verilator.time"

  # pipeline-sim: the time to the first cycle is a run of one cycle.
  sim() {
    /usr/bin/time -v -o "$work/sim.time" "$build/bin/pipeline-sim" "$ir" \
      --random="$1" --seed=1 --go-rate=1 -o "$work/sim.csv" 2> /dev/null
    sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' \
      "$work/sim.time" | awk -F: '{ print $(NF-1) * 60 + $NF }'
  }
  first=$(sim 1)
  small=$(sim $((cycles / 10)))
  small_peak=$(peak "$work/sim.time")
  full=$(sim "$cycles")
  full_peak=$(peak "$work/sim.time")
  same=identical
  cmp -s "$work/sim.csv" "$work/verilator.csv" || same=DIFFERENT
  rate=$(echo "$cycles / ($full - $first)" | bc -l)
  printf '%s stages, %s cycles: pipeline-sim first cycle %.2f s, %.0f cycles/s, peak %s KB (%s KB at a tenth of the cycles); ' \
    "$stages" "$cycles" "$first" "$rate" "$full_peak" "$small_peak"
  printf 'Verilator build %.1f s, %s cycles/s, peak %s KB; CSV %s\n' \
    "$(echo "$built - $start" | bc)" "$(cat "$work/verilator.rate")" \
    "$(peak "$work/verilator.time")" "$same"
  rm -rf "$work/obj"
done

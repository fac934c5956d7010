#!/usr/bin/env bash
# pipeline-sim against Verilator's compiled model of the exported RTL, in one
# run, on the materialized synthetic pipelines of pipeline-bench (8 additions
# per stage, 4 registers, one clock-gated every other stage, 2 passthroughs).
# Both run the same random stimulus (go at 1, inputs drawn by pipeline-sim's
# generator, which the harness repeats draw for draw) and write the same
# per-cycle output CSV, which must be identical. Verilator builds with -O3
# and OPT_FAST=-O2, its make with -j VERILATOR_JOBS (2 by default).
#
# Both time their cycles themselves: the harness around its loop,
# pipeline-sim with --mlir-timing (its "Run" phase). Each runs REPEAT times
# (3 by default) and the best run counts, as other work on the machine only
# slows a run down. Printed per size, as a row of the README's table: the
# cycles per second of both and their ratio; pipeline-sim's time to the
# first cycle (parse, prepare, compile) against Verilator's build (wall
# time, and the CPU time of all its jobs); the peak memory of both, and
# pipeline-sim's at a tenth of the cycles.
#
# Usage: bench/sim-vs-verilator.sh [BUILD_DIR]   (STAGES="10 100" by default;
#        CYCLES_10=... sets the cycles at 10 stages, and so on; with
#        VERILATOR_CACHE=DIR the Verilator builds are kept in DIR and reused
#        while the exported RTL and the harness stay the same)
set -euo pipefail
build=$(realpath "${1:-build}")
stages_list=${STAGES:-10 100}
repeat=${REPEAT:-3}
jobs=${VERILATOR_JOBS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }
field() { sed -n "s/^\s*$2: //p" "$1"; }
# The wall time of phase $2 in the --mlir-timing report $1.
phase() { awk -v name="$2" '$NF == name { print $1; exit }' "$1"; }
largest() { sort -g | tail -1; }
smallest() { sort -g | head -1; }
mb() { echo "$1 / 1024" | bc -l; }

echo "| stages | pipeline-sim cycles/s | Verilator cycles/s | ratio | first cycle | Verilator build (CPU) | build / first cycle | memory (at 1/10 of the cycles) | Verilator memory |"
echo "|---|---|---|---|---|---|---|---|---|"
for stages in $stages_list; do
  var="CYCLES_$stages"
  cycles=${!var:-$((50000000 / stages))}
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

  if [ -n "${VERILATOR_CACHE:-}" ]; then
    obj="$VERILATOR_CACHE/p$stages"
  else
    obj="$work/obj"
  fi
  mkdir -p "$obj"
  # The same RTL but for the comments, which name the input file.
  if [ -x "$obj/V$module" ] &&
    cmp -s <(sed 's|//.*||' "$obj/bench.sv") <(sed 's|//.*||' "$work/bench.sv") &&
    cmp -s "$obj/harness.cpp" "$work/harness.cpp"; then
    read -r build_wall build_cpu < "$obj/build.times"
  else
    rm -rf "${obj:?}"/*
    cp "$work/bench.sv" "$work/harness.cpp" "$obj/"
    /usr/bin/time -v -o "$work/build.time" \
      verilator --cc --exe --build -O3 -MAKEFLAGS OPT_FAST=-O2 -j "$jobs" \
      -Wno-fatal -Wno-lint -Wno-style --top-module "$module" \
      --prefix "V$module" --Mdir "$obj" "$obj/bench.sv" "$obj/harness.cpp" \
      > "$work/build.log" 2>&1
    build_wall=$(field "$work/build.time" \
      'Elapsed (wall clock) time (h:mm:ss or m:ss)' |
      awk -F: '{ print $(NF-1) * 60 + $NF }')
    build_cpu=$(echo "$(field "$work/build.time" 'User time (seconds)') + \
      $(field "$work/build.time" 'System time (seconds)')" | bc)
    echo "$build_wall $build_cpu" > "$obj/build.times"
  fi
  verilator_rate=$(for i in $(seq "$repeat"); do
    /usr/bin/time -v -o "$work/verilator.time" "$obj/V$module" \
      "$work/verilator.csv"
  done | largest)

  # pipeline-sim on $1 cycles, its --mlir-timing report in sim.timing.
  sim() {
    /usr/bin/time -v -o "$work/sim.time" "$build/bin/pipeline-sim" "$ir" \
      --random="$1" --seed=1 --go-rate=1 -o "$work/sim.csv" --mlir-timing \
      2> "$work/sim.timing"
  }
  sim $((cycles / 10))
  small_peak=$(peak "$work/sim.time")
  rates="" firsts=""
  for i in $(seq "$repeat"); do
    sim "$cycles"
    rates+="$(echo "$cycles / $(phase "$work/sim.timing" Run)" | bc -l)"$'\n'
    firsts+="$(echo "$(phase "$work/sim.timing" Parse) + \
      $(phase "$work/sim.timing" Prepare)" | bc -l)"$'\n'
  done
  rate=$(echo -n "$rates" | largest)
  first=$(echo -n "$firsts" | smallest)
  full_peak=$(peak "$work/sim.time")
  if ! cmp -s "$work/sim.csv" "$work/verilator.csv"; then
    echo "$stages stages: the output CSVs differ" >&2
    exit 1
  fi
  printf '| %s | %.0f | %.0f | %.2f | %.3f s | %.1f s (%.1f s) | %.0f | %.1f MB (%.1f MB) | %.1f MB |\n' \
    "$stages" "$rate" "$verilator_rate" "$(echo "$rate / $verilator_rate" | bc -l)" \
    "$first" "$build_wall" "$build_cpu" "$(echo "$build_wall / $first" | bc -l)" \
    "$(mb "$full_peak")" "$(mb "$small_peak")" \
    "$(mb "$(peak "$work/verilator.time")")"
  rm -rf "$work/obj"
done

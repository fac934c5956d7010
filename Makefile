# Set-up, build and test from a fresh clone:
#   make run    install what is missing, build, run pipeline-opt on examples/
#               (and draw their stage graphs when Graphviz is installed)
#   make test   install what is missing, build, run every test through ctest
#   make test-sanitize  the same tests, built with clang-22 under
#               AddressSanitizer and UndefinedBehaviorSanitizer
#   make test-tsan  the lit and unit tests, MLIR's threading on, built with
#               clang-22 under ThreadSanitizer (docs/Threading.md)
#   make fuzz   run each fuzz target for FUZZ_SECONDS (scripts/fuzz.sh)
#   make bench-threads  verification and materialization on 1..all threads
#   make cosim  lint, synthesize and co-simulate the exported SystemVerilog
#   make check-timing  synthesize the designs at several clock periods: no
#               path longer than the schedule's period
#   make characterize-delays  measure the built-in delay table by synthesis
#   make isqrt-cuts  the square root cut by hand at every place: each stage
#               predicted and synthesized (not part of the tests)
#   make mutate plant faults one at a time; the checks must catch each
#   make simulate-examples  occupancy tables of the examples (part of run)

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
PIPELINE_OPT := $(BUILD_DIR)/bin/pipeline-opt

.PHONY: all deps configure build run test test-sanitize test-tsan fuzz bench \
	bench-threads clean simulate-examples bench-sim run-schedule \
	bench-schedule check-schedule run-verilog cosim bench-verilog \
	check-timing characterize-delays mutate run-designs isqrt-cuts

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@for f in examples/*.mlir; do \
	  echo "// ===== $$f"; \
	  $(PIPELINE_OPT) --verify-each "$$f" | $(PIPELINE_OPT) || exit 1; \
	done
	@if command -v dot >/dev/null 2>&1; then \
	  mkdir -p $(BUILD_DIR)/stage-graphs; \
	  for f in examples/*.mlir; do \
	    g=$(BUILD_DIR)/stage-graphs/$$(basename "$$f" .mlir); \
	    $(PIPELINE_OPT) --pipeline-stage-graph="output=$$g.dot" "$$f" -o /dev/null && \
	      dot -Tsvg "$$g.dot" -o "$$g.svg" || exit 1; \
	  done; \
	  echo "// stage graphs: $(BUILD_DIR)/stage-graphs/*.svg"; \
	else \
	  echo "// stage graphs skipped: Graphviz's dot is not installed"; \
	fi
	@$(MAKE) --no-print-directory run-verilog
	@$(MAKE) --no-print-directory simulate-examples
	@$(MAKE) --no-print-directory run-schedule
	@$(MAKE) --no-print-directory run-designs

# The whole flow on the unscheduled example: schedule at 4 ns, materialize the
# registers, report the stages with their delays, emit SystemVerilog,
# simulate a few cycles, and co-simulate the RTL against the simulator.
SCHEDULED_EXAMPLE := $(BUILD_DIR)/unscheduled-latency.scheduled.mlir

run-schedule: build
	@echo "// ===== examples/unscheduled-latency.mlir, scheduled"
	$(PIPELINE_OPT) --pipeline-schedule="clock-period=4" \
	  --pipeline-materialize-registers --pipeline-stage-report \
	  examples/unscheduled-latency.mlir -o $(SCHEDULED_EXAMPLE)
	@cat $(SCHEDULED_EXAMPLE)
	@mkdir -p $(BUILD_DIR)/verilog
	$(BUILD_DIR)/bin/pipeline-translate --export-verilog $(SCHEDULED_EXAMPLE) \
	  -o $(BUILD_DIR)/verilog/unscheduled-latency.scheduled.sv
	$(BUILD_DIR)/bin/pipeline-sim $(SCHEDULED_EXAMPLE) --random=8 --seed=1 \
	  --table -o /dev/null
	@$(VERILOG_CHECK) cosim $(SCHEDULED_EXAMPLE)

# The front door on the real designs of examples/designs/, plain functions:
# one pipeline-opt command (--pipeline-flow: convert, schedule, materialize)
# and pipeline-translate to SystemVerilog; a few simulated cycles of each,
# and the RTL of all co-simulated against the simulator.
DESIGNS_DIR := $(BUILD_DIR)/designs

run-designs: build
	@mkdir -p $(DESIGNS_DIR)
	@for f in $(DESIGNS); do \
	  name=$$(basename "$$f" .mlir); \
	  echo "// ===== $$f: pipeline-opt --pipeline-flow, pipeline-translate --export-verilog"; \
	  $(PIPELINE_OPT) --pipeline-flow="clock-period=5" "$$f" \
	    -o $(DESIGNS_DIR)/$$name.mlir || exit 1; \
	  $(BUILD_DIR)/bin/pipeline-translate --export-verilog \
	    $(DESIGNS_DIR)/$$name.mlir -o $(DESIGNS_DIR)/$$name.sv || exit 1; \
	  $(PIPELINE_OPT) --pipeline-stage-report $(DESIGNS_DIR)/$$name.mlir \
	    -o /dev/null 2>&1 | grep '^totals'; \
	  $(BUILD_DIR)/bin/pipeline-sim $(DESIGNS_DIR)/$$name.mlir --random=8 \
	    --seed=1 --table -o /dev/null || exit 1; \
	done
	@echo "// designs: $(DESIGNS_DIR)/*.mlir and *.sv"
	@$(VERILOG_CHECK) cosim $(DESIGNS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The whole ctest suite under AddressSanitizer (leak checks included) and
# UndefinedBehaviorSanitizer, in a clang build of its own.
SANITIZE_BUILD_DIR ?= build-sanitize
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test-sanitize: deps
	CC=clang-22 CXX=clang++-22 cmake -S . -B $(SANITIZE_BUILD_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	cd $(SANITIZE_BUILD_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

# The lit and unit tests, with the parallel stress test, under
# ThreadSanitizer in a clang build of its own. Reports go to files, so that
# none hides behind a test that expects a failing exit; any report fails.
TSAN_BUILD_DIR ?= build-tsan
TSAN_REPORTS := $(abspath $(TSAN_BUILD_DIR))/tsan-reports
TSAN_ENV := TSAN_OPTIONS="suppressions=$(CURDIR)/test/Threads/tsan-suppressions.txt \
	log_path=$(TSAN_REPORTS)/report second_deadlock_stack=1 \
	external_symbolizer_path=/usr/lib/llvm-22/bin/llvm-symbolizer"

test-tsan: deps
	CC=clang-22 CXX=clang++-22 cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE_THREAD=ON
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	cd $(TSAN_BUILD_DIR) && status=0; \
	  $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) \
	    -R '^(lit|PipelineTests|PipelineGeneratorTests|capi|lsp)$$' || status=1; \
	  if [ -n "$$(ls $(TSAN_REPORTS))" ]; then \
	    cat $(TSAN_REPORTS)/*; echo "ThreadSanitizer reports in $(TSAN_REPORTS)"; \
	    status=1; \
	  fi; exit $$status

# A bounded run of each fuzz target; see scripts/fuzz.sh for longer ones.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 40
# The regular build's pipeline-opt writes the seed corpus when it is there.
CORPUS_OPT ?= $(wildcard $(BUILD_DIR)/bin/pipeline-opt)

# The stimulus, operator library and export targets cover narrower inputs
# and run for FUZZ_SHORT_SECONDS each.
FUZZ_SHORT_SECONDS ?= $(shell expr $(FUZZ_SECONDS) / 2)

fuzz: deps
	@for target in text bytecode structured; do \
	  BUILD_DIR=$(FUZZ_BUILD_DIR) CORPUS_OPT=$(CORPUS_OPT) ./scripts/fuzz.sh $$target $(FUZZ_SECONDS) || exit 1; \
	done
	@for target in stimulus op-library export; do \
	  BUILD_DIR=$(FUZZ_BUILD_DIR) CORPUS_OPT=$(CORPUS_OPT) ./scripts/fuzz.sh $$target $(FUZZ_SHORT_SECONDS) || exit 1; \
	done

# Benchmarks against core MLIR IR of the same shape; not part of the tests.
# BENCH_ARGS is passed on, e.g. BENCH_ARGS=--json=bench.json.
bench: build
	cmake --build $(BUILD_DIR) --target pipeline-bench -j $(JOBS)
	$(BUILD_DIR)/bin/pipeline-bench $(BENCH_ARGS)

# Verification and materialization of a module of many pipelines with
# threading off and on 1, 2, 4, 8 and all hardware threads; BENCH_ARGS as
# above, e.g. BENCH_ARGS="--functions=4096 --pool-sizes=1,2,4".
bench-threads: build
	cmake --build $(BUILD_DIR) --target pipeline-threads-bench -j $(JOBS)
	$(BUILD_DIR)/bin/pipeline-threads-bench $(BENCH_ARGS)

# The scheduler's property tests on many more generated pipelines than ctest
# runs: exhaustive optimum, schedule checker, equivalence through the
# simulator, SDC against ASAP.
check-schedule: build
	SCHEDULE_SMALL_GRAPHS=20000 SCHEDULE_PIPELINES=100000 \
	  $(BUILD_DIR)/bin/PipelineTests --gtest_filter='*SchedulingTest.*/BitByBit'

# The designs of examples/designs scheduled at several clock periods,
# exported and synthesized under the delay table's gate model.
check-timing: build
	python3 scripts/check-timing.py --tools $(BUILD_DIR)/bin -j $(JOBS)

# The square root scheduled by hand with boundaries between steps and inside
# them, each stage predicted and synthesized: where the model is off, and
# the fewest stages synthesis allows (about 30 s on 6 cores). The unrolled
# one sized by step: ISQRT_CUTS_ARGS=--design=examples/designs/isqrt-sized.mlir
ISQRT_CUTS_ARGS ?=

isqrt-cuts: build
	python3 scripts/isqrt-cuts.py --tools $(BUILD_DIR)/bin -j $(JOBS) $(ISQRT_CUTS_ARGS)

# Regenerates lib/pipeline/Scheduling/DelayTable.inc (about 20 minutes of
# CPU time, the dividers most of it); needed whenever the export changes the
# RTL of an operation.
characterize-delays: build
	python3 scripts/characterize-delays.py --tools $(BUILD_DIR)/bin \
	  -o lib/pipeline/Scheduling/DelayTable.inc -j $(JOBS)

# Scheduling time from 100 to 100,000 operations; not part of the tests.
bench-schedule: build
	cmake --build $(BUILD_DIR) --target schedule-bench -j $(JOBS)
	$(BUILD_DIR)/bin/schedule-bench $(BENCH_ARGS)

# SystemVerilog export: the examples' RTL in $(BUILD_DIR)/verilog/, and the
# campaign that lints, synthesizes and co-simulates the examples and
# COSIM_PIPELINES generated pipelines for COSIM_CYCLES random cycles each
# (scripts/verilog-check.py).
VERILOG_EXAMPLES := examples/multiply-accumulate.mlir examples/stalling-pipeline.mlir
DESIGNS := $(wildcard examples/designs/*.mlir)
VERILOG_CHECKED := $(VERILOG_EXAMPLES) test/Target/Verilog/Inputs/rounding-divisions.mlir \
	test/Target/Verilog/Inputs/wide-division.mlir $(DESIGNS)
VERILOG_CHECK := python3 scripts/verilog-check.py --bin $(BUILD_DIR)/bin
COSIM_PIPELINES ?= 300
COSIM_CYCLES ?= 500

run-verilog: build
	@mkdir -p $(BUILD_DIR)/verilog
	@for f in $(VERILOG_EXAMPLES); do \
	  $(BUILD_DIR)/bin/pipeline-translate --export-verilog "$$f" \
	    -o $(BUILD_DIR)/verilog/$$(basename "$$f" .mlir).sv || exit 1; \
	done
	@echo "// SystemVerilog: $(BUILD_DIR)/verilog/*.sv"
	@$(VERILOG_CHECK) cosim examples/multiply-accumulate.mlir

# Export against printing, and Verilator's compiled model against the
# simulator (building the 1,000-stage model takes minutes).
bench-verilog: build
	cmake --build $(BUILD_DIR) --target pipeline-verilog-bench pipeline-sim-bench -j $(JOBS)
	$(BUILD_DIR)/bin/pipeline-verilog-bench $(BENCH_ARGS)
	bench/verilator-cycles.sh $(BUILD_DIR)

cosim: build
	$(VERILOG_CHECK) lint --generate=$(COSIM_PIPELINES) $(VERILOG_CHECKED)
	$(VERILOG_CHECK) synth --full $(VERILOG_CHECKED)
	$(VERILOG_CHECK) synth --generate=$(COSIM_PIPELINES)
	$(VERILOG_CHECK) cosim --cycles=$(COSIM_CYCLES) \
	  --generate=$(COSIM_PIPELINES) $(VERILOG_CHECKED)
	$(VERILOG_CHECK) cosim --cycles=$(COSIM_CYCLES) \
	  "--flow=clock-period=2.2 op-library=scripts/timing/pipelined-multiplier.json" \
	  examples/designs/dot2.mlir

# One planted fault at a time in a copy of the sources (build-mutate/), each
# of which the campaign or the tests on generated pipelines must catch;
# prints the kill table (scripts/mutate.py). Not part of .ci/run: about a
# minute per fault on 6 cores.
MUTATE_ARGS ?=

mutate: build
	python3 scripts/mutate.py --jobs $(JOBS) $(MUTATE_ARGS)

# Simulation of the examples on random stimulus: the occupancy table of each
# scheduled one (the item each stage holds per cycle, `*` where a stall holds
# it), the untimed results of the unscheduled one.
PIPELINE_SIM := $(BUILD_DIR)/bin/pipeline-sim
SIM_CYCLES ?= 12

simulate-examples: build
	@for f in examples/*.mlir; do \
	  echo "// ===== $$f: $(SIM_CYCLES) random cycles"; \
	  if grep -q pipeline.unscheduled "$$f"; then \
	    $(PIPELINE_SIM) "$$f" --random=$(SIM_CYCLES) --seed=1 --untimed || exit 1; \
	  else \
	    $(PIPELINE_SIM) "$$f" --random=$(SIM_CYCLES) --seed=1 --table -o /dev/null || exit 1; \
	  fi; \
	done

# `make bench-sim` measures the simulator's speed, then runs it beside
# Verilator's compiled model of the exported RTL on the same stimulus and
# output CSV (bench/sim-vs-verilator.sh) at SIM_BENCH_STAGES stages;
# Verilator builds of 1,000 stages and more take many minutes.
SIM_BENCH_STAGES ?= 10 100
bench-sim: build
	cmake --build $(BUILD_DIR) --target pipeline-sim-bench pipeline-bench -j $(JOBS)
	$(BUILD_DIR)/bin/pipeline-sim-bench $(BENCH_ARGS)
	STAGES="$(SIM_BENCH_STAGES)" bench/sim-vs-verilator.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

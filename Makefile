# Set-up, build and test from a fresh clone:
#   make run    install what is missing, build, run pipeline-opt on examples/
#               (and draw their stage graphs when Graphviz is installed)
#   make test   install what is missing, build, run every test through ctest

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
PIPELINE_OPT := $(BUILD_DIR)/bin/pipeline-opt

.PHONY: all deps configure build run test bench clean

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
	fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Benchmarks against core MLIR IR of the same shape; not part of the tests.
# BENCH_ARGS is passed on, e.g. BENCH_ARGS=--json=bench.json.
bench: build
	cmake --build $(BUILD_DIR) --target pipeline-bench -j $(JOBS)
	$(BUILD_DIR)/bin/pipeline-bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)

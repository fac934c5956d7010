//===- VerilogBench.cpp - Speed of the SystemVerilog export ---------------===//
//
// The cost of exporting the synthetic pipelines of the IR benchmark (8
// additions per stage, 4 registers, 2 passthroughs) as SystemVerilog, beside
// the cost of printing the same IR as text, at 10 to 100,000 stages:
// - export-verilog: the emitter's own cost, on IR already prepared (the
//   latency variant materialized), whose preparation then changes nothing
//   but verifies the IR, as the API's default does;
// - export-verilog-verified: the same, with the caller vouching for the IR
//   as `pipeline-translate` does, which verified it after parsing;
// - translate-verilog: the whole translation of the IR as written, its
//   preparation included, on a fresh copy each time;
// - print-text: printing the prepared IR.
// Each writes to a stream that counts the bytes and keeps none, as a file
// would, and reports its time and, as `peak_heap`, the most heap memory in
// use at once during a run beyond what was in use before it, counted by
// this program's own malloc.
//
// `pipeline-verilog-bench --write-ir=DIR` instead writes the 10- and
// 1,000-stage pipelines to DIR/synthetic-<stages>.mlir, for
// bench/verilator-cycles.sh, which compares pipeline-sim's cycles per second
// with those of Verilator's compiled model of the exported module.
// `--write-shapes=DIR` writes both shapes as the benchmark measures them
// before preparation, at 1,000, 10,000 and 100,000 stages, to
// DIR/<shape>-<stages>.mlir, for measuring the tools on the same pipelines.
//
//===----------------------------------------------------------------------===//

#include "SyntheticWorkload.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Target/ExportVerilog.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <malloc.h>
#include <memory>

//===----------------------------------------------------------------------===//
// Heap counting: every allocation of the process (MLIR's and LLVM's too)
// passes here on its way to the C library's allocator.
//===----------------------------------------------------------------------===//

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace {
std::atomic<int64_t> heapInUse{0}, heapPeak{0};

void *noteAllocated(void *pointer) {
  if (!pointer)
    return pointer;
  int64_t inUse = heapInUse += malloc_usable_size(pointer);
  int64_t peak = heapPeak.load(std::memory_order_relaxed);
  while (inUse > peak && !heapPeak.compare_exchange_weak(peak, inUse))
    ;
  return pointer;
}

void noteFreed(void *pointer) {
  if (pointer)
    heapInUse -= malloc_usable_size(pointer);
}

/// Measures the peak heap use of a stretch of code, beyond the use at its
/// start.
class HeapPeak {
public:
  HeapPeak() : start(heapInUse.load()) { heapPeak = start; }
  double bytes() const { return static_cast<double>(heapPeak.load() - start); }

private:
  int64_t start;
};
} // namespace

extern "C" {
void *malloc(size_t size) { return noteAllocated(__libc_malloc(size)); }
void *calloc(size_t count, size_t size) {
  return noteAllocated(__libc_calloc(count, size));
}
void *realloc(void *pointer, size_t size) {
  size_t before = pointer ? malloc_usable_size(pointer) : 0;
  void *moved = __libc_realloc(pointer, size);
  if (moved || !size) {
    heapInUse -= before;
    noteAllocated(moved);
  }
  return moved;
}
void *memalign(size_t alignment, size_t size) {
  return noteAllocated(__libc_memalign(alignment, size));
}
void *aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}
int posix_memalign(void **pointer, size_t alignment, size_t size) {
  *pointer = memalign(alignment, size);
  return *pointer || !size ? 0 : ENOMEM;
}
void free(void *pointer) {
  noteFreed(pointer);
  __libc_free(pointer);
}
}

using namespace mlir;
using namespace quarn::bench;

namespace {

/// Counts the bytes written to it and keeps none: the tools write their
/// output to a file, so neither measurement holds its text.
class CountingStream : public llvm::raw_ostream {
public:
  CountingStream() { SetBuffered(); }
  ~CountingStream() override { flush(); }

private:
  void write_impl(const char *, size_t size) override { count += size; }
  uint64_t current_pos() const override { return count; }

  uint64_t count = 0;
};

/// Runs `write` on `module`, or on what `setUp` gives in each iteration
/// (neither timed nor counted), and reports the bytes written and the peak
/// heap of the last run.
void measure(benchmark::State &state, ModuleOp module,
             llvm::function_ref<void(ModuleOp, llvm::raw_ostream &)> write,
             llvm::function_ref<ModuleOp()> setUp = nullptr) {
  size_t bytes = 0;
  double peak = 0;
  for (auto _ : state) {
    ModuleOp input = module;
    if (setUp) {
      state.PauseTiming();
      input = setUp();
      state.ResumeTiming();
    }
    HeapPeak heap;
    CountingStream os;
    write(input, os);
    bytes = os.tell();
    peak = heap.bytes();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak_heap"] = peak;
}

void writeVerilog(ModuleOp module, llvm::raw_ostream &os,
                  const quarn::pipeline::ExportVerilogOptions &options = {}) {
  if (failed(quarn::pipeline::exportVerilog(module, os, options)))
    llvm::report_fatal_error("export failed");
}

void exportVerilog(benchmark::State &state, Variant variant,
                   bool inputVerified) {
  // Prepared once, outside the measurement, so that both measurements see
  // the same IR (the export's own preparation then changes nothing).
  ParsedPipeline workload = parsePipeline(variant, state.range(0));
  quarn::pipeline::ExportVerilogOptions options;
  options.inputVerified = inputVerified;
  measure(state, *workload.module, [&](ModuleOp module, llvm::raw_ostream &os) {
    writeVerilog(module, os, options);
  });
}

void translateVerilog(benchmark::State &state, Variant variant) {
  ParsedPipeline workload =
      parsePipeline(variant, state.range(0), /*prepare=*/false);
  OwningOpRef<ModuleOp> copy;
  measure(
      state, *workload.module,
      [](ModuleOp module, llvm::raw_ostream &os) { writeVerilog(module, os); },
      [&] {
        copy = workload.module->clone();
        return *copy;
      });
}

void printText(benchmark::State &state, Variant variant) {
  ParsedPipeline workload = parsePipeline(variant, state.range(0));
  measure(state, *workload.module,
          [](ModuleOp module, llvm::raw_ostream &os) { module->print(os); });
}

/// Registers `run` at the stage counts of the other engines' benchmarks and
/// at 100,000 stages, where the export must still grow as printing does.
void registerStageCounts(const std::string &name,
                         std::function<void(benchmark::State &)> run) {
  registerPerStageCount(name, run, benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(name.c_str(), run)
      ->Arg(100000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

void registerAll() {
  for (Variant variant : {Variant::Materialized, Variant::LatencyHeavy}) {
    std::string name = getVariantName(variant);
    for (bool inputVerified : {false, true})
      registerStageCounts(
          (inputVerified ? "export-verilog-verified/" : "export-verilog/") +
              name,
          [variant, inputVerified](benchmark::State &state) {
            exportVerilog(state, variant, inputVerified);
          });
    registerStageCounts("translate-verilog/" + name,
                        [variant](benchmark::State &state) {
                          translateVerilog(state, variant);
                        });
    registerStageCounts(
        "print-text/" + name,
        [variant](benchmark::State &state) { printText(state, variant); });
  }
}

/// Writes the pipeline of `variant` with `stages` stages to `path`.
bool writePipeline(const std::string &path, Variant variant, unsigned stages) {
  Shape shape;
  shape.stages = stages;
  std::error_code error;
  llvm::raw_fd_ostream os(path, error);
  if (error) {
    llvm::errs() << path << ": " << error.message() << "\n";
    return false;
  }
  os << generatePipeline(variant, shape);
  return true;
}

int writeIR(llvm::StringRef directory) {
  for (unsigned stages : {10u, 1000u})
    if (!writePipeline(
            (directory + "/synthetic-" + llvm::Twine(stages) + ".mlir").str(),
            Variant::Materialized, stages))
      return 1;
  return 0;
}

int writeShapes(llvm::StringRef directory) {
  for (Variant variant : {Variant::Materialized, Variant::LatencyHeavy})
    for (unsigned stages : {1000u, 10000u, 100000u})
      if (!writePipeline((directory + "/" + getVariantName(variant) + "-" +
                          llvm::Twine(stages) + ".mlir")
                             .str(),
                         variant, stages))
        return 1;
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    llvm::StringRef argument(argv[i]);
    if (argument.consume_front("--write-ir="))
      return writeIR(argument);
    if (argument.consume_front("--write-shapes="))
      return writeShapes(argument);
  }
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

//===- ThreadsBench.cpp - Verification and materialization on N threads ---===//
//
// Times the verification and the register materialization of one module of
// many functions, each holding one synthetic unmaterialized pipeline, with
// MLIR's threading off and on thread pools of 1, 2, 4, 8 and all hardware
// threads, and prints per phase the speed-up against threading off, the
// parallel efficiency (speed-up divided by the thread count) and where the
// time went. Each figure is the median of the repetitions; each context
// parses the module once, and each materialization runs on a fresh clone
// made outside the timed region.
//
//===----------------------------------------------------------------------===//

#include "SyntheticIR.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Threading.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/ThreadPool.h"
#include "llvm/Support/Threading.h"
#include "llvm/Support/raw_ostream.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

using namespace mlir;
using namespace quarn::bench;

static llvm::cl::opt<unsigned>
    numFunctions("functions", llvm::cl::desc("Functions in the module"),
                 llvm::cl::init(2048));
static llvm::cl::opt<unsigned>
    numStages("stages", llvm::cl::desc("Stages of each pipeline"),
              llvm::cl::init(16));
static llvm::cl::opt<bool>
    withLatency("latency",
                llvm::cl::desc("Add one pipeline.latency to every stage"),
                llvm::cl::init(false));
static llvm::cl::list<unsigned>
    threadCounts("pool-sizes",
                 llvm::cl::desc("Thread-pool sizes (0: all hardware threads)"),
                 llvm::cl::CommaSeparated);
static llvm::cl::opt<unsigned>
    repetitions("repetitions", llvm::cl::desc("Timed runs per figure"),
                llvm::cl::init(7));

namespace {

/// One context, threading off or on a pool of its own, holding the parsed
/// module.
struct Setup {
  /// `threads` empty: threading off.
  explicit Setup(std::optional<unsigned> threads)
      : context(MLIRContext::Threading::DISABLED) {
    context.loadDialect<quarn::pipeline::PipelineDialect,
                        quarn::seq::SeqDialect, quarn::token::TokenDialect,
                        arith::ArithDialect, func::FuncDialect>();
    if (threads) {
      pool.emplace(llvm::hardware_concurrency(*threads));
      context.setThreadPool(*pool);
    }
  }

  std::optional<llvm::DefaultThreadPool> pool;
  MLIRContext context;
  OwningOpRef<ModuleOp> module;
};

/// The wall time of one phase, the processor time that all threads of the
/// process and that the calling thread (which only waits while the pool
/// works) spent in it, and the time the threads spent runnable but waiting
/// for a free core (Linux's per-thread run delay).
struct Timing {
  double wall = 0;
  double cpu = 0;
  double serial = 0;
  double queued = 0;
};

/// The measured phases.
enum Phase { VerifyModule, VerifyFunctions, Materialize, NumPhases };
const char *const kPhaseNames[NumPhases] = {
    "verify the module (mlir::verify)",
    "verify each function (parallelForEach of mlir::verify)",
    "materialize registers (pass nested on func.func)"};

using Figures = std::array<Timing, NumPhases>;

/// The processor time of the process (RUSAGE_SELF) or of the calling thread
/// (RUSAGE_THREAD).
double processorSeconds(int who) {
  struct rusage usage;
  getrusage(who, &usage);
  auto seconds = [](const timeval &time) {
    return time.tv_sec + time.tv_usec * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// The run delay summed over the process's threads; 0 where the kernel does
/// not report it.
double queuedSeconds() {
  double total = 0;
  std::error_code error;
  for (llvm::sys::fs::directory_iterator it("/proc/self/task", error), end;
       !error && it != end; it.increment(error)) {
    std::ifstream stat(it->path() + "/schedstat");
    unsigned long long onCpu = 0, delay = 0;
    if (stat >> onCpu >> delay)
      total += delay * 1e-9;
  }
  return total;
}

template <typename Fn> Timing time(Fn &&fn) {
  double cpuStart = processorSeconds(RUSAGE_SELF);
  double serialStart = processorSeconds(RUSAGE_THREAD);
  double queuedStart = queuedSeconds();
  auto start = std::chrono::steady_clock::now();
  fn();
  auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(),
          processorSeconds(RUSAGE_SELF) - cpuStart,
          processorSeconds(RUSAGE_THREAD) - serialStart,
          queuedSeconds() - queuedStart};
}

/// The run of median wall time.
Timing median(std::vector<Timing> timings) {
  std::sort(timings.begin(), timings.end(),
            [](const Timing &a, const Timing &b) { return a.wall < b.wall; });
  return timings[timings.size() / 2];
}

[[noreturn]] void fail(const char *what) {
  llvm::errs() << "pipeline-threads-bench: " << what << " failed\n";
  std::exit(1);
}

Figures measure(Setup &setup, const std::string &text) {
  ParserConfig config(&setup.context, /*verifyAfterParse=*/false);
  setup.module = parseSourceString<ModuleOp>(text, config);
  if (!setup.module)
    fail("parsing");
  SmallVector<func::FuncOp> functions =
      llvm::to_vector(setup.module->getOps<func::FuncOp>());

  // One untimed run of each phase first: it creates the pool's threads and
  // the attributes that materialization interns.
  std::array<std::vector<Timing>, NumPhases> timings;
  for (unsigned run = 0; run <= repetitions; ++run) {
    LogicalResult verified = success();
    Timing verifyModule = time([&] { verified = verify(*setup.module); });
    if (failed(verified))
      fail("verification");

    // What MLIR's verifier hands to the pool, without the walk over the
    // whole module that the module's symbol table check makes on the
    // calling thread.
    Timing verifyFunctions = time([&] {
      verified = failableParallelForEach(
          &setup.context, functions,
          [](func::FuncOp function) { return verify(function); });
    });
    if (failed(verified))
      fail("verification");

    OwningOpRef<ModuleOp> clone = setup.module->clone();
    // The pass verifies each pipeline before rewriting it; the pass
    // manager's own verification afterwards is left out.
    PassManager pm(&setup.context);
    pm.enableVerifier(false);
    pm.addNestedPass<func::FuncOp>(
        quarn::pipeline::createMaterializeRegistersPass());
    LogicalResult materialized = success();
    Timing materialize = time([&] { materialized = pm.run(*clone); });
    if (failed(materialized))
      fail("materialization");
    if (run == 0)
      continue;
    timings[VerifyModule].push_back(verifyModule);
    timings[VerifyFunctions].push_back(verifyFunctions);
    timings[Materialize].push_back(materialize);
  }
  Figures figures;
  for (unsigned phase = 0; phase < NumPhases; ++phase)
    figures[phase] = median(timings[phase]);
  return figures;
}

} // namespace

int main(int argc, char **argv) {
  llvm::cl::ParseCommandLineOptions(
      argc, argv, "Verification and register materialization on N threads\n");
  unsigned hardwareThreads =
      llvm::hardware_concurrency().compute_thread_count();
  std::vector<unsigned> counts =
      threadCounts.empty()
          ? std::vector<unsigned>{1, 2, 4, 8, 0}
          : std::vector<unsigned>(threadCounts.begin(), threadCounts.end());
  for (unsigned &count : counts)
    if (count == 0)
      count = hardwareThreads;

  Shape shape;
  shape.stages = numStages;
  Variant variant =
      withLatency ? Variant::LatencyHeavy : Variant::Unmaterialized;
  std::string text = generatePipelineModule(variant, shape, numFunctions);

  Setup sequential(std::nullopt);
  Figures base = measure(sequential, text);
  unsigned numOps = 0;
  sequential.module->walk([&](Operation *) { ++numOps; });

  llvm::outs() << llvm::formatv(
      "{0} functions, one {1} pipeline of {2} stages each, {3} operations; "
      "{4} hardware threads; median of {5} runs\n\n",
      unsigned(numFunctions), getVariantName(variant), unsigned(numStages),
      numOps, hardwareThreads, unsigned(repetitions));
  std::vector<std::pair<unsigned, Figures>> results;
  for (unsigned threads : counts) {
    Setup threaded(threads);
    results.push_back({threads, measure(threaded, text)});
  }

  // "serial" is the processor time of the calling thread, which runs what
  // MLIR does not hand to the pool; "busy" the processor time of all threads
  // over the wall time, the average number of threads running; "queued" the
  // average number runnable but waiting for a core that other processes
  // hold. The rest of the thread count was asleep: out of work or waiting
  // for a lock. Busy near the thread count with a low speed-up means each
  // thread got slower (contention, memory).
  for (unsigned phase = 0; phase < NumPhases; ++phase) {
    llvm::outs() << kPhaseNames[phase] << "\n\n"
                 << "| threads | ms | speed-up | efficiency | serial ms | busy "
                    "| queued |\n|---|---|---|---|---|---|---|\n";
    auto row = [&](llvm::StringRef label, unsigned threads,
                   const Timing &timing) {
      double speedUp = base[phase].wall / timing.wall;
      llvm::outs() << llvm::formatv(
          "| {0} | {1:F1} | {2:F2} | {3:F2} | {4:F1} | {5:F1} | {6:F1} |\n",
          label, timing.wall * 1e3, speedUp, speedUp / threads,
          timing.serial * 1e3, timing.cpu / timing.wall,
          timing.queued / timing.wall);
    };
    row("off", 1, base[phase]);
    for (const auto &[threads, figures] : results)
      row(std::to_string(threads), threads, figures[phase]);
    llvm::outs() << "\n";
  }
  return 0;
}

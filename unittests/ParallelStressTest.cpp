//===- ParallelStressTest.cpp - Many pipelines on MLIR's thread pool ------===//
//
// Verifies, materializes and prints a module of over a thousand generated
// pipelines, one per `func.func`, with MLIR's multi-threading on, and checks
// that every result equals the one a single-threaded context computes for
// the same module. Under ThreadSanitizer (`make test-tsan`) this is the run
// that puts the verifiers, the queries, the pass and the printer hooks on
// many threads at once.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/Support/ThreadPool.h"
#include "llvm/Support/raw_ostream.h"
#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

constexpr unsigned kNumFunctions = 1024;

/// Two threads meet here: the first to arrive waits until a different one
/// does. Gives up after a generous timeout instead of hanging.
class Rendezvous {
public:
  void arrive() {
    std::unique_lock<std::mutex> lock(mutex);
    if (met)
      return;
    std::thread::id self = std::this_thread::get_id();
    if (!first) {
      first = self;
      waiting.wait_for(lock, std::chrono::seconds(60), [&] { return met; });
    } else if (*first != self) {
      met = true;
      waiting.notify_all();
    }
  }

  bool threadsMet() {
    std::lock_guard<std::mutex> lock(mutex);
    return met;
  }

private:
  std::mutex mutex;
  std::condition_variable waiting;
  std::optional<std::thread::id> first;
  bool met = false;
};

/// Runs before the pass under test on every function, so that a run that
/// ends with the rendezvous met has had two functions in flight at once.
/// (Pass instrumentations cannot tell: MLIR calls them under a lock.)
class RendezvousPass
    : public PassWrapper<RendezvousPass, OperationPass<func::FuncOp>> {
public:
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(RendezvousPass)

  explicit RendezvousPass(Rendezvous &rendezvous) : rendezvous(rendezvous) {}
  void runOnOperation() override { rendezvous.arrive(); }

private:
  Rendezvous &rendezvous;
};

/// Calls `fn` on every index below `count`, in order, or on as many plain
/// threads as the machine has, each taking the next index. Plain threads
/// rather than MLIR's `parallelFor`: instantiated in an instrumented binary,
/// LLVM's thread-pool templates make ThreadSanitizer report the pool's own
/// task bookkeeping (docs/Threading.md).
static void forEachIndex(size_t count, bool inParallel,
                         llvm::function_ref<void(size_t)> fn) {
  if (!inParallel) {
    for (size_t i = 0; i < count; ++i)
      fn(i);
    return;
  }
  std::atomic<size_t> next(0);
  std::vector<std::thread> threads;
  for (unsigned t = 0, e = std::max(2u, std::thread::hardware_concurrency());
       t < e; ++t)
    threads.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++)
        fn(i);
    });
  for (std::thread &thread : threads)
    thread.join();
}

/// The same generated module in a single-threaded and in a multi-threaded
/// context (with a thread pool as wide as the machine).
class ParallelStressTest : public ::testing::Test {
protected:
  ParallelStressTest() : sequential(MLIRContext::Threading::DISABLED) {}

  /// Returns `kNumFunctions` pipelines, each in its own function, from a
  /// fixed seed.
  static OwningOpRef<ModuleOp> generate(MLIRContext &context,
                                        bool onlyVerifiable) {
    GeneratorOptions options;
    options.onlyVerifiableUnmaterialized = onlyVerifiable;
    options.numPipelines = kNumFunctions;
    std::mt19937 engine(onlyVerifiable ? 14 : 41);
    std::vector<uint8_t> bytes(kNumFunctions * 512);
    for (uint8_t &byte : bytes)
      byte = static_cast<uint8_t>(engine());
    return generatePipelines(context, bytes, options);
  }

  static SmallVector<func::FuncOp> getFunctions(ModuleOp module) {
    return llvm::to_vector(module.getOps<func::FuncOp>());
  }

  /// Prints every function on its own, on all cores when `inParallel`.
  static std::vector<std::string> printFunctions(ModuleOp module,
                                                 bool inParallel) {
    SmallVector<func::FuncOp> functions = getFunctions(module);
    std::vector<std::string> texts(functions.size());
    forEachIndex(functions.size(), inParallel, [&](size_t i) {
      llvm::raw_string_ostream os(texts[i]);
      functions[i]->print(os, OpPrintingFlags().useLocalScope());
    });
    return texts;
  }

  /// Verifies every function on its own, on all cores when `inParallel`;
  /// returns the error messages in function order.
  static std::vector<std::string>
  verifyFunctions(MLIRContext &context, ModuleOp module, bool inParallel) {
    std::vector<std::string> errors;
    ScopedDiagnosticHandler collect(&context, [&](Diagnostic &diag) {
      errors.push_back(diag.str());
      return success();
    });
    SmallVector<func::FuncOp> functions = getFunctions(module);
    {
      // Emits what the threads report, in function order, when destroyed.
      ParallelDiagnosticHandler ordered(&context);
      forEachIndex(functions.size(), inParallel, [&](size_t i) {
        ordered.setOrderIDForThread(i);
        (void)verify(functions[i]);
        ordered.eraseOrderIDForThread();
      });
    }
    return errors;
  }

  /// Runs the pass on every function, through a pass manager that uses
  /// the context's thread pool.
  static LogicalResult materialize(MLIRContext &context, ModuleOp module,
                                   Rendezvous *rendezvous = nullptr) {
    PassManager pm(&context);
    OpPassManager &functionPM = pm.nest<func::FuncOp>();
    if (rendezvous)
      functionPM.addPass(std::make_unique<RendezvousPass>(*rendezvous));
    functionPM.addPass(createMaterializeRegistersPass());
    return pm.run(module);
  }

  MLIRContext sequential;
  MLIRContext threaded;
};

TEST_F(ParallelStressTest, VerifyMaterializeAndPrintAsOnOneThread) {
  ASSERT_TRUE(threaded.isMultithreadingEnabled());
  OwningOpRef<ModuleOp> expected = generate(sequential, true);
  OwningOpRef<ModuleOp> module = generate(threaded, true);
  ASSERT_EQ(getFunctions(*module).size(), kNumFunctions);

  ASSERT_TRUE(succeeded(verify(*expected)));
  ASSERT_TRUE(succeeded(verify(*module)));
  ASSERT_TRUE(succeeded(materialize(sequential, *expected)));
  Rendezvous rendezvous;
  ASSERT_TRUE(succeeded(materialize(threaded, *module, &rendezvous)));
  if (threaded.getThreadPool().getMaxConcurrency() > 1) {
    EXPECT_TRUE(rendezvous.threadsMet());
  }
  ASSERT_TRUE(succeeded(verify(*module)));
  unsigned numSources = 0;
  module->walk([&](SourceOp) { ++numSources; });
  EXPECT_EQ(numSources, 0u);

  std::vector<std::string> expectedTexts = printFunctions(*expected, false);
  std::vector<std::string> texts = printFunctions(*module, true);
  ASSERT_EQ(texts.size(), expectedTexts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(texts[i], expectedTexts[i]) << "function #" << i;
}

// About half of the pipelines break one verifier rule each: the threaded
// verifier must report exactly what the sequential one does, in function
// order, and the whole-module verifier, which stops early, a part of it.
TEST_F(ParallelStressTest, ParallelVerifierReportsWhatSequentialDoes) {
  OwningOpRef<ModuleOp> expected = generate(sequential, false);
  OwningOpRef<ModuleOp> module = generate(threaded, false);

  std::vector<std::string> expectedErrors =
      verifyFunctions(sequential, *expected, false);
  ASSERT_GT(expectedErrors.size(), kNumFunctions / 4);
  EXPECT_EQ(verifyFunctions(threaded, *module, true), expectedErrors);

  std::vector<std::string> moduleErrors;
  {
    ScopedDiagnosticHandler handler(&threaded, [&](Diagnostic &diag) {
      moduleErrors.push_back(diag.str());
      return success();
    });
    EXPECT_TRUE(failed(verify(*module)));
  }
  ASSERT_FALSE(moduleErrors.empty());
  for (const std::string &error : moduleErrors)
    EXPECT_NE(llvm::find(expectedErrors, error), expectedErrors.end()) << error;
}

} // namespace

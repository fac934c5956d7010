//===- pipeline-sim.cpp - Simulate a pipeline cycle by cycle --------------===//
//
// pipeline-sim FILE.mlir [--pipeline=NAME]
//              [--stimulus=FILE.csv | --random=CYCLES --seed=S
//               [--go-rate=P --stall-rate=P --reset-rate=P]]
//              [--stimulus-out=FILE.csv] [--vcd=OUT.vcd] [--table]
//              [--untimed] [--hex] [--report-items] [-o OUT.csv]
//
// Reads the file, picks a pipeline, puts it in block-argument form if it
// still has `pipeline.src`, and writes the timed output CSV (one row per
// cycle) or, with --untimed, the untimed results of the accepted items.
// The stimulus is read or drawn one cycle at a time and every output is
// written as the run goes, so memory does not grow with the cycles. A
// summary goes to standard error, and with --report-items a line per lost
// or flushed item.
//
//===----------------------------------------------------------------------===//

#include "ToolDialects.h"
#include "pipeline/Passes.h"
#include "pipeline/Simulation/Stimulus.h"
#include "pipeline/Simulation/Trace.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/Interfaces/FunctionInterfaces.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Support/FileUtilities.h"
#include "mlir/Support/ToolUtilities.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/InitLLVM.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/ToolOutputFile.h"
#include "llvm/Support/WithColor.h"

using namespace mlir;
using namespace quarn::pipeline;
namespace cl = llvm::cl;

static cl::opt<std::string> inputFile(cl::Positional, cl::desc("<input.mlir>"),
                                      cl::init("-"));
static cl::opt<std::string>
    pipelineName("pipeline",
                 cl::desc("The pipeline to simulate: its name, or FUNC / "
                          "FUNC#i (the i-th pipeline of function FUNC)"),
                 cl::value_desc("NAME"));
static cl::opt<std::string> stimulusFile("stimulus",
                                         cl::desc("The stimulus CSV file"),
                                         cl::value_desc("FILE.csv"));
static cl::opt<uint64_t>
    randomCycles("random", cl::desc("Draw CYCLES cycles of random stimulus"),
                 cl::value_desc("CYCLES"));
static cl::opt<uint64_t> seed("seed", cl::desc("Seed of --random"),
                              cl::init(1));
static cl::opt<double>
    goRate("go-rate", cl::desc("Share of cycles with go at 1 (--random)"),
           cl::init(sim::RandomRates().go));
static cl::opt<double>
    stallRate("stall-rate",
              cl::desc("Share of cycles with stall at 1 (--random)"),
              cl::init(sim::RandomRates().stall));
static cl::opt<double>
    resetRate("reset-rate",
              cl::desc("Share of cycles with reset at 1 (--random)"),
              cl::init(sim::RandomRates().reset));
static cl::opt<bool>
    hexOutput("hex", cl::desc("Write output values as 0x hexadecimal"));
static cl::opt<bool> reportItems(
    "report-items",
    cl::desc("Write a line per lost or flushed item to standard error"));
static cl::opt<std::string>
    stimulusOut("stimulus-out", cl::desc("Write the stimulus used here"),
                cl::value_desc("FILE.csv"));
static cl::opt<std::string> vcdFile("vcd", cl::desc("Write a VCD waveform"),
                                    cl::value_desc("OUT.vcd"));
static cl::opt<bool>
    printTable("table",
               cl::desc("Print the per-cycle occupancy table to stdout"));
static cl::opt<bool>
    untimed("untimed",
            cl::desc("Evaluate each accepted item as a pure function"));
static cl::opt<std::string> outputFile("o", cl::desc("Output CSV file"),
                                       cl::value_desc("OUT.csv"),
                                       cl::init("-"));
static cl::opt<bool> splitInputFile(
    "split-input-file",
    cl::desc("Simulate each chunk of the input, split at '// -----', on its "
             "own"));
static cl::opt<bool> verifyDiagnostics(
    "verify-diagnostics",
    cl::desc("Check the diagnostics against the expected-* comments of the "
             "input"));

static int fail(const llvm::Twine &message) {
  llvm::WithColor::error(llvm::errs(), "pipeline-sim") << message << '\n';
  return 1;
}

namespace {
/// A pipeline of the file and the names it can be picked by.
struct Candidate {
  PipelineOpInterface op;
  std::string name, positional;
};
} // namespace

static std::vector<Candidate> findPipelines(ModuleOp module) {
  std::vector<Candidate> candidates;
  llvm::StringMap<unsigned> perFunction;
  module->walk<WalkOrder::PreOrder>([&](PipelineOpInterface op) {
    std::string function = "?";
    if (auto parent = op->getParentOfType<FunctionOpInterface>())
      function = parent.getName().str();
    unsigned index = perFunction[function]++;
    StringAttr name = op.getNameAttr();
    candidates.push_back(
        {op, name ? name.str() : "", function + "#" + std::to_string(index)});
  });
  return candidates;
}

/// Picks the pipeline `--pipeline` names, or the only one.
static FailureOr<PipelineOpInterface> pickPipeline(ModuleOp module) {
  std::vector<Candidate> candidates = findPipelines(module);
  if (candidates.empty()) {
    fail("the file holds no pipeline");
    return failure();
  }
  std::string all;
  for (const Candidate &candidate : candidates)
    all +=
        " " + (candidate.name.empty() ? candidate.positional : candidate.name);
  if (pipelineName.empty()) {
    if (candidates.size() == 1)
      return candidates.front().op;
    fail("the file holds " + llvm::Twine(candidates.size()) +
         " pipelines; pick one with --pipeline:" + all);
    return failure();
  }
  llvm::SmallVector<PipelineOpInterface> matches;
  for (const Candidate &candidate : candidates)
    if (candidate.name == pipelineName ||
        candidate.positional == pipelineName ||
        candidate.positional == pipelineName + "#0")
      matches.push_back(candidate.op);
  // FUNC alone names the function's pipeline only when it has one.
  if (matches.size() == 1 &&
      llvm::none_of(candidates, [&](const Candidate &candidate) {
        return candidate.positional == pipelineName + "#1";
      }))
    return matches.front();
  if (matches.empty())
    fail("unknown pipeline '" + pipelineName + "'; the file holds:" + all);
  else
    fail("'" + pipelineName +
         "' names several pipelines; the file holds:" + all);
  return failure();
}

/// Runs `pipeline-prepare` on the module: the simulator reads what every
/// engine reads.
static LogicalResult prepare(ModuleOp module) {
  PassManager passes(module->getContext());
  buildPreparePipeline(passes);
  return passes.run(module);
}

/// The source of the stimulus the command line asks for, its header read.
static FailureOr<std::unique_ptr<sim::StimulusSource>>
openStimulus(const PipelinePorts &interface) {
  if (!stimulusFile.empty() == (randomCycles.getNumOccurrences() > 0)) {
    fail("give either --stimulus=FILE.csv or --random=CYCLES");
    return failure();
  }
  for (const cl::opt<double> *rate : {&goRate, &stallRate, &resetRate})
    if (!(*rate >= 0 && *rate <= 1)) {
      fail("--" + rate->ArgStr + " must be between 0 and 1");
      return failure();
    }
  if (randomCycles.getNumOccurrences())
    return std::unique_ptr<sim::StimulusSource>(
        std::make_unique<sim::RandomStimulus>(
            interface, randomCycles, seed,
            sim::RandomRates{goRate, stallRate, resetRate}));
  llvm::Expected<std::unique_ptr<sim::CsvStimulusReader>> reader =
      sim::CsvStimulusReader::open(stimulusFile, interface);
  llvm::Error error = reader ? (*reader)->readHeader() : reader.takeError();
  if (error) {
    fail(llvm::toString(std::move(error)));
    return failure();
  }
  return std::unique_ptr<sim::StimulusSource>(std::move(*reader));
}

static std::unique_ptr<llvm::ToolOutputFile> openOutput(llvm::StringRef path) {
  std::string message;
  std::unique_ptr<llvm::ToolOutputFile> file = openOutputFile(path, &message);
  if (!file)
    fail(message);
  return file;
}

static LogicalResult runTimed(sim::Simulator &simulator,
                              sim::StimulusSource &source,
                              const sim::RunOutputs &outputs) {
  // Buffered: a run may lose or flush an item in most cycles.
  llvm::raw_fd_ostream itemStream(2, /*shouldClose=*/false);
  sim::ItemReporter reporter(itemStream);
  if (reportItems)
    simulator.addObserver(&reporter);
  std::unique_ptr<llvm::ToolOutputFile> vcd;
  std::optional<sim::VcdWriter> waveform;
  if (!vcdFile.empty()) {
    vcd = openOutput(vcdFile);
    if (!vcd)
      return failure();
    waveform.emplace(vcd->os(), simulator);
    simulator.addObserver(&*waveform);
  }
  std::optional<sim::OccupancyTable> table;
  if (printTable) {
    table.emplace(llvm::outs(), simulator);
    simulator.addObserver(&*table);
  }
  llvm::Expected<sim::RunSummary> summary =
      sim::simulate(simulator, source, outputs);
  itemStream.flush();
  if (!summary) {
    fail(llvm::toString(summary.takeError()));
    return failure();
  }
  if (vcd)
    vcd->keep();
  llvm::outs().flush();
  llvm::errs() << llvm::formatv(
      "pipeline-sim: {0} cycles: accepted {1}, delivered {2}, lost {3}, "
      "flushed by reset {4}, in flight {5}\n",
      summary->cycles, summary->accepted, summary->delivered, summary->lost,
      summary->flushed, summary->inFlight());
  return success();
}

/// Simulates the pipeline of one input buffer, writing the output CSV to
/// `os`.
static LogicalResult simulateBuffer(llvm::SourceMgr &sourceMgr,
                                    MLIRContext &context,
                                    llvm::raw_ostream &os) {
  OwningOpRef<ModuleOp> module = parseSourceFile<ModuleOp>(sourceMgr, &context);
  if (!module)
    return failure();
  FailureOr<PipelineOpInterface> pipeline = pickPipeline(*module);
  if (failed(pipeline) || failed(prepare(*module)))
    return failure();

  std::optional<sim::UntimedEvaluator> evaluator;
  std::optional<sim::Simulator> simulator;
  if (untimed) {
    FailureOr<sim::UntimedEvaluator> prepared =
        sim::UntimedEvaluator::create(*pipeline);
    if (failed(prepared))
      return failure();
    evaluator.emplace(std::move(*prepared));
  } else {
    FailureOr<sim::Simulator> prepared = sim::Simulator::create(*pipeline);
    if (failed(prepared))
      return failure();
    simulator.emplace(std::move(*prepared));
  }
  const PipelinePorts &interface =
      untimed ? evaluator->getPorts() : simulator->getPorts();
  FailureOr<std::unique_ptr<sim::StimulusSource>> source =
      openStimulus(interface);
  if (failed(source))
    return failure();
  std::unique_ptr<llvm::ToolOutputFile> stimulusFileOut;
  std::optional<sim::StimulusWriter> stimulusWriter;
  if (!stimulusOut.empty()) {
    stimulusFileOut = openOutput(stimulusOut);
    if (!stimulusFileOut)
      return failure();
    stimulusWriter.emplace(interface, stimulusFileOut->os());
  }
  sim::ValueFormatter formatter(hexOutput);
  sim::RunOutputs outputs{&os, stimulusWriter ? &*stimulusWriter : nullptr,
                          &formatter};
  if (!untimed) {
    if (failed(runTimed(*simulator, **source, outputs)))
      return failure();
  } else if (llvm::Error error =
                 sim::evaluateUntimed(*evaluator, **source, outputs)) {
    fail(llvm::toString(std::move(error)));
    return failure();
  }
  if (stimulusFileOut)
    stimulusFileOut->keep();
  return success();
}

int main(int argc, char **argv) {
  llvm::InitLLVM init(argc, argv);
  cl::ParseCommandLineOptions(argc, argv,
                              "Cycle-accurate simulator of pipelines\n");
  if (untimed && !vcdFile.empty())
    return fail("--vcd needs a timed simulation, not --untimed");

  DialectRegistry registry;
  quarn::registerToolDialects(registry);
  MLIRContext context(registry);
  context.loadAllAvailableDialects();
  context.printOpOnDiagnostic(false);
  std::string message;
  std::unique_ptr<llvm::MemoryBuffer> input =
      openInputFile(inputFile, &message);
  if (!input)
    return fail(message);
  std::unique_ptr<llvm::ToolOutputFile> output = openOutput(outputFile);
  if (!output)
    return 1;
  auto processChunk = [&](std::unique_ptr<llvm::MemoryBuffer> chunk,
                          llvm::raw_ostream &os) {
    llvm::SourceMgr sourceMgr;
    sourceMgr.AddNewSourceBuffer(std::move(chunk), llvm::SMLoc());
    if (!verifyDiagnostics) {
      SourceMgrDiagnosticHandler handler(sourceMgr, &context);
      return simulateBuffer(sourceMgr, context, os);
    }
    SourceMgrDiagnosticVerifierHandler handler(sourceMgr, &context);
    (void)simulateBuffer(sourceMgr, context, os);
    return handler.verify();
  };
  if (failed(splitAndProcessBuffer(std::move(input), processChunk, output->os(),
                                   splitInputFile ? kDefaultSplitMarker : "",
                                   splitInputFile ? kDefaultSplitMarker : "")))
    return 1;
  output->keep();
  return 0;
}

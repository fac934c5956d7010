//===- pipeline-sim.cpp - Simulate a pipeline cycle by cycle --------------===//
//
// pipeline-sim FILE.mlir [--pipeline=NAME]
//              [--stimulus=FILE.csv | --random=CYCLES --seed=S
//               [--go-rate=P --stall-rate=P --reset-rate=P
//                --outside-rate=P]]
//              [--stimulus-out=FILE.csv] [--vcd=OUT.vcd [--vcd-wires]]
//              [--table]
//              [--untimed] [--hex] [--report-items]
//              [--engine=compiled|interpreted] [--mlir-timing] [-o OUT.csv]
//
// Reads the file, picks a pipeline, puts it in block-argument form if it
// still has `pipeline.src`, and writes the timed output CSV (one row per
// cycle) or, with --untimed, the untimed results of the accepted items.
// The stimulus is read or drawn one cycle at a time and every output is
// written as the run goes, so memory does not grow with the cycles. A
// summary goes to standard error, and with --report-items a line per lost
// or flushed item. --mlir-timing reports the time of each phase: parsing,
// preparing (and compiling) the pipeline, and the run.
//
//===----------------------------------------------------------------------===//

#include "ToolDiagnostics.h"
#include "ToolDialects.h"
#include "ToolFiles.h"
#include "ToolOptions.h"
#include "pipeline/Passes.h"
#include "pipeline/Simulation/Stimulus.h"
#include "pipeline/Simulation/Trace.h"
#include "pipeline/Support/QuotedText.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/Interfaces/FunctionInterfaces.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Support/FileUtilities.h"
#include "mlir/Support/Timing.h"
#include "mlir/Support/ToolUtilities.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/InitLLVM.h"
#include "llvm/Support/SourceMgr.h"

using namespace mlir;
using namespace quarn::pipeline;
namespace cl = llvm::cl;

// `--help` groups the options by these categories.
static cl::OptionCategory &fileCategory = quarn::getFileOptionCategory();
static cl::OptionCategory stimulusCategory("Stimulus options");
static cl::OptionCategory simulationCategory("Simulation options");

static quarn::ToolInputOptions io({/*input=*/"<input.mlir>",
                                   /*output=*/"Output CSV file",
                                   /*outputValue=*/"OUT.csv",
                                   /*chunkAction=*/"Simulate"});
static cl::opt<std::string>
    pipelineName("pipeline",
                 cl::desc("The pipeline to simulate: its name, or FUNC / "
                          "FUNC#i (the i-th pipeline of function FUNC)"),
                 cl::value_desc("NAME"), cl::cat(fileCategory));
static cl::opt<std::string> stimulusFile("stimulus",
                                         cl::desc("The stimulus CSV file"),
                                         cl::value_desc("FILE.csv"),
                                         cl::cat(stimulusCategory));
static cl::opt<uint64_t>
    randomCycles("random", cl::desc("Draw CYCLES cycles of random stimulus"),
                 cl::value_desc("CYCLES"), cl::cat(stimulusCategory));
static cl::opt<uint64_t> seed("seed", cl::desc("Seed of --random"), cl::init(1),
                              cl::cat(stimulusCategory));
static cl::opt<double>
    goRate("go-rate", cl::desc("Share of cycles with go at 1 (--random)"),
           cl::init(sim::RandomRates().go), cl::cat(stimulusCategory));
static cl::opt<double>
    stallRate("stall-rate",
              cl::desc("Share of cycles with stall at 1 (--random)"),
              cl::init(sim::RandomRates().stall), cl::cat(stimulusCategory));
static cl::opt<double>
    resetRate("reset-rate",
              cl::desc("Share of cycles with reset at 1 (--random)"),
              cl::init(sim::RandomRates().reset), cl::cat(stimulusCategory));
static cl::opt<double> outsideRate(
    "outside-rate",
    cl::desc("Share of cycles in which each extra input takes a new value "
             "(--random; 0 holds it)"),
    cl::init(sim::RandomRates().outside), cl::cat(stimulusCategory));
static cl::opt<bool>
    hexOutput("hex", cl::desc("Write output values as 0x hexadecimal"),
              cl::cat(fileCategory));
static cl::opt<bool> reportItems(
    "report-items",
    cl::desc("Write a line per lost or flushed item to standard error"),
    cl::cat(fileCategory));
static cl::opt<std::string>
    stimulusOut("stimulus-out", cl::desc("Write the stimulus used here"),
                cl::value_desc("FILE.csv"), cl::cat(fileCategory));
static cl::opt<sim::Engine> engine(
    "engine", cl::desc("How the operations of a cycle run"),
    cl::values(clEnumValN(sim::Engine::Compiled, "compiled",
                          "as native code, where every value has at most 64 "
                          "bits (the default)"),
               clEnumValN(sim::Engine::Interpreted, "interpreted",
                          "interpreted: the reference")),
    cl::init(sim::Engine::Compiled), cl::cat(simulationCategory));
static cl::opt<bool>
    vcdWires("vcd-wires",
             cl::desc("Put every wire (operation result) in the waveform"),
             cl::cat(fileCategory));
static cl::opt<std::string> vcdFile("vcd", cl::desc("Write a VCD waveform"),
                                    cl::value_desc("OUT.vcd"),
                                    cl::cat(fileCategory));
static cl::opt<bool>
    printTable("table",
               cl::desc("Print the per-cycle occupancy table to stdout"),
               cl::cat(fileCategory));
static cl::opt<bool>
    untimed("untimed",
            cl::desc("Evaluate each accepted item as a pure function"),
            cl::cat(simulationCategory));
static int fail(const llvm::Twine &message) {
  return quarn::reportToolError("pipeline-sim", message);
}

namespace {
/// A pipeline of the file and the names it can be picked by: its name, its
/// position `FUNC#i` among the pipelines of its function, and `FUNC` alone
/// when it is the function's only pipeline.
struct Candidate {
  PipelineOpInterface op;
  std::string name, function, positional;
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
    candidates.push_back({op, name ? name.str() : "", function,
                          function + "#" + std::to_string(index)});
  });
  return candidates;
}

/// Returns the pipelines that `selector` picks. The position `FUNC#i` is
/// unique (FUNC is all before its last `#`) and comes first; then names;
/// then the function, which picks its pipeline if it has only one. So every
/// pipeline can be picked by its position, whatever the names of the others and
/// of the functions.
static llvm::SmallVector<const Candidate *>
select(llvm::ArrayRef<Candidate> candidates, llvm::StringRef selector) {
  auto matching = [&](auto matches) {
    llvm::SmallVector<const Candidate *> found;
    for (const Candidate &candidate : candidates)
      if (matches(candidate))
        found.push_back(&candidate);
    return found;
  };
  auto found =
      matching([&](const Candidate &c) { return c.positional == selector; });
  if (found.empty())
    found = matching([&](const Candidate &c) {
      return !c.name.empty() && c.name == selector;
    });
  if (found.empty())
    found =
        matching([&](const Candidate &c) { return c.function == selector; });
  return found;
}

/// The candidates, each by its name when that picks it and else by its
/// position, quoted where the text is not plain.
static std::string listPipelines(llvm::ArrayRef<Candidate> candidates) {
  std::string all;
  for (const Candidate &candidate : candidates) {
    llvm::StringRef selector = candidate.positional;
    if (!candidate.name.empty()) {
      llvm::SmallVector<const Candidate *> picked =
          select(candidates, candidate.name);
      if (picked.size() == 1 && picked.front() == &candidate)
        selector = candidate.name;
    }
    bool plain = llvm::all_of(selector, [](char c) {
      return llvm::isAlnum(c) || llvm::is_contained("_.#$-", c);
    });
    all += " " + (plain ? selector.str() : quarn::quoteInput(selector));
  }
  return all;
}

/// Picks the pipeline `--pipeline` names, or the only one.
static FailureOr<PipelineOpInterface> pickPipeline(ModuleOp module) {
  std::vector<Candidate> candidates = findPipelines(module);
  if (candidates.empty()) {
    fail("the file holds no pipeline");
    return failure();
  }
  if (pipelineName.empty()) {
    if (candidates.size() == 1)
      return candidates.front().op;
    fail("the file holds " + llvm::Twine(candidates.size()) +
         " pipelines; pick one with --pipeline:" + listPipelines(candidates));
    return failure();
  }
  llvm::SmallVector<const Candidate *> matches =
      select(candidates, pipelineName);
  if (matches.size() == 1)
    return matches.front()->op;
  if (matches.empty())
    fail("unknown pipeline " + quarn::quoteInput(pipelineName) +
         "; the file holds:" + listPipelines(candidates));
  else
    fail(quarn::quoteInput(pipelineName) +
         " names several pipelines; the file holds:" +
         listPipelines(candidates));
  return failure();
}

/// The source of the stimulus the command line asks for, its header read.
static FailureOr<std::unique_ptr<sim::StimulusSource>>
openStimulus(const PipelinePorts &interface) {
  if (!stimulusFile.empty() == (randomCycles.getNumOccurrences() > 0)) {
    fail("give either --stimulus=FILE.csv or --random=CYCLES");
    return failure();
  }
  for (const cl::opt<double> *rate :
       {&goRate, &stallRate, &resetRate, &outsideRate})
    if (!(*rate >= 0 && *rate <= 1)) {
      fail("--" + rate->ArgStr + " must be between 0 and 1");
      return failure();
    }
  if (randomCycles.getNumOccurrences())
    return std::unique_ptr<sim::StimulusSource>(
        std::make_unique<sim::RandomStimulus>(
            interface, randomCycles, seed,
            sim::RandomRates{goRate, stallRate, resetRate, outsideRate}));
  llvm::Expected<std::unique_ptr<sim::CsvStimulusReader>> reader =
      sim::CsvStimulusReader::open(stimulusFile, interface);
  llvm::Error error = reader ? (*reader)->readHeader() : reader.takeError();
  if (error) {
    fail(llvm::toString(std::move(error)));
    return failure();
  }
  return std::unique_ptr<sim::StimulusSource>(std::move(*reader));
}

namespace {
/// The files of the run besides the output CSV, open until the run ends.
struct SideOutputs {
  llvm::raw_ostream *vcd = nullptr, *stimulus = nullptr;
};
} // namespace

static LogicalResult runTimed(sim::Simulator &simulator,
                              sim::StimulusSource &source,
                              const sim::RunOutputs &outputs,
                              llvm::raw_ostream *vcd) {
  // Buffered: a run may lose or flush an item in most cycles.
  llvm::raw_fd_ostream itemStream(2, /*shouldClose=*/false);
  sim::ItemReporter reporter(itemStream);
  if (reportItems)
    simulator.addObserver(&reporter);
  std::optional<sim::VcdWriter> waveform;
  if (vcd) {
    waveform.emplace(*vcd, simulator);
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
                                    MLIRContext &context, llvm::raw_ostream &os,
                                    const SideOutputs &files,
                                    TimingScope &timing) {
  TimingScope parsing = timing.nest("Parse");
  OwningOpRef<ModuleOp> module = parseSourceFile<ModuleOp>(sourceMgr, &context);
  parsing.stop();
  if (!module)
    return failure();
  TimingScope preparing = timing.nest("Prepare");
  FailureOr<PipelineOpInterface> pipeline = pickPipeline(*module);
  if (failed(pipeline))
    return failure();
  // The columns are those of the pipeline as written, also of an outside
  // value whose only use the preparation folds away.
  llvm::SmallVector<Value> extraInputs = getExtraInputs(*pipeline);
  if (failed(runPreparePipeline(*module)))
    return failure();

  std::optional<sim::UntimedEvaluator> evaluator;
  std::optional<sim::Simulator> simulator;
  if (untimed) {
    FailureOr<sim::UntimedEvaluator> prepared =
        sim::UntimedEvaluator::create(*pipeline, extraInputs);
    if (failed(prepared))
      return failure();
    evaluator.emplace(std::move(*prepared));
  } else {
    FailureOr<sim::Simulator> prepared = sim::Simulator::create(
        *pipeline, vcdWires && !vcdFile.empty(), engine, extraInputs);
    if (failed(prepared))
      return failure();
    simulator.emplace(std::move(*prepared));
  }
  preparing.stop();
  const PipelinePorts &interface =
      untimed ? evaluator->getPorts() : simulator->getPorts();
  FailureOr<std::unique_ptr<sim::StimulusSource>> source =
      openStimulus(interface);
  if (failed(source))
    return failure();
  std::optional<sim::StimulusWriter> stimulusWriter;
  if (files.stimulus)
    stimulusWriter.emplace(interface, *files.stimulus);
  sim::ValueFormatter formatter(hexOutput);
  sim::RunOutputs outputs{&os, stimulusWriter ? &*stimulusWriter : nullptr,
                          &formatter};
  TimingScope running = timing.nest("Run");
  if (!untimed) {
    if (failed(runTimed(*simulator, **source, outputs, files.vcd)))
      return failure();
  } else if (llvm::Error error =
                 sim::evaluateUntimed(*evaluator, **source, outputs)) {
    fail(llvm::toString(std::move(error)));
    return failure();
  }
  return success();
}

int main(int argc, char **argv) {
  llvm::InitLLVM init(argc, argv);
  quarn::setUpToolOptions("pipeline-sim");
  registerDefaultTimingManagerCLOptions();
  cl::ParseCommandLineOptions(argc, argv,
                              "Cycle-accurate simulator of pipelines\n");
  DefaultTimingManager timingManager;
  applyDefaultTimingManagerCLOptions(timingManager);
  TimingScope timing = timingManager.getRootScope();
  if (untimed && !vcdFile.empty())
    return fail("--vcd needs a timed simulation, not --untimed");

  // Every output is checked against the inputs and the other outputs before
  // anything is opened, and replaced only when the whole run succeeds.
  quarn::ToolFiles files("pipeline-sim");
  files.addInput(io.inputFile);
  files.addInput(stimulusFile, "--stimulus");
  if (!files.addOutput(io.outputFile, "-o") ||
      !files.addOutput(vcdFile, "--vcd") ||
      !files.addOutput(stimulusOut, "--stimulus-out"))
    return 1;
  std::unique_ptr<llvm::MemoryBuffer> input = files.readInput(io.inputFile);
  llvm::raw_ostream *output;
  SideOutputs sideOutputs;
  if (!input || !files.open(io.outputFile, output) ||
      !files.open(vcdFile, sideOutputs.vcd) ||
      !files.open(stimulusOut, sideOutputs.stimulus))
    return 1;
  DialectRegistry registry;
  quarn::registerToolDialects(registry);
  MLIRContext context(registry);
  context.loadAllAvailableDialects();
  context.printOpOnDiagnostic(false);
  files.holdOutputsOf(&context);
  auto processChunk = [&](std::unique_ptr<llvm::MemoryBuffer> chunk,
                          llvm::raw_ostream &os) {
    llvm::SourceMgr sourceMgr;
    sourceMgr.AddNewSourceBuffer(std::move(chunk), llvm::SMLoc());
    return quarn::runWithToolDiagnostics(
        sourceMgr, context, files.getRunFiles(), io.verifyDiagnostics, [&] {
          return simulateBuffer(sourceMgr, context, os, sideOutputs, timing);
        });
  };
  if (failed(
          splitAndProcessBuffer(std::move(input), processChunk, *output,
                                io.splitInputFile ? kDefaultSplitMarker : "",
                                io.splitInputFile ? kDefaultSplitMarker : "")))
    return 1;
  return files.commit();
}

//===- GenerateMain.cpp - Writes generated pipelines as MLIR files --------===//
//
// pipeline-generate [--hardware [--small-divisors] | --verifiable]
//                   [--seed=S] [--count=N] [--bytes=B] [--max-pipelines=P]
//                   (-o FILE | --output-dir=DIR)
//
// Feeds B pseudo-random bytes drawn from each seed S, S+1, ..., S+N-1 to the
// pipeline generator and prints each module: to FILE when N is 1, else to
// DIR/gen-<seed>.mlir. Corpora for the simulator and the SystemVerilog
// export are built this way.
//
//===----------------------------------------------------------------------===//

#include "FuzzSupport.h"
#include "PipelineGenerator.h"
#include "ToolOptions.h"

#include "mlir/IR/Verifier.h"
#include "mlir/Support/FileUtilities.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/ToolOutputFile.h"
#include "llvm/Support/raw_ostream.h"

#include <random>

using namespace llvm;

static cl::opt<bool> hardware("hardware",
                              cl::desc("Only pipelines that hardware can run"));
static cl::opt<bool>
    verifiable("verifiable",
               cl::desc("Only verifiable pipelines before materialization"));
static cl::opt<bool> smallDivisors(
    "small-divisors",
    cl::desc("With --hardware, divide often by values of a few bits"));
static cl::opt<unsigned> seed("seed", cl::desc("First seed"), cl::init(0));
static cl::opt<unsigned> numModules("count", cl::desc("Number of modules"),
                                    cl::init(1));
static cl::opt<unsigned> numBytes("bytes", cl::desc("Bytes per module"),
                                  cl::init(512));
static cl::opt<unsigned>
    maxPipelines("max-pipelines", cl::desc("Most pipelines per module"),
                 cl::init(quarn::pipeline::GeneratorOptions().maxPipelines));
static cl::opt<std::string> outputFile("o", cl::desc("Output file"),
                                       cl::init("-"));
static cl::opt<std::string>
    outputDir("output-dir", cl::desc("Directory for gen-<seed>.mlir files"));

static bool writeModule(unsigned moduleSeed, StringRef path) {
  std::mt19937 engine(moduleSeed);
  std::vector<uint8_t> bytes(numBytes);
  for (uint8_t &byte : bytes)
    byte = static_cast<uint8_t>(engine());
  quarn::pipeline::GeneratorOptions options;
  options.hardwareOps = hardware;
  options.smallDivisors = smallDivisors;
  options.onlyVerifiableUnmaterialized = verifiable;
  options.maxPipelines = maxPipelines;
  std::unique_ptr<mlir::MLIRContext> context = quarn::fuzz::makeFuzzContext();
  mlir::OwningOpRef<mlir::ModuleOp> module =
      quarn::pipeline::generatePipelines(*context, bytes, options);
  bool verified;
  {
    quarn::fuzz::DiagnosticCollector diags(*context);
    verified = succeeded(mlir::verify(*module));
  }
  if ((hardware || verifiable) && !verified) {
    errs() << "seed " << moduleSeed
           << ": the generated module does not verify\n";
    return false;
  }
  std::string error;
  auto file = mlir::openOutputFile(path, &error);
  if (!file) {
    errs() << error << "\n";
    return false;
  }
  // Modules that do not verify are written in the generic form, and so are
  // those with a name that the custom form cannot spell.
  std::string text = quarn::fuzz::printOp(*module, /*generic=*/!verified);
  if (verified) {
    quarn::fuzz::DiagnosticCollector diags(*context);
    if (!quarn::fuzz::parseModule(*context, text))
      text = quarn::fuzz::printOp(*module, /*generic=*/true);
  }
  file->os() << text;
  file->keep();
  return true;
}

int main(int argc, char **argv) {
  quarn::setUpToolOptions("pipeline-generate");
  cl::ParseCommandLineOptions(argc, argv, "pipeline generator\n");
  for (unsigned i = 0; i < numModules; ++i) {
    std::string path = outputFile;
    if (!outputDir.empty()) {
      SmallString<128> file(outputDir);
      sys::path::append(file, "gen-" + std::to_string(seed + i) + ".mlir");
      path = std::string(file);
    }
    if (!writeModule(seed + i, path))
      return 1;
  }
  return 0;
}

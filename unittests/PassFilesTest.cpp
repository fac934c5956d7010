//===- PassFilesTest.cpp - The files a pass pipeline reads and writes -----===//
//
// getPassFiles on pass pipelines as the tools build them, nested ones
// included, and on one that has run, where MLIR has merged the nested pass
// managers that follow each other into one adaptor.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Passes.h"
#include "pipeline/PipelineDialect.h"

#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {

/// The files as "option path" lines, "<" for a read, ">" for a write.
static std::string show(const std::vector<PassFile> &files) {
  std::string text;
  for (const PassFile &file : files)
    text += (file.isOutput ? "> " : "< ") + file.option + file.path + "\n";
  return text;
}

class PassFilesTest : public ::testing::Test {
protected:
  PassFilesTest() {
    registerPipelinePasses();
    context.loadDialect<PipelineDialect, func::FuncDialect>();
  }

  /// The files of `pipeline`, the passes of a module pass manager; with
  /// `run`, after running it on an empty module.
  std::string getFiles(StringRef pipeline, bool run = false) {
    PassManager passes(&context);
    std::string errors;
    llvm::raw_string_ostream errorStream(errors);
    if (failed(parsePassPipeline(pipeline, passes, errorStream)))
      return "error: " + errors;
    if (run) {
      OwningOpRef<ModuleOp> empty = ModuleOp::create(UnknownLoc::get(&context));
      EXPECT_TRUE(succeeded(passes.run(*empty)));
    }
    return show(getPassFiles(passes));
  }

  MLIRContext context;
};

TEST_F(PassFilesTest, FilesComeFromTheOptionsOfEveryPass) {
  struct Case {
    const char *pipeline, *files;
  } cases[] = {
      {"pipeline-schedule{op-library=lib.json},"
       "pipeline-stage-report{op-library=lib2.json output=r.txt}",
       "< pipeline-schedule op-library=lib.json\n"
       "< pipeline-stage-report op-library=lib2.json\n"
       "> pipeline-stage-report output=r.txt\n"},
      // Unset options and standard error name no file.
      {"pipeline-stage-report{output=-},pipeline-schedule,pipeline-stage-graph",
       ""},
      // A value in braces may hold what reads like options.
      {"pipeline-stage-graph{output={a b}}",
       "> pipeline-stage-graph output=a b\n"},
      {"pipeline-stage-graph{output={x pipeline-schedule{op-library=y}}}",
       "> pipeline-stage-graph output=x pipeline-schedule{op-library=y}\n"},
      // Nested pass managers, in the order of the pipeline.
      {"func.func(pipeline-stage-graph{output=g.dot}),"
       "pipeline-stage-report{output=r.txt},"
       "builtin.module(func.func(pipeline-schedule{op-library=l.json}))",
       "> pipeline-stage-graph output=g.dot\n"
       "> pipeline-stage-report output=r.txt\n"
       "< pipeline-schedule op-library=l.json\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(getFiles(c.pipeline), c.files) << c.pipeline;
}

TEST_F(PassFilesTest, MergedPassManagersAreReadToo) {
  // Merged, the nested pass managers are sorted by operation name.
  const char *pipeline = "func.func(pipeline-stage-graph{output=g.dot}),"
                         "builtin.module(pipeline-stage-report{output=r.txt})";
  EXPECT_EQ(getFiles(pipeline, /*run=*/true),
            "> pipeline-stage-report output=r.txt\n"
            "> pipeline-stage-graph output=g.dot\n");
}

} // namespace

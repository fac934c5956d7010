//===- StageReport.cpp - Per-stage report of every pipeline ---------------===//
//
// Writes, for every pipeline, one table with a row per stage: index and block
// position, stall kind, operation count, registers (count, integer bit width,
// clock-gated count), passthroughs, `pipeline.src` crossings and latency
// operations, followed by the totals over the reachable stages. Blocks that
// the stage chain does not reach get a row of their own, marked unreachable.
// With `json`, the same content is written as one JSON document.
//
//===----------------------------------------------------------------------===//

#include "PassFiles.h"
#include "StageSummary.h"
#include "pipeline/HardwareWidth.h"

#include "pipeline/Passes.h"

#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/JSON.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_STAGEREPORTPASS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::summary;

//===----------------------------------------------------------------------===//
// Text
//===----------------------------------------------------------------------===//

namespace {
/// Sums over the reachable stages of a pipeline.
struct Totals {
  unsigned operations = 0, registers = 0, gated = 0, passthroughs = 0,
           sources = 0, latencies = 0;
  // Bits of stage registers and of registers inside latency operations are summed apart; only the
  // text totals line adds the two.
  uint64_t bits = 0, latencyBits = 0;

  explicit Totals(const Pipeline &pipeline) {
    for (const Stage &stage : pipeline.stages) {
      // Unreachable blocks still get a row or a JSON entry, so adding up a printed column can give
      // more than the total shown below it.
      if (!stage.isReachable())
        continue;
      operations += stage.numOperations;
      registers += stage.registers.size();
      bits += stage.getRegisterBits();
      latencyBits += stage.getLatencyRegisterBits();
      gated += stage.getNumGatedRegisters();
      passthroughs += stage.passthroughs.size();
      sources += stage.sources.size();
      latencies += stage.latencies.size();
    }
  }
};
} // namespace

/// Lists the latencies of a stage, each with the stage index at which its
/// results are ready when that is known, e.g. "2 (ready in stage 3)"; "-"
/// for none.
static std::string formatLatencies(const Stage &stage) {
  if (stage.latencies.empty())
    return "-";
  std::string text;
  llvm::raw_string_ostream os(text);
  // A latency of 2 ready in stage 3 followed by a latency of 4 with no known ready stage gives "2
  // (ready in stage 3), 4".
  llvm::interleaveComma(stage.latencies, os, [&](const Latency &latency) {
    os << latency.latency;
    if (latency.readyStage)
      os << " (ready in stage " << *latency.readyStage << ")";
  });
  return text;
}

// Returns the cells in the column order of the header row in printPipeline; the two lists have to
// change together. The last column has an empty heading and is filled only for unreachable blocks.
static llvm::SmallVector<std::string> getRow(const Stage &stage) {
  return {stage.index ? std::to_string(*stage.index) : "-",
          std::to_string(stage.position),
          stage.stallKind ? stringifyStallKind(*stage.stallKind).str() : "-",
          std::to_string(stage.numOperations),
          std::to_string(stage.registers.size()),
          std::to_string(stage.getRegisterBits()),
          std::to_string(stage.getLatencyRegisterBits()),
          std::to_string(stage.getNumGatedRegisters()),
          std::to_string(stage.passthroughs.size()),
          std::to_string(stage.sources.size()),
          formatLatencies(stage),
          stage.isReachable() ? "" : "unreachable"};
}

/// Writes `rows` with every column padded to its widest cell, two spaces
/// between columns and no trailing blanks.
static void printTable(llvm::ArrayRef<llvm::SmallVector<std::string>> rows,
                       llvm::raw_ostream &os) {
  // The first row fixes the number of columns, so `rows` must not be empty; both callers push a
  // header first. Since zip stops at the shorter range, cells beyond the header's length would be
  // dropped silently.
  llvm::SmallVector<size_t> widths(rows.front().size(), 0);
  for (const auto &row : rows)
    for (auto [width, cell] : llvm::zip(widths, row))
      width = std::max(width, cell.size());
  for (const auto &row : rows) {
    std::string line;
    // The subtraction cannot wrap, because each width is the maximum over its column. In a column
    // of width 5, a cell of 2 characters gets 5 - 2 + 2 = 5 blanks, so the next column starts at
    // offset 7.
    for (auto [width, cell] : llvm::zip(widths, row))
      line += cell + std::string(width - cell.size() + 2, ' ');
    // Trimming removes the padding of the last column, and with it the whole blank flag column of
    // a reachable stage.
    os << llvm::StringRef(line).rtrim() << '\n';
  }
}

/// Formats the slack of a stage of `delay` in a clock period of `period`,
/// negative when the stage is too slow.
static std::string formatSlack(Picoseconds period, Picoseconds delay) {
  // The smaller value is always taken from the larger and the sign written by hand: a period of
  // 1000 ps and a delay of 1200 ps give "-" and the text for 200 ps. A delay equal to the period
  // counts as met and has no sign.
  return delay > period ? "-" + formatNanoseconds(delay - period)
                        : formatNanoseconds(period - delay);
}

/// Writes the combinational delay, the slack when the clock period is
/// known, and the critical path of each stage that has its timing.
static void printTiming(const Pipeline &pipeline, llvm::raw_ostream &os) {
  llvm::SmallVector<llvm::SmallVector<std::string>> rows;
  rows.push_back({"stage", "delay(ns)"});
  // The slack column exists only with a clock period. The loop below tests the same condition,
  // which keeps the rows as long as the header.
  if (pipeline.clockPeriod)
    rows.back().push_back("slack(ns)");
  rows.back().push_back("critical path");
  for (const Stage &stage : pipeline.stages) {
    if (!stage.timing)
      continue;
    std::string path;
    llvm::raw_string_ostream pathOS(path);
    llvm::interleave(
        stage.timing->criticalPath, pathOS,
        [&](Operation *op) { pathOS << describeOperation(op); }, " -> ");
    std::optional<Picoseconds> delay = stage.timing->delay;
    // `index` is read without a check, so a stage that carries timing must also have a stage
    // index.
    rows.push_back({std::to_string(*stage.index),
                    delay ? formatNanoseconds(*delay) : "unknown"});
    // Timing can be present while its delay is not known; delay and slack then both read
    // "unknown", but the critical path is still printed.
    if (pipeline.clockPeriod)
      rows.back().push_back(delay ? formatSlack(*pipeline.clockPeriod, *delay)
                                  : "unknown");
    rows.back().push_back(path.empty() ? "-" : path);
  }
  // With the header alone, no stage had timing and the table is left out altogether.
  if (rows.size() > 1)
    printTable(rows, os);
}

static void printPipeline(const Pipeline &pipeline, llvm::raw_ostream &os) {
  os << pipeline.getTitle() << " (" << pipeline.getForm() << ") at "
     << pipeline.location << '\n';
  llvm::SmallVector<llvm::SmallVector<std::string>> rows;
  rows.push_back({"stage", "block", "stall", "ops", "regs", "bits", "latbits",
                  "gated", "pass", "srcs", "latency", ""});
  for (const Stage &stage : pipeline.stages)
    rows.push_back(getRow(stage));
  printTable(rows, os);
  Totals totals(pipeline);
  // The last figure is the sum of both kinds of register bits: 64 bits in stage registers and 32
  // in latency operations give 96.
  os << llvm::formatv("totals: stages {0}, ops {1}, regs {2} ({3} bits, "
                      "{4} gated), pass {5}, srcs {6}, latency ops {7} ({8} "
                      "register bits), register bits {9}\n",
                      pipeline.getNumStages(), totals.operations,
                      totals.registers, totals.bits, totals.gated,
                      totals.passthroughs, totals.sources, totals.latencies,
                      totals.latencyBits, totals.bits + totals.latencyBits);
  if (pipeline.clockPeriod)
    os << "scheduled for a clock period of "
       << formatNanoseconds(*pipeline.clockPeriod) << " ns\n";
  printTiming(pipeline, os);
}

static void printText(llvm::ArrayRef<Pipeline> pipelines,
                      llvm::raw_ostream &os) {
  // The separator puts one blank line between pipelines and none after the last; without pipelines
  // nothing is written.
  llvm::interleave(
      pipelines, os, [&](const Pipeline &p) { printPipeline(p, os); }, "\n");
}

//===----------------------------------------------------------------------===//
// JSON
//===----------------------------------------------------------------------===//

static llvm::json::Object toJSON(const Stage &stage) {
  llvm::json::Array latencies;
  for (const Latency &latency : stage.latencies) {
    // Adds up the widths of all results of the operation, so results of 8 and 16 bits give 24.
    uint64_t resultBits = 0;
    for (mlir::Type type : latency.op->getResultTypes())
      resultBits += getHardwareWidth(type);
    llvm::json::Object entry{{"latency", latency.latency},
                             {"results", latency.op->getNumResults()},
                             {"resultBits", resultBits}};
    // Facts that are not known leave their key out instead of writing null, here as for `index`
    // and `stallKind` below; readers must test for the key.
    if (latency.readyStage)
      entry["readyStage"] = *latency.readyStage;
    latencies.push_back(std::move(entry));
  }
  llvm::json::Object object{
      {"block", stage.position},
      {"operations", stage.numOperations},
      {"registers", stage.registers.size()},
      {"registerBits", stage.getRegisterBits()},
      {"latencyRegisterBits", stage.getLatencyRegisterBits()},
      {"gatedRegisters", stage.getNumGatedRegisters()},
      {"passthroughs", stage.passthroughs.size()},
      {"sources", stage.sources.size()},
      {"latencyOps", std::move(latencies)}};
  if (stage.index)
    object["index"] = *stage.index;
  if (stage.stallKind)
    object["stallKind"] = stringifyStallKind(*stage.stallKind);
  if (stage.timing) {
    llvm::json::Array path;
    // Names are held as a StringRef, which a JSON value refers to without copying; operation names
    // belong to the MLIR context and so outlive the document.
    for (Operation *op : stage.timing->criticalPath)
      path.push_back(
          llvm::json::Object{{"op", op->getName().getStringRef()},
                             {"location", formatLocation(op->getLoc())}});
    // A consumer can tell three cases apart: no `delayPs` key when the stage has no timing, null
    // when its delay is unknown, and a number otherwise. Both branches are wrapped in Value
    // because a number and nullptr share no common type.
    object["delayPs"] = stage.timing->delay
                            ? llvm::json::Value(*stage.timing->delay)
                            : llvm::json::Value(nullptr);
    object["criticalPath"] = std::move(path);
  }
  return object;
}

static llvm::json::Object toJSON(const Pipeline &pipeline) {
  // Splits the blocks into two arrays, each in the order of `pipeline.stages`, so consumers of
  // `stages` meet only reachable ones.
  llvm::json::Array stages, unreachable;
  for (const Stage &stage : pipeline.stages) {
    llvm::json::Object object = toJSON(stage);
    // Slack is added here because the stage alone does not know the clock period. It needs both
    // numbers: a period of 1000 and a delay of 800 give 200.
    if (pipeline.clockPeriod && stage.timing && stage.timing->delay)
      object["slackPs"] = *pipeline.clockPeriod - *stage.timing->delay;
    (stage.isReachable() ? stages : unreachable).push_back(std::move(object));
  }
  // These are the same reachable-only sums as in the text report, but the two register bit counts
  // stay separate and no combined figure is written.
  Totals totals(pipeline);
  llvm::json::Object object{
      {"id", pipeline.id},
      {"kind", pipeline.scheduled ? "scheduled" : "unscheduled"},
      {"location", pipeline.location},
      {"stages", std::move(stages)},
      {"unreachableBlocks", std::move(unreachable)},
      {"totals", llvm::json::Object{{"stages", pipeline.getNumStages()},
                                    {"operations", totals.operations},
                                    {"registers", totals.registers},
                                    {"registerBits", totals.bits},
                                    {"latencyRegisterBits", totals.latencyBits},
                                    {"gatedRegisters", totals.gated},
                                    {"passthroughs", totals.passthroughs},
                                    {"sources", totals.sources},
                                    {"latencyOps", totals.latencies}}}};
  if (pipeline.name)
    object["name"] = *pipeline.name;
  // The key is written for scheduled pipelines only, so its absence does not mean false.
  if (pipeline.scheduled)
    object["materialized"] = pipeline.materialized;
  if (pipeline.clockPeriod)
    object["clockPeriodPs"] = *pipeline.clockPeriod;
  return object;
}

static void printJSON(llvm::ArrayRef<Pipeline> pipelines,
                      llvm::raw_ostream &os) {
  // The document is built in full before anything is written. With no pipelines it still holds an
  // empty `pipelines` array, so the output remains valid JSON.
  llvm::json::Array array;
  for (const Pipeline &pipeline : pipelines)
    array.push_back(toJSON(pipeline));
  llvm::json::Value document =
      llvm::json::Object{{"pipelines", std::move(array)}};
  // The format option 2 asks for indented output with two spaces per level.
  os << llvm::formatv("{0:2}", document) << '\n';
}

//===----------------------------------------------------------------------===//
// Pass
//===----------------------------------------------------------------------===//

namespace {
// Works in three steps: choose a timing model per pipeline, summarize all pipelines into plain
// data, then print that data as text or JSON. Loading errors are settled before the output is
// written.
struct StageReport
    : public quarn::pipeline::impl::StageReportPassBase<StageReport> {
  using StageReportPassBase::StageReportPassBase;

  void appendFiles(std::vector<PassFile> &files) const {
    appendPassFile(files, *this, opLibrary, /*isOutput=*/false);
    appendPassFile(files, *this, outputFile, /*isOutput=*/true);
  }

  void runOnOperation() override {
    // The report only reads the IR, so analyses computed earlier stay valid.
    markAllAnalysesPreserved();
    // The library given to the report, else the one each schedule was made
    // with, else the built-in table; each library is read once.
    llvm::StringMap<TimingModel> models;
    // This entry serves pipelines for which neither the option nor a schedule record names a
    // library. Being there beforehand, it keeps chooseModel from trying to load one for them.
    models[""] = TimingModel();
    // Loading the option's library up front makes a bad one fail the pass even when there is no
    // pipeline to report, and chooseModel then finds it already in the map.
    if (!opLibrary.empty()) {
      FailureOr<TimingModel> library =
          TimingModel::loadLibrary(&getContext(), opLibrary);
      if (failed(library))
        return signalPassFailure();
      models[opLibrary] = std::move(*library);
    }
    bool failedToLoad = false;
    auto chooseModel =
        [&](ScheduledPipelineOp pipeline) -> const TimingModel * {
      std::string path = opLibrary;
      if (path.empty())
        if (std::optional<ScheduleRecord> record =
                ScheduleRecord::find(pipeline))
          path = record->opLibrary;
      // Inserts a default model when the path is new, and `inserted` then triggers the load.
      // Pipelines scheduled with the same library share one entry.
      auto [it, inserted] = models.try_emplace(path);
      if (inserted) {
        FailureOr<TimingModel> library =
            TimingModel::loadLibrary(&getContext(), path);
        // The callback can only return a model, so a failure is remembered in the flag. The
        // default model stays in the map under that path, which keeps later pipelines from loading
        // it again.
        failedToLoad |= failed(library);
        if (succeeded(library))
          it->second = std::move(*library);
      }
      // StringMap allocates each entry on its own, so this pointer stays valid when later
      // insertions grow the table.
      return &it->second;
    };
    std::vector<Pipeline> pipelines =
        summarizePipelines(getOperation(), chooseModel);
    // Must come before writing: after a failed load some stages were timed with the default model,
    // and those figures must not reach the output.
    if (failedToLoad)
      return signalPassFailure();
    auto write = [&](llvm::raw_ostream &os) {
      if (json)
        printJSON(pipelines, os);
      else
        printText(pipelines, os);
    };
    if (failed(writeToOutput(getOperation(), outputFile, write)))
      signalPassFailure();
  }
};
} // namespace

// The pass type is local to this file, so the cast to it has to be made here; getPassFiles gets at
// the options through this function.
bool quarn::pipeline::appendStageReportFiles(Pass &pass,
                                             std::vector<PassFile> &files) {
  return appendFilesOf<StageReport>(pass, files);
}

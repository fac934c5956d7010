//===- PipelinePorts.cpp - The ports of a pipeline ------------------------===//

#include "pipeline/PipelinePorts.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"

#include "llvm/ADT/StringSet.h"

using namespace mlir;
using namespace quarn::pipeline;

/// True when `name` is `prefix` followed by the decimal number of another
/// column than `own` below `limit`, written as such a column would be.
static bool isOtherNumberedColumn(llvm::StringRef name, llvm::StringRef prefix,
                                  std::optional<unsigned> own, unsigned limit) {
  // A fallback number has no leading zero, so "in07" can never clash with one and is let through,
  // while "in0" goes on to the number check.
  if (!name.consume_front(prefix) || name.empty() ||
      (name.size() > 1 && name.front() == '0'))
    return false;
  unsigned number;
  // getAsInteger returns true on failure, so a suffix with other characters, or one too large for
  // unsigned, is not taken for a column number.
  if (name.getAsInteger(10, number))
    return false;
  // With prefix "in", own 1 and limit 3, "in2" is refused but "in1" and "in3" are not. When `own`
  // is nullopt the second test always holds, so each number below the limit counts.
  return number < limit && number != own;
}

/// Returns true when `name` reads back as the same CSV header field: the
/// stimulus reader splits at commas and lines and trims blanks, and quotes
/// nothing.
static bool isPlainCsvField(llvm::StringRef name) {
  return name.find_first_of(",\"\r\n") == llvm::StringRef::npos &&
         name.trim() == name;
}

/// The column names of one group of ports; `prefix` names the fallbacks and
/// the extra inputs' names are taken as well.
static std::vector<std::string> getColumnNames(ArrayAttr names, unsigned count,
                                               llvm::StringRef prefix,
                                               unsigned numExtraInputs) {
  static constexpr llvm::StringLiteral kKeywords[] = {"go",    "stall", "reset",
                                                      "cycle", "done",  "item"};
  std::vector<std::string> columns;
  llvm::StringSet<> taken;
  for (unsigned i = 0; i < count; ++i) {
    llvm::StringRef name;
    // A missing array, a short one or an element that is no string leaves `name` empty, which
    // leads to the fallback below.
    if (StringAttr text = getNameAt(names, i))
      name = text.getValue();
    // For the input names "a", "a", "in0" the columns become "a", "in1", "in2": the second "a" is
    // taken, and "in0" belongs to column 0 rather than column 2.
    bool usable =
        !name.empty() && isPlainCsvField(name) &&
        !llvm::is_contained(kKeywords, name) && !taken.contains(name) &&
        !isOtherNumberedColumn(name, prefix, i, count) &&
        !isOtherNumberedColumn(name, "ext", std::nullopt, numExtraInputs);
    // The fallback needs no check against `taken`, because no other column of the group may use
    // this column's prefix and number.
    columns.push_back(usable ? name.str() : (prefix + llvm::Twine(i)).str());
    taken.insert(columns.back());
  }
  return columns;
}

std::vector<std::string>
quarn::pipeline::getInputColumnNames(ArrayAttr inputNames, unsigned numInputs,
                                     unsigned numExtraInputs) {
  return getColumnNames(inputNames, numInputs, "in", numExtraInputs);
}

// Outputs are made unique among themselves only, so an output may share its name with an input.
// The zero leaves "ext" names open to them.
std::vector<std::string>
quarn::pipeline::getOutputColumnNames(ArrayAttr outputNames,
                                      unsigned numOutputs) {
  return getColumnNames(outputNames, numOutputs, "out", 0);
}

// The order is that of first use in the body, and it decides which `ext` number each value gets in
// getPorts.
llvm::SmallVector<Value>
quarn::pipeline::getExtraInputs(PipelineOpInterface pipeline) {
  llvm::SmallVector<Value, 3> controls = pipeline.getClockResetAndStall();
  llvm::SmallVector<Value> extra;
  for (Value value : getValuesUsedFromAbove(pipeline.getBody()))
    if (!isConstant(value) && !llvm::is_contained(controls, value))
      extra.push_back(value);
  return extra;
}

PipelinePorts
quarn::pipeline::getPorts(PipelineOpInterface pipeline,
                          std::optional<llvm::ArrayRef<Value>> extraInputs) {
  PipelinePorts ports;
  auto add = [](std::vector<Port> &group, Port::Kind kind, std::string name,
                Value value) {
    group.push_back(
        {kind, std::move(name), getHardwareWidth(value.getType()), value});
  };
  // An empty list passed by the caller counts as given and means no extra inputs; only nullopt
  // makes the body be searched.
  llvm::SmallVector<Value> extra =
      extraInputs ? llvm::to_vector(*extraInputs) : getExtraInputs(pipeline);
  ports.numDataInputs = pipeline.getInputs().size();
  // The number of extra inputs has to be known by now, since it decides which "ext" names the data
  // inputs must give up.
  std::vector<std::string> inputColumns = getInputColumnNames(
      pipeline.getInputNames(), ports.numDataInputs, extra.size());
  for (auto [column, argument] :
       llvm::zip(inputColumns, pipeline.getInputArguments()))
    add(ports.inputs, Port::Kind::Input, std::move(column), argument);
  for (auto [i, value] : llvm::enumerate(extra))
    add(ports.inputs, Port::Kind::Extra, "ext" + std::to_string(i), value);
  std::vector<std::string> outputColumns = getOutputColumnNames(
      pipeline.getOutputNames(), pipeline.getOutputs().size());
  for (auto [column, result] : llvm::zip(outputColumns, pipeline.getOutputs()))
    add(ports.outputs, Port::Kind::Output, std::move(column), result);
  ports.hasStall = static_cast<bool>(pipeline.getStall());
  ports.hasReset = static_cast<bool>(pipeline.getReset());
  auto scheduled = dyn_cast<ScheduledPipelineOp>(pipeline.getOperation());
  // Stage 0 follows the stall only if there is a stall signal and the stallability array does not
  // mark that stage exempt. Other pipeline operations have no such array consulted here, so the
  // signal alone decides.
  ports.stallHoldsEntry =
      scheduled ? scheduled.getStageKind(0) == StageStallKind::FollowsStall
                : ports.hasStall;
  return ports;
}

//===- StageGraph.cpp - Graphviz picture of every pipeline ----------------===//
//
// Writes one DOT digraph per pipeline, laid out left to right in stage order:
//
// - every block is a cluster holding one node that lists its operations;
//   stall-exempt stages are shaded, unreachable blocks are dashed and placed
//   after the last stage;
// - every register is a solid edge and every passthrough a dashed edge from
//   its stage to the next one, labelled with the target argument's name and
//   type; clock-gated registers are blue and name their gates;
// - every `pipeline.src` is a dotted edge from the stage defining its operand
//   to the stage holding it, unless the operand is one that every stage may
//   use (a value from outside the pipeline, a constant, a stage-invariant
//   value), which is left out like the direct uses of such values;
// - every `pipeline.latency` is a node inside its stage with an orange arrow
//   per result to the stage where the result becomes available.
//
// Invisible edges chain consecutive blocks so that the left-to-right order
// holds even between stages that hand nothing on.
//
//===----------------------------------------------------------------------===//

#include "PassFiles.h"
#include "StageSummary.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineQueries.h"

#include "mlir/IR/AsmState.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/Support/FormatVariadic.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_STAGEGRAPHPASS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::summary;

/// Returns `lines` as one double-quoted DOT string: quotes and backslashes
/// are escaped, newlines inside a line and the breaks between lines become
/// DOT's `\n`, and other control characters are dropped.
static std::string quote(llvm::ArrayRef<std::string> lines) {
  std::string out = "\"";
  for (auto [i, line] : llvm::enumerate(lines)) {
    if (i)
      out += "\\n";
    for (char c : line) {
      if (c == '"' || c == '\\')
        out += '\\';
      if (c == '\n')
        out += "\\n";
      else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
        out += c;
    }
  }
  return out + "\"";
}

static std::string quote(const std::string &line) {
  return quote(llvm::ArrayRef(line));
}

static std::string blockNode(unsigned position) {
  return llvm::formatv("b{0}", position).str();
}

static std::string cluster(unsigned position) {
  return llvm::formatv("cluster_b{0}", position).str();
}

/// Lists the operations directly in `block`, one line per operation name in
/// order of first appearance, with a count when it repeats. Terminators,
/// latency operations and sources are drawn on their own and left out.
static llvm::SmallVector<std::string> listOperations(Block &block) {
  llvm::MapVector<StringRef, unsigned> counts;
  for (Operation &op : block)
    if (!op.hasTrait<OpTrait::IsTerminator>() && !isa<LatencyOp, SourceOp>(op))
      ++counts[op.getName().getStringRef()];
  llvm::SmallVector<std::string> lines;
  for (auto [name, count] : counts)
    lines.push_back(count == 1 ? name.str()
                               : llvm::formatv("{0} x{1}", name, count).str());
  return lines;
}

/// Returns "pipeline #id" followed by the pipeline's name, quoted but not
/// escaped: `quote` escapes it for DOT.
static std::string getTitle(const Pipeline &pipeline) {
  std::string title = llvm::formatv("pipeline #{0}", pipeline.id);
  if (pipeline.name)
    title += " \"" + *pipeline.name + "\"";
  return title;
}

namespace {
/// Writes the DOT graphs; value names come from `state`, so that they match
/// the printed IR.
class DotWriter {
public:
  DotWriter(llvm::raw_ostream &os, AsmState &state) : os(os), state(state) {}

  void write(const Pipeline &pipeline);

private:
  std::string getValueName(Value value);
  std::string getTyped(const std::string &name, Type type);
  std::string getLatencyNode(const Stage &stage, unsigned i);

  void writeEdge(const std::string &from, const std::string &to,
                 llvm::ArrayRef<std::string> attributes);
  void writeCluster(const Pipeline &pipeline, const Stage &stage);
  void writeChain(const Pipeline &pipeline);
  void writeTransfers(const Stage &stage);
  void writeSources(const Stage &stage, ScheduledPipelineOp pipeline,
                    StageInvariance &invariance);
  void writeLatencyArrows(const Pipeline &pipeline, const Stage &stage);

  llvm::raw_ostream &os;
  AsmState &state;
  /// The node of every latency operation of the pipeline being written.
  llvm::DenseMap<Operation *, std::string> latencyNodes;
  /// Positions of the stage blocks of the pipeline being written.
  llvm::DenseMap<Block *, unsigned> positions;
};
} // namespace

std::string DotWriter::getValueName(Value value) {
  std::string name;
  llvm::raw_string_ostream nameOs(name);
  value.printAsOperand(nameOs, state);
  return name;
}

std::string DotWriter::getTyped(const std::string &name, Type type) {
  std::string text;
  llvm::raw_string_ostream textOs(text);
  textOs << name << " : " << type;
  return text;
}

std::string DotWriter::getLatencyNode(const Stage &stage, unsigned i) {
  return llvm::formatv("b{0}_lat{1}", stage.position, i).str();
}

void DotWriter::writeCluster(const Pipeline &pipeline, const Stage &stage) {
  llvm::SmallVector<std::string> title;
  if (!pipeline.scheduled)
    title.push_back("unscheduled (one stage)");
  else if (stage.index)
    title.push_back(
        llvm::formatv("stage {0} (block {1})", *stage.index, stage.position));
  else
    title.push_back(llvm::formatv("block {0} (unreachable)", stage.position));
  if (stage.stallKind && *stage.stallKind != StageStallKind::NoStallSignal)
    title.push_back(stringifyStallKind(*stage.stallKind).str());

  os << "  subgraph " << cluster(stage.position) << " {\n"
     << "    label=" << quote(title) << ";\n";
  if (!stage.isReachable())
    os << "    style=dashed; color=gray50; fontcolor=gray50;\n";
  else if (stage.stallKind == StageStallKind::StallExempt)
    os << "    style=filled; fillcolor=gray85;\n";

  llvm::SmallVector<std::string> operations = listOperations(*stage.block);
  if (operations.empty())
    operations.push_back("(no operations)");
  os << "    " << blockNode(stage.position) << " [label=" << quote(operations)
     << "];\n";

  for (auto [i, latency] : llvm::enumerate(stage.latencies)) {
    std::string node = getLatencyNode(stage, i);
    latencyNodes[latency.op] = node;
    llvm::SmallVector<std::string> lines = {
        llvm::formatv("pipeline.latency {0}", latency.latency)};
    LatencyOp op = latency.op;
    llvm::append_range(lines, listOperations(op.getBody().front()));
    os << "    " << node << " [label=" << quote(lines)
       << ", style=rounded, color=darkorange];\n";
  }
  os << "  }\n";
}

void DotWriter::writeEdge(const std::string &from, const std::string &to,
                          llvm::ArrayRef<std::string> attributes) {
  os << "  " << from << " -> " << to << " [";
  llvm::interleaveComma(attributes, os);
  os << "];\n";
}

void DotWriter::writeChain(const Pipeline &pipeline) {
  for (auto [from, to] :
       llvm::zip(pipeline.stages, llvm::drop_begin(pipeline.stages)))
    writeEdge(blockNode(from.position), blockNode(to.position),
              {"style=invis"});
}

void DotWriter::writeTransfers(const Stage &stage) {
  if (!stage.targetPosition)
    return;
  std::string from = blockNode(stage.position);
  std::string to = blockNode(*stage.targetPosition);
  std::string clip = "ltail=" + cluster(stage.position) +
                     ", lhead=" + cluster(*stage.targetPosition);
  for (const Transfer &reg : stage.registers) {
    llvm::SmallVector<std::string> lines = {
        getTyped(reg.name, reg.value.getType())};
    if (reg.clockGates.empty()) {
      writeEdge(from, to, {clip, "label=" + quote(lines)});
      continue;
    }
    std::string gates = "gated by ";
    llvm::raw_string_ostream gatesOs(gates);
    llvm::interleaveComma(reg.clockGates, gatesOs,
                          [&](Value gate) { gatesOs << getValueName(gate); });
    lines.push_back(gates);
    writeEdge(from, to,
              {clip, "label=" + quote(lines),
               "color=blue, fontcolor=blue, penwidth=2"});
  }
  for (const Transfer &pass : stage.passthroughs)
    writeEdge(from, to,
              {clip,
               "label=" + quote(getTyped(pass.name, pass.value.getType())),
               "style=dashed"});
}

void DotWriter::writeSources(const Stage &stage, ScheduledPipelineOp pipeline,
                             StageInvariance &invariance) {
  for (SourceOp source : stage.sources) {
    Value input = source.getInput();
    Block *definingStage = getParentStageInPipeline(pipeline, input);
    if (definingStage == stage.block || invariance.isUsableInEveryStage(input))
      continue;
    llvm::SmallVector<std::string> attributes = {
        "lhead=" + cluster(stage.position),
        "label=" + quote(getTyped(getValueName(input), input.getType())),
        "style=dotted"};
    // A latency result starts at its latency node, anything else at the
    // defining stage.
    std::string from = latencyNodes.lookup(input.getDefiningOp());
    if (from.empty()) {
      unsigned position = positions.lookup(definingStage);
      from = blockNode(position);
      attributes.push_back("ltail=" + cluster(position));
    }
    writeEdge(from, blockNode(stage.position), attributes);
  }
}

void DotWriter::writeLatencyArrows(const Pipeline &pipeline,
                                   const Stage &stage) {
  for (auto [i, latency] : llvm::enumerate(stage.latencies)) {
    if (!latency.readyStage)
      continue;
    std::string to;
    llvm::SmallVector<std::string> attributes = {
        "color=darkorange, fontcolor=darkorange"};
    if (const Stage *ready = pipeline.getStage(*latency.readyStage)) {
      to = blockNode(ready->position);
      attributes.push_back("lhead=" + cluster(ready->position));
    } else {
      // The results become available past the last stage: point at a
      // free-standing note naming that stage index.
      to = llvm::formatv("ready{0}", *latency.readyStage).str();
      os << "  " << to << " [shape=plaintext, label="
         << quote({llvm::formatv("stage {0}", *latency.readyStage).str(),
                   std::string("(past the last stage)")})
         << "];\n";
    }
    for (Value result : latency.op->getResults()) {
      attributes.push_back(
          "label=" + quote(getTyped(getValueName(result), result.getType())));
      writeEdge(getLatencyNode(stage, i), to, attributes);
      attributes.pop_back();
    }
  }
}

void DotWriter::write(const Pipeline &pipeline) {
  latencyNodes.clear();
  positions.clear();
  for (const Stage &stage : pipeline.stages)
    positions[stage.block] = stage.position;

  std::string title = getTitle(pipeline);
  os << "digraph " << quote(title) << " {\n"
     << "  label="
     << quote({title, "(" + pipeline.getForm().str() + ")", pipeline.location})
     << ";\n"
     << "  labelloc=t;\n  rankdir=LR;\n  compound=true;\n"
     << "  node [shape=box, fontname=\"Helvetica\", fontsize=10];\n"
     << "  edge [fontname=\"Helvetica\", fontsize=9];\n";
  for (const Stage &stage : pipeline.stages)
    writeCluster(pipeline, stage);
  writeChain(pipeline);
  auto scheduled = dyn_cast<ScheduledPipelineOp>(pipeline.op);
  std::optional<StageInvariance> invariance;
  if (scheduled)
    invariance.emplace(scheduled);
  for (const Stage &stage : pipeline.stages) {
    if (!stage.isReachable())
      continue;
    writeTransfers(stage);
    if (scheduled)
      writeSources(stage, scheduled, *invariance);
    writeLatencyArrows(pipeline, stage);
  }
  os << "}\n";
}

namespace {
struct StageGraph
    : public quarn::pipeline::impl::StageGraphPassBase<StageGraph> {
  using StageGraphPassBase::StageGraphPassBase;

  void appendFiles(std::vector<PassFile> &files) const {
    appendPassFile(files, *this, outputFile, /*isOutput=*/true);
  }

  void runOnOperation() override {
    markAllAnalysesPreserved();
    std::vector<Pipeline> pipelines = summarizePipelines(getOperation());
    AsmState state(getOperation());
    auto write = [&](llvm::raw_ostream &os) {
      DotWriter writer(os, state);
      llvm::interleave(
          pipelines, os, [&](const Pipeline &p) { writer.write(p); }, "\n");
    };
    if (failed(writeToOutput(getOperation(), outputFile, write)))
      signalPassFailure();
  }
};
} // namespace

bool quarn::pipeline::appendStageGraphFiles(Pass &pass,
                                            std::vector<PassFile> &files) {
  return appendFilesOf<StageGraph>(pass, files);
}

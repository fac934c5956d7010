//===- SyntheticIR.cpp - Generated pipelines and their baselines ----------===//

#include "SyntheticIR.h"

#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/raw_ostream.h"

#include <vector>

using namespace quarn::bench;

// Generates MLIR text for a chain of stages in two forms, a scheduled pipeline and a function of
// blocks joined by branches. Both get their stage bodies from StageWriter, so the arithmetic
// matches and the forms differ in how values cross from one stage to the next. Each stage takes a
// list of value names and returns the list for its successor, one name per register followed by
// one per passthrough. The code needs at least one operation per stage and at least one register
// or passthrough, because it indexes the first input and divides by both counts.
const char *quarn::bench::getVariantName(Variant variant) {
  switch (variant) {
  case Variant::Unmaterialized:
    return "unmaterialized";
  case Variant::Materialized:
    return "materialized";
  case Variant::LatencyHeavy:
    return "latency";
  }
  return "?";
}

namespace {
/// Writes the body of one stage: the arithmetic chain over the incoming
/// values, optionally the latency work, and returns the names of the values
/// handed to the next stage (registers first, then passthroughs).
class StageWriter {
public:
  // Keeps references to the stream and the shape, so both must outlive the writer.
  StageWriter(llvm::raw_ostream &os, const Shape &shape, bool pipelineOps)
      : os(os), shape(shape), pipelineOps(pipelineOps) {}

  // Each addition takes the previous result as its left operand, which makes the stage one serial
  // chain. The right operand cycles through the inputs: with 6 inputs, operation 7 adds in[1].
  // Operation 0 adds in[0] to itself.
  std::vector<std::string> writeArithmetic(unsigned stage,
                                           const std::vector<std::string> &in) {
    for (unsigned j = 0; j < shape.ops; ++j) {
      std::string lhs = j == 0 ? in[0] : value(stage, j - 1);
      os << "    " << value(stage, j) << " = arith.addi " << lhs << ", "
         << in[j % in.size()] << " : i32\n";
    }
    std::vector<std::string> out;
    unsigned width = shape.registers + shape.passthroughs;
    // Hands on results from the end of the chain backwards: with 8 operations and a width of 6
    // these are t7 down to t2. Adding ops * width keeps the unsigned subtraction from wrapping,
    // and the modulo repeats results when the width exceeds the operations.
    for (unsigned i = 0; i < width; ++i)
      out.push_back(
          value(stage, (shape.ops - 1 + shape.ops * width - i) % shape.ops));
    return out;
  }

  /// The latency work of `stage`: a multiplication in a region of its own
  /// whose single block returns the product, a `pipeline.latency` in a
  /// pipeline and an `scf.execute_region` in the baseline, so that both have
  /// the same operations, regions and blocks.
  void writeLatencyWork(unsigned stage) {
    std::string lat = llvm::formatv("%s{0}_lat", stage).str();
    // Operand of the multiplication, so writeArithmetic must have run for this stage first.
    std::string t0 = value(stage, 0);
    if (pipelineOps)
      os << "    " << lat << " = pipeline.latency " << shape.latency
         << " -> (i32) {\n";
    else
      os << "    " << lat << " = scf.execute_region -> i32 {\n";
    // The name %m can recur in every stage because it is visible only inside its region.
    os << "      %m = arith.muli " << t0 << ", " << t0 << " : i32\n"
       << "      " << (pipelineOps ? "pipeline.latency.return" : "scf.yield")
       << " %m : i32\n"
       << "    }\n";
  }

  /// Uses the latency result of stage `stage - useDistance` in `stage`.
  void writeLatencyUse(unsigned stage) {
    // The first stages have no result that far back, and the subtraction below would wrap around.
    // With a distance of 3, stage 5 uses %s2_lat.
    if (stage < shape.useDistance)
      return;
    std::string lat =
        llvm::formatv("%s{0}_lat", stage - shape.useDistance).str();
    // A pipeline brings a value of another stage in through pipeline.src. The baseline names it
    // directly, since the earlier block dominates this one.
    if (pipelineOps) {
      std::string local = llvm::formatv("%s{0}_latin", stage).str();
      os << "    " << local << " = pipeline.src " << lat << " : i32\n";
      lat = local;
    }
    // No later stage receives this sum; writeArithmetic has already chosen the values to hand on.
    os << "    " << llvm::formatv("%s{0}_latuse", stage).str()
       << " = arith.addi " << lat << ", " << value(stage, shape.ops - 1)
       << " : i32\n";
  }

  // The stage number in the name keeps it unique within the function: stage 3, operation 7 is
  // %s3_t7.
  static std::string value(unsigned stage, unsigned j) {
    return llvm::formatv("%s{0}_t{1}", stage, j).str();
  }

private:
  llvm::raw_ostream &os;
  const Shape &shape;
  bool pipelineOps;
};
} // namespace

// Names for the inputs inside the pipeline body, distinct from the function arguments %i0, %i1 and
// so on that are bound to them.
static std::vector<std::string> inputNames(unsigned width) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < width; ++i)
    names.push_back(llvm::formatv("%a{0}", i).str());
  return names;
}

// Both forms end with %gate, so every argument before it can be followed by a comma.
static void writeFunctionHeader(llvm::raw_ostream &os, llvm::StringRef name,
                                unsigned width, bool pipeline) {
  os << "func.func @" << name << "(";
  for (unsigned i = 0; i < width; ++i)
    os << "%i" << i << ": i32, ";
  if (pipeline)
    os << "%clk: !seq.clock, %go: i1, ";
  os << "%gate: i1) -> i32 {\n";
}

/// Writes the `pipeline.stage` ending `stage`, handing `out` to the next
/// stage through registers and passthroughs when `materialized`.
static void writeStageTerminator(llvm::raw_ostream &os, const Shape &shape,
                                 unsigned stage,
                                 const std::vector<std::string> &out,
                                 bool materialized) {
  // Names the block of the next stage, so it must not be called for the last one, which ends in
  // pipeline.return.
  os << "    pipeline.stage ^bb" << stage + 1;
  // Nothing is handed over here; the next stage fetches its values itself with pipeline.src.
  if (!materialized) {
    os << "\n";
    return;
  }
  os << " regs(";
  for (unsigned i = 0; i < shape.registers; ++i) {
    if (i)
      os << ", ";
    // Gives the second register an explicit name, so that the optional name syntax is exercised
    // too.
    if (i == 1)
      os << "\"r1\" = ";
    os << out[i] << " : i32";
    // Only the first register is gated, and only in stages 0, 2, 4 and so on.
    if (i == 0 && stage % 2 == 0)
      os << " gated by [%gate]";
  }
  os << ")";
  if (shape.passthroughs) {
    os << " pass(";
    // The passthroughs follow the registers in `out`: with 4 registers they start at out[4].
    for (unsigned p = 0; p < shape.passthroughs; ++p)
      os << (p ? ", " : "") << out[shape.registers + p] << " : i32";
    os << ")";
  }
  os << "\n";
}

/// Writes one function `@name` holding one pipeline of the given shape.
static void writePipelineFunction(llvm::raw_ostream &os, llvm::StringRef name,
                                  Variant variant, const Shape &shape) {
  unsigned width = shape.registers + shape.passthroughs;
  bool materialized = variant == Variant::Materialized;
  StageWriter writer(os, shape, /*pipelineOps=*/true);

  writeFunctionHeader(os, name, width, /*pipeline=*/true);
  os << "  %out, %done = pipeline.scheduled \"bench\"(";
  std::vector<std::string> in = inputNames(width);
  for (unsigned i = 0; i < width; ++i)
    os << (i ? ", " : "") << in[i] << " = %i" << i << " : i32";
  os << ") clock(%clk) go(%go) entryEn(%e0) -> (out : i32) {\n";

  std::vector<std::string> previous;
  for (unsigned stage = 0; stage < shape.stages; ++stage) {
    if (stage != 0) {
      os << "  ^bb" << stage << "(";
      in.clear();
      // A materialized stage receives its values as block arguments, in the order the terminator
      // lists them, followed by the stage enable.
      for (unsigned i = 0; materialized && i < width; ++i) {
        in.push_back(llvm::formatv("%s{0}_in{1}", stage, i).str());
        os << in.back() << ": i32, ";
      }
      os << "%e" << stage << ": i1):\n";
      // Otherwise the block has only the enable argument, and each value is fetched at the top of
      // the body. The names are the same as in the materialized case, so the arithmetic does not
      // depend on the variant.
      for (unsigned i = 0; !materialized && i < width; ++i) {
        in.push_back(llvm::formatv("%s{0}_in{1}", stage, i).str());
        os << "    " << in.back() << " = pipeline.src " << previous[i]
           << " : i32\n";
      }
    }
    // Replaces the names of the stage before, which the pipeline.src lines above still needed.
    previous = writer.writeArithmetic(stage, in);
    if (variant == Variant::LatencyHeavy) {
      writer.writeLatencyWork(stage);
      writer.writeLatencyUse(stage);
    }
    if (stage + 1 == shape.stages)
      os << "    pipeline.return " << previous[0] << " : i32\n";
    else
      writeStageTerminator(os, shape, stage, previous, materialized);
  }
  os << "  }\n  return %out : i32\n}\n";
}

std::string quarn::bench::generatePipeline(Variant variant,
                                           const Shape &shape) {
  std::string text;
  llvm::raw_string_ostream os(text);
  writePipelineFunction(os, "bench", variant, shape);
  return text;
}

std::string quarn::bench::generatePipelineModule(Variant variant,
                                                 const Shape &shape,
                                                 unsigned numFunctions) {
  std::string text;
  llvm::raw_string_ostream os(text);
  // Numbers the functions bench0, bench1 and so on, because symbols in one module must be unique.
  for (unsigned i = 0; i < numFunctions; ++i)
    writePipelineFunction(os, "bench" + std::to_string(i), variant, shape);
  return text;
}

std::string quarn::bench::generateBaseline(Variant variant,
                                           const Shape &shape) {
  std::string text;
  llvm::raw_string_ostream os(text);
  unsigned width = shape.registers + shape.passthroughs;
  StageWriter writer(os, shape, /*pipelineOps=*/false);

  writeFunctionHeader(os, "bench", width, /*pipeline=*/false);
  // Stage 0 uses the function arguments directly, as there is no inner operation to bind them.
  std::vector<std::string> in;
  for (unsigned i = 0; i < width; ++i)
    in.push_back(llvm::formatv("%i{0}", i).str());

  for (unsigned stage = 0; stage < shape.stages; ++stage) {
    std::vector<std::string> out = writer.writeArithmetic(stage, in);
    if (variant == Variant::LatencyHeavy) {
      writer.writeLatencyWork(stage);
      writer.writeLatencyUse(stage);
    }
    if (stage + 1 == shape.stages) {
      os << "    return " << out[0] << " : i32\n";
      break;
    }
    // All values travel as branch operands; the baseline makes no difference between registers and
    // passthroughs, nor between materialized and unmaterialized.
    os << "    cf.br ^bb" << stage + 1 << "(";
    for (unsigned i = 0; i < width; ++i)
      os << (i ? ", " : "") << out[i];
    os << " : ";
    for (unsigned i = 0; i < width; ++i)
      os << (i ? ", " : "") << "i32";
    // Opens the next block right after the branch and refills `in` with its argument names, which
    // the next round of the loop reads.
    os << ")\n  ^bb" << stage + 1 << "(";
    in.clear();
    for (unsigned i = 0; i < width; ++i) {
      in.push_back(llvm::formatv("%s{0}_in{1}", stage + 1, i).str());
      os << (i ? ", " : "") << in.back() << ": i32";
    }
    os << "):\n";
  }
  os << "}\n";
  return text;
}

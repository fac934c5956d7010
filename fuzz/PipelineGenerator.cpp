//===- PipelineGenerator.cpp - Random pipelines from bytes ----------------===//
//
// Each generated pipeline sits in its own `func.func`, whose arguments feed
// the pipeline's clock, go, reset, stall and data inputs; one more argument
// is a value from outside the pipeline that every stage may use. Inside a
// pipeline, the generator keeps per stage the values that the stage may use
// directly, and across stages the values that later stages may take in,
// with the stage from which each is available.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlowOps.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/MathExtras.h"

#include <algorithm>
#include <random>

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

/// Hands out the input bytes one decision at a time; zero once exhausted.
class ByteReader {
public:
  explicit ByteReader(llvm::ArrayRef<uint8_t> bytes) : bytes(bytes) {}

  uint8_t next() { return position < bytes.size() ? bytes[position++] : 0; }
  /// Returns a number below `bound`, or 0 when `bound` is 0.
  unsigned below(unsigned bound) { return bound ? next() % bound : 0; }
  /// Returns true for about `percent` percent of the byte values.
  bool chance(unsigned percent) { return next() % 100 < percent; }

private:
  llvm::ArrayRef<uint8_t> bytes;
  size_t position = 0;
};

/// The rules that a faulty pipeline breaks, one per pipeline.
enum class Fault : uint8_t {
  None,
  MissingTerminator,
  ForeignTerminator,
  Cycle,
  BadEnableType,
  MissingEnable,
  UnlinkedStage,
  EmptyBody,
  ExtraBlock,
  StallabilityLength,
  StallabilityWithoutStall,
  ClockGateCounts,
  RegisterNamesLength,
  PassthroughNamesLength,
  TargetArgumentType,
  TargetArgumentCount,
  SourceWhenMaterialized,
  SourceInUnscheduled,
  CrossStageUse,
  EarlyLatencyUse,
  LatencyWithoutResults,
  LatencyReturnMismatch,
  NonPositiveLatency,
  NestedLatency,
  ReturnMismatch,
  TokenInput,
  PipelineSegmentSizes,
  StageSegmentSizes,
  InputNamesLength,
  OutputNamesLength,
  NonStringName,
  EntryLayout,
  NumFaults
};

/// A value that later stages may take in, from stage `availableAt` on.
struct StagedValue {
  Value value;
  unsigned availableAt;
};

/// Names that stress the printers and the naming hooks.
constexpr llvm::StringLiteral kNames[] = {"",
                                          "a",
                                          "b",
                                          "out",
                                          "done",
                                          "s0_enable",
                                          "s1_reg0",
                                          "s2_pass1",
                                          "a b",
                                          "q\"uote",
                                          "back\\slash",
                                          "new\nline",
                                          "\xc3\xbcn\xc3\xaf",
                                          "0",
                                          "1abc",
                                          "a.b",
                                          "a$b",
                                          "-",
                                          "%x",
                                          "#attr",
                                          "x_0",
                                          "arg0",
                                          "\x01\xff",
                                          "regs"};

/// Integer widths of hardware-mode values: the narrowest, the machine-word
/// boundaries on both sides, and wider than two words.
constexpr unsigned kHardwareWidths[] = {1,  1,  2,  3,   5,   8,  8,  13,
                                        16, 31, 32, 32,  33,  48, 63, 64,
                                        64, 65, 96, 127, 128, 130};

class Generator {
public:
  Generator(MLIRContext &context, llvm::ArrayRef<uint8_t> bytes,
            const GeneratorOptions &options, std::vector<Operation *> *drawnOps)
      : context(context), bytes(bytes), options(options), drawnOps(drawnOps),
        builder(&context), loc(UnknownLoc::get(&context)) {}

  OwningOpRef<ModuleOp> generate();

private:
  enum class Kind { Unscheduled, Scheduled, Materialized };

  Type pickType();
  IntegerType pickHardwareType();
  Value makeHardwareConstant(IntegerType type);
  /// One of the extremes of `type`: 0, 1, all ones (-1, the unsigned
  /// maximum), the signed minimum or the signed maximum.
  Value makeExtremeConstant(IntegerType type);
  /// A constant at an extreme of the ordering that `predicate` compares
  /// with: its least or greatest value, or any extreme.
  Value makeOrderingExtreme(IntegerType type, arith::CmpIPredicate predicate);
  Value makeIntConstant(IntegerType type, uint64_t value);
  /// Whether `value` depends on a data input or a value from outside the
  /// pipeline.
  bool dependsOnInputs(Value value);
  static bool isOutside(Value value);
  /// Whether `value` is a data input of the pipeline, or carries one
  /// unchanged from an earlier stage.
  static bool carriesInput(Value value);
  /// A value of `pool` that carries a data input, if there is one.
  Value pickInput(llvm::ArrayRef<Value> pool);
  /// The values of `pool` that depend on the inputs and that nothing uses
  /// yet, outside values excepted.
  llvm::SmallVector<Value> getUnusedDependentValues(llvm::ArrayRef<Value> pool);
  /// A value of `pool` that depends on the inputs, often one that nothing
  /// uses yet.
  Value pickDependent(llvm::ArrayRef<Value> pool);
  /// `value` extended or truncated to `type`.
  Value convert(Value value, IntegerType type);
  /// A value of `type` that every one of `values` changes.
  Value combine(llvm::ArrayRef<Value> values, IntegerType type);
  /// One value per type, which together take in every value of `pool` that
  /// nothing uses yet.
  llvm::SmallVector<Value> sinkUnusedValues(llvm::ArrayRef<Value> pool,
                                            TypeRange types);
  /// The second operand of a binary operation on `lhs`: `lhs` itself for
  /// about `equalPercent` percent of the draws, an extreme constant for
  /// some, else a value that depends on the inputs.
  Value pickOperand(llvm::ArrayRef<Value> pool, Value lhs,
                    unsigned equalPercent = 3);
  /// The second operand of a comparison with `lhs` by `predicate`: often
  /// equal to it, or an extreme of the ordering compared with.
  Value pickComparedOperand(llvm::ArrayRef<Value> pool, Value lhs,
                            arith::CmpIPredicate predicate);
  /// `OpTy` on `lhs` and `rhs`, for some draws the other way round when
  /// `rhs` is a constant (`0 - x`, `1 << x`, the signed minimum divided by
  /// `x`).
  template <typename OpTy> Value createBinary(Value lhs, Value rhs);
  /// `value` cast to `index` and back to an integer type, each way signed
  /// or unsigned.
  Value castThroughIndex(Value value);
  /// Like `pickOperand`, but often a value of only `bits` bits, extended.
  Value pickSmall(llvm::ArrayRef<Value> pool, Value lhs, unsigned bits);
  /// An `i1` that depends on the inputs.
  Value pickCondition(llvm::ArrayRef<Value> pool);
  Value generateHardwareOp(llvm::ArrayRef<Value> pool);
  void takeInUnusedStagedValues(llvm::SmallVectorImpl<Value> &pool,
                                unsigned stage);
  void generateHardwareOps(llvm::SmallVectorImpl<Value> &pool, unsigned stage,
                           bool inLatency);
  void generateHardwareMaterialized(ScheduledPipelineOp pipeline,
                                    llvm::ArrayRef<Value> outside,
                                    TypeRange outputs);
  llvm::SmallVector<Value>
  generateHardwareTerminator(llvm::ArrayRef<Value> pool, Block *target,
                             unsigned stage);
  void takeInStagedValue(llvm::SmallVectorImpl<Value> &pool, unsigned stage);
  std::string pickName();
  ArrayAttr pickNames(size_t count);
  Value makeConstant(Type type);
  Value pickOfType(llvm::ArrayRef<Value> pool, Type type);
  Value pickI1(llvm::ArrayRef<Value> pool);
  void generateOps(llvm::SmallVectorImpl<Value> &pool, unsigned stage,
                   bool inLatency);
  void generateLatency(llvm::SmallVectorImpl<Value> &pool, unsigned stage);
  void generateFunction(unsigned index);
  void generateUnscheduled(Block &body, llvm::ArrayRef<Value> outside,
                           TypeRange outputs);
  void generateScheduled(ScheduledPipelineOp pipeline,
                         llvm::ArrayRef<Value> outside, TypeRange outputs);
  void generateStageTerminator(llvm::SmallVectorImpl<Value> &pool,
                               Block *target, unsigned stage);
  void generateReturn(llvm::SmallVectorImpl<Value> &pool, TypeRange outputs);
  void breakSegmentSizes(Operation *op);
  void breakEntryLayout(Block &entry);

  bool isFault(Fault kind) const { return fault == kind; }

  MLIRContext &context;
  ByteReader bytes;
  const GeneratorOptions &options;
  std::vector<Operation *> *drawnOps;
  OpBuilder builder;
  Location loc;

  // State of the pipeline being generated.
  Kind kind = Kind::Scheduled;
  Fault fault = Fault::None;
  unsigned faultStage = 0;
  unsigned numStages = 1;
  llvm::SmallVector<StagedValue> staged;
  llvm::SmallVector<Value> latencyResults;
  /// Hardware mode, materialized: latency results (or the passthroughs that
  /// carry them) not yet available, with the stage they become available in.
  llvm::SmallVector<StagedValue> pendingLatency;
  /// Hardware mode: memoized `dependsOnInputs`.
  llvm::DenseMap<Value, bool> dependence;
  /// Hardware mode: what `convert` made of a value, per type and block.
  llvm::DenseMap<std::tuple<Value, Type, Block *>, Value> conversions;
};

} // namespace

Type Generator::pickType() {
  if (options.hardwareOps)
    return pickHardwareType();
  switch (bytes.below(6)) {
  case 0:
    return builder.getI1Type();
  case 1:
    return builder.getI8Type();
  case 2:
    return builder.getI64Type();
  case 3:
    return builder.getIndexType();
  case 4:
    if (!options.onlyIntegerTypes)
      return builder.getF32Type();
    [[fallthrough]];
  default:
    return builder.getI32Type();
  }
}

std::string Generator::pickName() {
  if (bytes.chance(80))
    return kNames[bytes.below(std::size(kNames))].str();
  // Any bytes at all, NUL and invalid UTF-8 included.
  std::string name;
  for (unsigned i = 0, e = bytes.below(6); i < e; ++i)
    name.push_back(static_cast<char>(bytes.next()));
  return name;
}

ArrayAttr Generator::pickNames(size_t count) {
  llvm::SmallVector<Attribute> names;
  for (size_t i = 0; i < count; ++i)
    names.push_back(builder.getStringAttr(pickName()));
  return builder.getArrayAttr(names);
}

Value Generator::makeConstant(Type type) {
  if (options.hardwareOps)
    return makeHardwareConstant(cast<IntegerType>(type));
  TypedAttr value;
  if (isa<FloatType>(type))
    value = builder.getFloatAttr(type, bytes.below(8));
  else if (type.isIndex())
    value = builder.getIndexAttr(bytes.below(8));
  else
    value = builder.getIntegerAttr(type, bytes.below(2));
  return arith::ConstantOp::create(builder, loc, value);
}

Value Generator::pickOfType(llvm::ArrayRef<Value> pool, Type type) {
  llvm::SmallVector<Value> candidates;
  for (Value value : pool)
    if (value.getType() == type)
      candidates.push_back(value);
  if (candidates.empty())
    return makeConstant(type);
  return candidates[bytes.below(candidates.size())];
}

Value Generator::pickI1(llvm::ArrayRef<Value> pool) {
  return pickOfType(pool, builder.getI1Type());
}

void Generator::takeInStagedValue(llvm::SmallVectorImpl<Value> &pool,
                                  unsigned stage) {
  llvm::SmallVector<Value> available;
  for (const StagedValue &value : staged)
    if (value.availableAt <= stage ||
        (isFault(Fault::EarlyLatencyUse) && stage == faultStage))
      available.push_back(value.value);
  if (available.empty())
    return;
  Value value = available[bytes.below(available.size())];
  pool.push_back(SourceOp::create(builder, loc, value));
}

void Generator::generateOps(llvm::SmallVectorImpl<Value> &pool, unsigned stage,
                            bool inLatency) {
  if (options.hardwareOps)
    return generateHardwareOps(pool, stage, inLatency);
  for (unsigned i = 0, e = bytes.below(options.maxOpsPerStage + 1); i < e;
       ++i) {
    switch (bytes.below(5)) {
    case 0:
      pool.push_back(makeConstant(pickType()));
      break;
    case 1: {
      // An integer operation on two values of the stage.
      Value lhs = pool.empty() ? Value() : pool[bytes.below(pool.size())];
      if (!lhs || !isa<IntegerType, IndexType>(lhs.getType()))
        lhs = makeConstant(builder.getI32Type());
      Value rhs = pickOfType(pool, lhs.getType());
      pool.push_back(arith::AddIOp::create(builder, loc, lhs, rhs));
      break;
    }
    case 2:
      if (inLatency) {
        if (isFault(Fault::NestedLatency))
          generateLatency(pool, stage);
        break;
      }
      generateLatency(pool, stage);
      break;
    case 3: {
      // Takes in a value of an earlier stage, or breaks the stage rules.
      if (inLatency)
        break;
      if (kind == Kind::Unscheduled) {
        if (isFault(Fault::SourceInUnscheduled) && !pool.empty())
          pool.push_back(SourceOp::create(builder, loc, pool.front()));
        break;
      }
      if (kind == Kind::Materialized) {
        if (isFault(Fault::SourceWhenMaterialized) && !pool.empty())
          pool.push_back(SourceOp::create(builder, loc, pool.back()));
        break;
      }
      takeInStagedValue(pool, stage);
      break;
    }
    default:
      // Uses an earlier stage's value directly.
      if (isFault(Fault::CrossStageUse) && !staged.empty() && !pool.empty()) {
        Value other = staged[bytes.below(staged.size())].value;
        if (isa<IntegerType, IndexType>(other.getType()))
          pool.push_back(arith::AddIOp::create(builder, loc, other, other));
      }
      break;
    }
  }
}

void Generator::generateLatency(llvm::SmallVectorImpl<Value> &pool,
                                unsigned stage) {
  // Hardware mode keeps every result ready within the pipeline; its callers
  // place latency operations only in stages before the last.
  unsigned maxLatency = options.maxLatency;
  if (options.hardwareOps)
    maxLatency = std::min(maxLatency, numStages - 1 - stage);
  int32_t latency = 1 + bytes.below(maxLatency);
  llvm::SmallVector<Type> resultTypes;
  unsigned numResults = 1 + bytes.below(3);
  if (isFault(Fault::LatencyWithoutResults) && kind != Kind::Unscheduled)
    numResults = 0;
  for (unsigned i = 0; i < numResults; ++i)
    resultTypes.push_back(pickType());

  auto op = LatencyOp::create(builder, loc, resultTypes, latency);
  if (isFault(Fault::NonPositiveLatency))
    op.setLatencyAttr(builder.getI32IntegerAttr(-(int32_t)bytes.below(2)));
  Block &body = op.getBody().emplaceBlock();
  {
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPointToEnd(&body);
    llvm::SmallVector<Value> inner(pool.begin(), pool.end());
    generateOps(inner, stage, /*inLatency=*/true);
    llvm::SmallVector<Value> returned;
    if (options.hardwareOps)
      returned = sinkUnusedValues(inner, resultTypes);
    else
      for (Type type : resultTypes)
        returned.push_back(pickOfType(inner, type));
    if (isFault(Fault::LatencyReturnMismatch))
      returned.push_back(makeConstant(builder.getI8Type()));
    LatencyReturnOp::create(builder, loc, returned);
  }

  for (Value result : op.getResults()) {
    if (kind == Kind::Unscheduled ||
        (isFault(Fault::EarlyLatencyUse) && stage == faultStage))
      pool.push_back(result);
    else if (kind == Kind::Materialized && options.hardwareOps)
      pendingLatency.push_back({result, stage + latency});
    else if (kind == Kind::Materialized)
      latencyResults.push_back(result);
    else
      staged.push_back({result, stage + latency});
  }
}

void Generator::generateStageTerminator(llvm::SmallVectorImpl<Value> &pool,
                                        Block *target, unsigned stage) {
  llvm::SmallVector<Value> registers, passthroughs;
  llvm::SmallVector<llvm::SmallVector<Value, 6>> gates;
  if (kind == Kind::Materialized) {
    for (unsigned i = 0, e = bytes.below(4); i < e && !pool.empty(); ++i)
      registers.push_back(pool[bytes.below(pool.size())]);
    for (unsigned i = 0, e = bytes.below(3); i < e && !pool.empty(); ++i)
      passthroughs.push_back(pool[bytes.below(pool.size())]);
    for (Value result : latencyResults)
      if (bytes.chance(50))
        passthroughs.push_back(result);
    for (size_t i = 0; i < registers.size(); ++i) {
      gates.emplace_back();
      for (unsigned j = 0, e = bytes.below(3); j < e; ++j)
        gates.back().push_back(pickI1(pool));
    }
  }
  latencyResults.clear();

  // The target receives the registers, then the passthroughs, before its
  // enable.
  for (Value value : llvm::concat<Value>(registers, passthroughs))
    target->insertArgument(target->getNumArguments() - 1, value.getType(), loc);
  bool faultHere = stage == faultStage;
  if (faultHere && isFault(Fault::TargetArgumentCount))
    target->insertArgument(0u, builder.getI32Type(), loc);
  if (faultHere && isFault(Fault::TargetArgumentType) &&
      target->getNumArguments() > 1)
    target->getArgument(0).setType(builder.getIntegerType(7));

  ArrayAttr registerNames, passthroughNames;
  if (bytes.chance(60) || (faultHere && isFault(Fault::RegisterNamesLength)))
    registerNames = pickNames(
        registers.size() + (faultHere && isFault(Fault::RegisterNamesLength)));
  if (bytes.chance(60) || (faultHere && isFault(Fault::PassthroughNamesLength)))
    passthroughNames =
        pickNames(passthroughs.size() +
                  (faultHere && isFault(Fault::PassthroughNamesLength)));
  auto stageOp = StageOp::create(builder, loc, target, registers, passthroughs,
                                 gates, registerNames, passthroughNames);

  if (faultHere && isFault(Fault::ClockGateCounts)) {
    llvm::SmallVector<Attribute> counts(
        stageOp.getClockGatesPerRegister().getValue());
    switch (bytes.below(4)) {
    case 0:
      counts.push_back(builder.getI64IntegerAttr(bytes.below(3)));
      break;
    case 1:
      if (!counts.empty())
        counts.front() = builder.getI64IntegerAttr(-1);
      break;
    case 2:
      if (!counts.empty())
        counts.back() = builder.getI64IntegerAttr(INT64_MAX);
      break;
    default:
      if (!counts.empty())
        counts.front() = builder.getI32IntegerAttr(0);
      break;
    }
    stageOp.setClockGatesPerRegisterAttr(builder.getArrayAttr(counts));
  }
  if (faultHere && isFault(Fault::StageSegmentSizes))
    breakSegmentSizes(stageOp);
}

void Generator::generateReturn(llvm::SmallVectorImpl<Value> &pool,
                               TypeRange outputs) {
  if (options.hardwareOps) {
    ReturnOp::create(builder, loc, sinkUnusedValues(pool, outputs));
    return;
  }
  llvm::SmallVector<Value> values;
  for (Type type : outputs)
    values.push_back(pickOfType(pool, type));
  if (isFault(Fault::ReturnMismatch)) {
    if (!values.empty() && bytes.chance(50))
      values.pop_back();
    else
      values.push_back(makeConstant(builder.getI64Type()));
  }
  ReturnOp::create(builder, loc, values);
}

void Generator::breakSegmentSizes(Operation *op) {
  int32_t value = static_cast<int32_t>(bytes.next()) - 128;
  if (auto stage = dyn_cast<StageOp>(op))
    stage.getProperties().operandSegmentSizes[bytes.below(3)] = value;
  else if (auto pipeline = dyn_cast<ScheduledPipelineOp>(op))
    pipeline.getProperties().operandSegmentSizes[bytes.below(5)] = value;
  else if (auto pipeline = dyn_cast<UnscheduledPipelineOp>(op))
    pipeline.getProperties().operandSegmentSizes[bytes.below(5)] = value;
}

void Generator::breakEntryLayout(Block &entry) {
  // The entry block's arguments stop being one per input and the enable:
  // one that nothing uses goes or changes its type, or one more comes in.
  // The verifiers accept most of these; the printer then takes the generic
  // form.
  unsigned index = bytes.below(entry.getNumArguments());
  BlockArgument argument = entry.getArgument(index);
  switch (bytes.below(3)) {
  case 0:
    if (argument.use_empty())
      entry.eraseArgument(index);
    break;
  case 1:
    entry.insertArgument(index, pickType(), loc);
    break;
  default:
    if (argument.use_empty())
      argument.setType(pickType());
    break;
  }
}

void Generator::generateUnscheduled(Block &body, llvm::ArrayRef<Value> outside,
                                    TypeRange outputs) {
  builder.setInsertionPointToEnd(&body);
  llvm::SmallVector<Value> pool(body.getArguments().begin(),
                                body.getArguments().end());
  pool.append(outside.begin(), outside.end());
  generateOps(pool, 0, /*inLatency=*/false);
  if (!isFault(Fault::MissingTerminator))
    generateReturn(pool, outputs);
  if (isFault(Fault::ExtraBlock)) {
    builder.createBlock(body.getParent(), body.getParent()->end());
    ReturnOp::create(builder, loc, ValueRange());
  }
}

void Generator::generateScheduled(ScheduledPipelineOp pipeline,
                                  llvm::ArrayRef<Value> outside,
                                  TypeRange outputs) {
  llvm::SmallVector<Block *> stages = {&pipeline.getBody().front()};
  for (unsigned i = 1; i < numStages; ++i)
    stages.push_back(pipeline.addStage());

  for (auto [index, stage] : llvm::enumerate(stages)) {
    builder.setInsertionPointToEnd(stage);
    // Before materialization a later stage sees only its enable; after it,
    // what the previous stage handed on.
    llvm::SmallVector<Value> pool(stage->getArguments().begin(),
                                  stage->getArguments().end());
    pool.append(outside.begin(), outside.end());
    if (options.hardwareOps)
      takeInUnusedStagedValues(pool, index);
    generateOps(pool, index, /*inLatency=*/false);
    bool faultHere = index == faultStage;

    if (faultHere && isFault(Fault::MissingTerminator))
      continue;
    if (faultHere && isFault(Fault::ForeignTerminator)) {
      cf::BranchOp::create(builder, loc, stages[bytes.below(stages.size())],
                           ValueRange());
      continue;
    }
    if (index + 1 == stages.size()) {
      if (isFault(Fault::Cycle))
        StageOp::create(builder, loc, stages[bytes.below(stages.size())],
                        ValueRange(), ValueRange());
      else
        generateReturn(pool, outputs);
    } else {
      generateStageTerminator(pool, stages[index + 1], index);
    }
    // What this stage defines becomes available to later stages through
    // `pipeline.src`.
    for (Value value : pool)
      if (getParentStageInPipeline(pipeline, value) == stage)
        staged.push_back({value, static_cast<unsigned>(index) + 1});
  }

  Block *faulty = stages[std::min<size_t>(faultStage, stages.size() - 1)];
  if (isFault(Fault::BadEnableType))
    faulty->getArguments().back().setType(
        bytes.chance(50) ? Type(builder.getI8Type()) : builder.getF32Type());
  if (isFault(Fault::MissingEnable) &&
      faulty->getArguments().back().use_empty())
    faulty->eraseArgument(faulty->getNumArguments() - 1);
  if (isFault(Fault::UnlinkedStage)) {
    Block *extra = pipeline.addStage();
    builder.setInsertionPointToEnd(extra);
    llvm::SmallVector<Value> pool(outside.begin(), outside.end());
    generateReturn(pool, outputs);
  }
  if (isFault(Fault::EmptyBody)) {
    pipeline.getBody().dropAllReferences();
    pipeline.getBody().getBlocks().clear();
  }
}

void Generator::generateFunction(unsigned index) {
  bool verifiable = options.onlyVerifiableUnmaterialized || options.hardwareOps;
  kind = verifiable ? Kind::Scheduled : static_cast<Kind>(bytes.below(3));
  if (options.hardwareOps && bytes.chance(50))
    kind = Kind::Materialized;
  fault = Fault::None;
  if (!verifiable && bytes.chance(50))
    fault = static_cast<Fault>(
        1 + bytes.below(static_cast<unsigned>(Fault::NumFaults) - 1));
  numStages = 1 + bytes.below(options.maxStages);
  faultStage = bytes.below(numStages);
  staged.clear();
  latencyResults.clear();
  pendingLatency.clear();
  dependence.clear();
  conversions.clear();

  // Hardware pipelines have at least one input and one output.
  unsigned minPorts = options.hardwareOps;
  llvm::SmallVector<Type> inputTypes, outputTypes;
  for (unsigned i = 0,
                e = minPorts + bytes.below(options.maxInputs + 1 - minPorts);
       i < e; ++i)
    inputTypes.push_back(pickType());
  if (isFault(Fault::TokenInput))
    inputTypes.push_back(token::TokenType::get(&context));
  for (unsigned i = 0,
                e = minPorts + bytes.below(options.maxOutputs + 1 - minPorts);
       i < e; ++i)
    outputTypes.push_back(pickType());
  bool hasStall = bytes.chance(50), hasReset = bytes.chance(50);
  if (isFault(Fault::StallabilityWithoutStall))
    hasStall = false;

  // Function arguments: clock, go, reset, stall, the inputs, and one value
  // from outside the pipeline.
  Type i1 = builder.getI1Type();
  llvm::SmallVector<Type> argTypes = {seq::ClockType::get(&context), i1, i1,
                                      i1};
  argTypes.append(inputTypes);
  argTypes.push_back(builder.getI32Type());
  llvm::SmallVector<Type> resultTypes(outputTypes);
  resultTypes.push_back(i1);
  auto func =
      func::FuncOp::create(builder, loc, "p" + std::to_string(index),
                           builder.getFunctionType(argTypes, resultTypes));
  Block *entry = func.addEntryBlock();
  builder.setInsertionPointToEnd(entry);
  ValueRange args = entry->getArguments();
  ValueRange inputs = args.slice(4, inputTypes.size());
  llvm::SmallVector<Value> outside(inputs.begin(), inputs.end());
  outside.push_back(args.back());

  ArrayAttr inputNames = pickNames(inputTypes.size());
  ArrayAttr outputNames = pickNames(outputTypes.size());
  if (isFault(Fault::InputNamesLength))
    inputNames = pickNames(inputTypes.size() + 1 - 2 * !inputTypes.empty());
  if (isFault(Fault::OutputNamesLength))
    outputNames = pickNames(outputTypes.size() + 1 - 2 * !outputTypes.empty());
  if (isFault(Fault::NonStringName))
    inputNames = builder.getArrayAttr({builder.getI32IntegerAttr(1)});
  StringAttr name;
  if (bytes.chance(60))
    name = builder.getStringAttr(pickName());
  Value stall = hasStall ? args[3] : Value();
  Value reset = hasReset ? args[2] : Value();

  Operation *pipelineOp;
  if (kind == Kind::Unscheduled) {
    auto pipeline = UnscheduledPipelineOp::create(
        builder, loc, outputTypes, inputs, inputNames, outputNames, args[0],
        args[1], reset, stall, name);
    generateUnscheduled(pipeline.getBody().front(), outside, outputTypes);
    pipelineOp = pipeline;
  } else {
    ArrayAttr stallability;
    if ((hasStall && bytes.chance(50)) ||
        isFault(Fault::StallabilityWithoutStall) ||
        isFault(Fault::StallabilityLength)) {
      size_t length = numStages - 1;
      if (isFault(Fault::StallabilityLength))
        length = bytes.chance(50) ? numStages : numStages + 1;
      llvm::SmallVector<bool> flags;
      for (size_t i = 0; i < length; ++i)
        flags.push_back(bytes.chance(50));
      stallability = builder.getBoolArrayAttr(flags);
    }
    auto pipeline = ScheduledPipelineOp::create(
        builder, loc, outputTypes, inputs, inputNames, outputNames, args[0],
        args[1], reset, stall, name, stallability);
    if (options.hardwareOps && kind == Kind::Materialized)
      generateHardwareMaterialized(pipeline, outside, outputTypes);
    else
      generateScheduled(pipeline, outside, outputTypes);
    pipelineOp = pipeline;
  }
  if (isFault(Fault::PipelineSegmentSizes))
    breakSegmentSizes(pipelineOp);
  if (isFault(Fault::EntryLayout))
    breakEntryLayout(pipelineOp->getRegion(0).front());

  builder.setInsertionPointToEnd(entry);
  func::ReturnOp::create(builder, loc, pipelineOp->getResults());
}

//===----------------------------------------------------------------------===//
// Hardware mode
//===----------------------------------------------------------------------===//
//
// Hardware pipelines compute: operations take their operands mostly from
// values that depend on the inputs, every such value that nothing uses yet
// flows on to a register or an output, and so a changed operator changes
// what the pipeline delivers. Comparisons often see equal operands (the
// same value, narrow values) and the extremes of their ordering, on either
// side; other operations see extreme constants too; divisions see small
// divisors, shifts amounts below the width, and clock gates values that are
// 0 for some items.
//
//===----------------------------------------------------------------------===//

IntegerType Generator::pickHardwareType() {
  return builder.getIntegerType(
      kHardwareWidths[bytes.below(std::size(kHardwareWidths))]);
}

Value Generator::makeHardwareConstant(IntegerType type) {
  unsigned width = type.getWidth();
  APInt value(width, 0);
  switch (bytes.below(3)) {
  case 0:
    return makeExtremeConstant(type);
  case 1:
    value = APInt(width, 2 + bytes.below(6), /*isSigned=*/false,
                  /*implicitTrunc=*/true);
    break;
  default:
    for (unsigned bit = 0; bit < width; bit += 8)
      value.insertBits(
          APInt(8, bytes.next()).zextOrTrunc(std::min(8u, width - bit)), bit);
    break;
  }
  return arith::ConstantOp::create(builder, loc,
                                   builder.getIntegerAttr(type, value));
}

Value Generator::makeExtremeConstant(IntegerType type) {
  unsigned width = type.getWidth();
  APInt value(width, 0);
  switch (bytes.below(5)) {
  case 0:
    break;
  case 1:
    value = APInt(width, 1);
    break;
  case 2:
    value = APInt::getAllOnes(width);
    break;
  case 3:
    value = APInt::getSignedMinValue(width);
    break;
  default:
    value = APInt::getSignedMaxValue(width);
    break;
  }
  return arith::ConstantOp::create(builder, loc,
                                   builder.getIntegerAttr(type, value));
}

Value Generator::makeOrderingExtreme(IntegerType type,
                                     arith::CmpIPredicate predicate) {
  using arith::CmpIPredicate;
  unsigned width = type.getWidth();
  bool isSigned =
      predicate == CmpIPredicate::slt || predicate == CmpIPredicate::sle ||
      predicate == CmpIPredicate::sgt || predicate == CmpIPredicate::sge;
  APInt value;
  switch (bytes.below(3)) {
  case 0:
    value = isSigned ? APInt::getSignedMinValue(width) : APInt(width, 0);
    break;
  case 1:
    value =
        isSigned ? APInt::getSignedMaxValue(width) : APInt::getAllOnes(width);
    break;
  default:
    return makeExtremeConstant(type);
  }
  return arith::ConstantOp::create(builder, loc,
                                   builder.getIntegerAttr(type, value));
}

Value Generator::makeIntConstant(IntegerType type, uint64_t value) {
  return arith::ConstantOp::create(
      builder, loc,
      builder.getIntegerAttr(type, APInt(type.getWidth(), value)));
}

/// The register or passthrough operand that feeds `argument` of a stage
/// after the entry, or null for the stage's enable and the entry's
/// arguments.
static Value getIncomingValue(BlockArgument argument) {
  Block *block = argument.getOwner();
  unsigned index = argument.getArgNumber();
  if (block->isEntryBlock() || index + 1 == block->getNumArguments())
    return {};
  auto stage = cast<StageOp>(block->getSinglePredecessor()->getTerminator());
  unsigned numRegisters = stage.getRegisters().size();
  if (index < numRegisters)
    return stage.getRegisters()[index];
  return stage.getPassthroughs()[index - numRegisters];
}

bool Generator::dependsOnInputs(Value value) {
  if (auto it = dependence.find(value); it != dependence.end())
    return it->second;
  bool result = false;
  if (auto argument = dyn_cast<BlockArgument>(value)) {
    Block *block = argument.getOwner();
    unsigned index = argument.getArgNumber();
    if (isOutside(value))
      // Clock, go, reset and stall come first; then the data.
      result = index >= 4;
    else if (Value incoming = getIncomingValue(argument))
      result = dependsOnInputs(incoming);
    else
      // An entry argument but the enable.
      result = block->isEntryBlock() && index + 1 < block->getNumArguments();
  } else {
    Operation *op = value.getDefiningOp();
    if (auto latency = dyn_cast<LatencyOp>(op))
      result =
          dependsOnInputs(latency.getBody().front().getTerminator()->getOperand(
              cast<OpResult>(value).getResultNumber()));
    else
      result = llvm::any_of(op->getOperands(), [&](Value operand) {
        return dependsOnInputs(operand);
      });
  }
  dependence[value] = result;
  return result;
}

llvm::SmallVector<Value>
Generator::getUnusedDependentValues(llvm::ArrayRef<Value> pool) {
  llvm::SmallVector<Value> unused;
  for (Value value : pool)
    if (value.use_empty() && !isOutside(value) && dependsOnInputs(value) &&
        !llvm::is_contained(unused, value))
      unused.push_back(value);
  return unused;
}

bool Generator::isOutside(Value value) {
  auto argument = dyn_cast<BlockArgument>(value);
  return argument && isa<func::FuncOp>(argument.getOwner()->getParentOp());
}

bool Generator::carriesInput(Value value) {
  if (auto source = value.getDefiningOp<SourceOp>())
    return carriesInput(source.getInput());
  auto argument = dyn_cast<BlockArgument>(value);
  if (!argument || isOutside(value))
    return false;
  if (Value incoming = getIncomingValue(argument))
    return carriesInput(incoming);
  Block *block = argument.getOwner();
  return block->isEntryBlock() &&
         argument.getArgNumber() + 1 < block->getNumArguments();
}

Value Generator::pickInput(llvm::ArrayRef<Value> pool) {
  llvm::SmallVector<Value> inputs;
  for (Value value : pool)
    if (carriesInput(value))
      inputs.push_back(value);
  if (inputs.empty())
    return {};
  return inputs[bytes.below(inputs.size())];
}

Value Generator::pickDependent(llvm::ArrayRef<Value> pool) {
  llvm::SmallVector<Value> unused = getUnusedDependentValues(pool);
  if (!unused.empty() && bytes.chance(60))
    return unused[bytes.below(unused.size())];
  // Values from outside the pipeline hold still for many items; those the
  // inputs give rarely do.
  llvm::SmallVector<Value> dependent, outsideValues;
  for (Value value : pool)
    if (dependsOnInputs(value))
      (isOutside(value) ? outsideValues : dependent).push_back(value);
  if (dependent.empty() || bytes.chance(10))
    dependent = std::move(outsideValues);
  if (!dependent.empty())
    return dependent[bytes.below(dependent.size())];
  if (!pool.empty())
    return pool[bytes.below(pool.size())];
  return makeConstant(pickType());
}

Value Generator::convert(Value value, IntegerType type) {
  unsigned from = cast<IntegerType>(value.getType()).getWidth();
  unsigned to = type.getWidth();
  if (from == to)
    return value;
  // One conversion per value, type and block: a second copy would be
  // logic that tools prove equal to the first.
  Value &converted = conversions[{value, type, builder.getInsertionBlock()}];
  if (converted)
    return converted;
  if (from < to) {
    if (bytes.chance(50))
      converted = arith::ExtSIOp::create(builder, loc, type, value);
    else
      converted = arith::ExtUIOp::create(builder, loc, type, value);
    return converted;
  }
  // Narrower: the top bits folded onto the bottom ones count as well.
  Value folded = value;
  if (bytes.chance(50)) {
    Value amount =
        makeIntConstant(cast<IntegerType>(value.getType()), from - to);
    Value high = arith::ShRUIOp::create(builder, loc, value, amount);
    folded = arith::XOrIOp::create(builder, loc, value, high);
  }
  converted = arith::TruncIOp::create(builder, loc, type, folded);
  return converted;
}

Value Generator::combine(llvm::ArrayRef<Value> values, IntegerType type) {
  Value result = convert(values.front(), type);
  for (Value value : values.drop_front()) {
    Value next = convert(value, type);
    switch (bytes.below(3)) {
    case 0:
      result = arith::AddIOp::create(builder, loc, result, next);
      break;
    case 1:
      result = arith::SubIOp::create(builder, loc, result, next);
      break;
    default:
      result = arith::XOrIOp::create(builder, loc, result, next);
      break;
    }
  }
  return result;
}

llvm::SmallVector<Value> Generator::sinkUnusedValues(llvm::ArrayRef<Value> pool,
                                                     TypeRange types) {
  llvm::SmallVector<llvm::SmallVector<Value>> shares(types.size());
  for (auto [i, value] : llvm::enumerate(getUnusedDependentValues(pool)))
    shares[i % types.size()].push_back(value);
  llvm::SmallVector<Value> values;
  for (auto [type, share] : llvm::zip_equal(types, shares)) {
    if (share.empty()) {
      Value picked = pickDependent(pool);
      share.push_back(picked);
    }
    values.push_back(combine(share, cast<IntegerType>(type)));
  }
  return values;
}

Value Generator::pickOperand(llvm::ArrayRef<Value> pool, Value lhs,
                             unsigned equalPercent) {
  auto type = cast<IntegerType>(lhs.getType());
  unsigned choice = bytes.below(100);
  if (choice < equalPercent)
    return lhs;
  if (choice < equalPercent + 12)
    return makeExtremeConstant(type);
  if (choice < equalPercent + 16)
    return makeHardwareConstant(type);
  llvm::SmallVector<Value> candidates;
  for (Value value : pool)
    if (value.getType() == type && value != lhs && dependsOnInputs(value))
      candidates.push_back(value);
  if (!candidates.empty() && choice < 75)
    return candidates[bytes.below(candidates.size())];
  Value picked = pickDependent(pool);
  return convert(picked, type);
}

Value Generator::pickComparedOperand(llvm::ArrayRef<Value> pool, Value lhs,
                                     arith::CmpIPredicate predicate) {
  // Against the least or the greatest value, an ordering comparison is
  // decided whatever `lhs` is (`x <u 0` is false); against a value next to
  // it, or an extreme of the other ordering, it is not.
  unsigned choice = bytes.below(100);
  if (choice < 30)
    return makeOrderingExtreme(cast<IntegerType>(lhs.getType()), predicate);
  if (choice < 80)
    return pickOperand(pool, lhs, /*equalPercent=*/20);
  // The minimum or maximum of `lhs` and another value is `lhs` for about
  // half of the items, and no folding sees it.
  Value other = pickOperand(pool, lhs);
  switch (bytes.below(4)) {
  case 0:
    return arith::MinUIOp::create(builder, loc, lhs, other);
  case 1:
    return arith::MaxUIOp::create(builder, loc, lhs, other);
  case 2:
    return arith::MinSIOp::create(builder, loc, lhs, other);
  default:
    return arith::MaxSIOp::create(builder, loc, lhs, other);
  }
}

Value Generator::pickSmall(llvm::ArrayRef<Value> pool, Value lhs,
                           unsigned bits) {
  auto type = cast<IntegerType>(lhs.getType());
  if (type.getWidth() <= bits || bytes.chance(40))
    return pickOperand(pool, lhs);
  Value picked = pickDependent(pool);
  Value narrow = convert(picked, builder.getIntegerType(bits));
  return arith::ExtUIOp::create(builder, loc, type, narrow);
}

template <typename OpTy> Value Generator::createBinary(Value lhs, Value rhs) {
  if (isConstant(rhs) && bytes.chance(30))
    std::swap(lhs, rhs);
  return OpTy::create(builder, loc, lhs, rhs);
}

Value Generator::castThroughIndex(Value value) {
  Type index = builder.getIndexType();
  Value cast;
  if (bytes.chance(50))
    cast = arith::IndexCastOp::create(builder, loc, index, value);
  else
    cast = arith::IndexCastUIOp::create(builder, loc, index, value);
  IntegerType type = pickHardwareType();
  if (bytes.chance(50))
    return arith::IndexCastOp::create(builder, loc, type, cast);
  return arith::IndexCastUIOp::create(builder, loc, type, cast);
}

Value Generator::pickCondition(llvm::ArrayRef<Value> pool) {
  llvm::SmallVector<Value> conditions;
  for (Value value : pool)
    if (value.getType().isInteger(1) && dependsOnInputs(value))
      conditions.push_back(value);
  if (!conditions.empty() && bytes.chance(50))
    return conditions[bytes.below(conditions.size())];
  Value picked = pickDependent(pool);
  return convert(picked, builder.getI1Type());
}

Value Generator::generateHardwareOp(llvm::ArrayRef<Value> pool) {
  Value lhs = pickDependent(pool);
  auto type = cast<IntegerType>(lhs.getType());
  unsigned width = type.getWidth();
  auto rhs = [&] { return pickOperand(pool, lhs); };
  // Divisors of up to three bits, shift amounts of the bits that index the
  // width.
  auto divisor = [&] {
    if (!options.smallDivisors)
      return rhs();
    return pickSmall(pool, lhs, 1 + bytes.below(3));
  };
  auto amount = [&] {
    return pickSmall(pool, lhs, std::max(1u, llvm::Log2_32_Ceil(width)));
  };
  unsigned choice = bytes.below(29);
  switch (choice) {
  case 0:
    return makeConstant(pickType());
  case 1:
    return createBinary<arith::AddIOp>(lhs, rhs());
  case 2:
    return createBinary<arith::SubIOp>(lhs, rhs());
  case 3:
    return createBinary<arith::MulIOp>(lhs, rhs());
  case 4:
    return createBinary<arith::DivSIOp>(lhs, divisor());
  case 5:
    return createBinary<arith::DivUIOp>(lhs, divisor());
  case 6:
    return createBinary<arith::RemSIOp>(lhs, divisor());
  case 7:
    return createBinary<arith::RemUIOp>(lhs, divisor());
  case 8:
    return createBinary<arith::AndIOp>(lhs, rhs());
  case 9:
    return createBinary<arith::OrIOp>(lhs, rhs());
  case 10:
    return createBinary<arith::XOrIOp>(lhs, rhs());
  case 11:
    return createBinary<arith::ShLIOp>(lhs, amount());
  case 12:
    return createBinary<arith::ShRSIOp>(lhs, amount());
  case 13:
    return createBinary<arith::ShRUIOp>(lhs, amount());
  case 14:
    return createBinary<arith::MinSIOp>(lhs, rhs());
  case 15:
    return createBinary<arith::MinUIOp>(lhs, rhs());
  case 16:
    return createBinary<arith::MaxSIOp>(lhs, rhs());
  case 17:
    return createBinary<arith::MaxUIOp>(lhs, rhs());
  // A quotient of one bit never rounds: rounding divisions take wider
  // values.
  case 18:
  case 19:
  case 20: {
    if (width == 1) {
      llvm::ArrayRef<unsigned> wider =
          llvm::ArrayRef(kHardwareWidths).drop_while([](unsigned w) {
            return w == 1;
          });
      unsigned to = wider[bytes.below(wider.size())];
      lhs = convert(lhs, builder.getIntegerType(to));
    }
    if (choice == 18)
      return createBinary<arith::CeilDivSIOp>(lhs, divisor());
    if (choice == 19)
      return createBinary<arith::FloorDivSIOp>(lhs, divisor());
    return createBinary<arith::CeilDivUIOp>(lhs, divisor());
  }
  case 21:
    return castThroughIndex(lhs);
  // Each draw is a statement of its own: the order in which a call's
  // arguments are evaluated differs between compilers.
  case 22:
  case 23:
  case 24: {
    auto predicate = static_cast<arith::CmpIPredicate>(bytes.below(10));
    // Narrow operands are often equal.
    if (width > 3 && bytes.chance(50)) {
      IntegerType narrow = builder.getIntegerType(1 + bytes.below(3));
      lhs = convert(lhs, narrow);
    }
    Value other = pickComparedOperand(pool, lhs, predicate);
    // The constant on either side.
    if (isConstant(other) && bytes.chance(50))
      return arith::CmpIOp::create(builder, loc, predicate, other, lhs);
    return arith::CmpIOp::create(builder, loc, predicate, lhs, other);
  }
  case 25: {
    Value condition = pickCondition(pool);
    Value other = rhs();
    return arith::SelectOp::create(builder, loc, condition, lhs, other);
  }
  default: {
    // A width change: wider through either extension, narrower through
    // truncation.
    llvm::SmallVector<unsigned> wider, narrower;
    for (unsigned candidate : kHardwareWidths)
      (candidate > width ? wider : narrower).push_back(candidate);
    llvm::erase(narrower, width);
    bool extend = !wider.empty() && (narrower.empty() || bytes.chance(60));
    if (!extend && narrower.empty())
      return arith::XOrIOp::create(builder, loc, lhs, rhs());
    llvm::ArrayRef<unsigned> targets = extend ? wider : narrower;
    Type target = builder.getIntegerType(targets[bytes.below(targets.size())]);
    if (!extend)
      return arith::TruncIOp::create(builder, loc, target, lhs);
    if (bytes.chance(50))
      return arith::ExtSIOp::create(builder, loc, target, lhs);
    return arith::ExtUIOp::create(builder, loc, target, lhs);
  }
  }
}

void Generator::generateHardwareOps(llvm::SmallVectorImpl<Value> &pool,
                                    unsigned stage, bool inLatency) {
  for (unsigned i = 0, e = bytes.below(options.maxOpsPerStage + 1); i < e;
       ++i) {
    unsigned choice = bytes.below(10);
    if (choice == 0 && !inLatency && stage + 1 < numStages)
      generateLatency(pool, stage);
    else if (choice == 1 && !inLatency && kind == Kind::Scheduled)
      takeInStagedValue(pool, stage);
    else {
      Value drawn = generateHardwareOp(pool);
      pool.push_back(drawn);
      if (drawnOps && !drawn.getDefiningOp<arith::ConstantOp>())
        drawnOps->push_back(drawn.getDefiningOp());
    }
  }
}

void Generator::takeInUnusedStagedValues(llvm::SmallVectorImpl<Value> &pool,
                                         unsigned stage) {
  for (const StagedValue &value : staged)
    if (value.availableAt <= stage && value.value.use_empty() &&
        dependsOnInputs(value.value))
      pool.push_back(SourceOp::create(builder, loc, value.value));
  // A fresh input, which operations of this stage may mix in.
  if (stage == 0 || !bytes.chance(60))
    return;
  llvm::SmallVector<Value> inputs;
  for (const StagedValue &value : staged)
    if (carriesInput(value.value))
      inputs.push_back(value.value);
  if (Value input = pickInput(inputs))
    pool.push_back(SourceOp::create(builder, loc, input));
}

void Generator::generateHardwareMaterialized(ScheduledPipelineOp pipeline,
                                             llvm::ArrayRef<Value> outside,
                                             TypeRange outputs) {
  llvm::SmallVector<Block *> stages = {&pipeline.getBody().front()};
  for (unsigned i = 1; i < numStages; ++i)
    stages.push_back(pipeline.addStage());

  llvm::SmallVector<Value> pool(stages.front()->getArguments().begin(),
                                stages.front()->getArguments().end());
  for (auto [index, stage] : llvm::enumerate(stages)) {
    builder.setInsertionPointToEnd(stage);
    pool.append(outside.begin(), outside.end());
    generateOps(pool, index, /*inLatency=*/false);
    if (index + 1 == stages.size())
      generateReturn(pool, outputs);
    else
      pool = generateHardwareTerminator(pool, stages[index + 1], index);
  }
}

llvm::SmallVector<Value>
Generator::generateHardwareTerminator(llvm::ArrayRef<Value> pool, Block *target,
                                      unsigned stage) {
  // What nothing uses yet goes on in registers, past a few of them combined
  // into one; a few more registers take any value that depends on the
  // inputs.
  constexpr size_t kMaxUnusedRegisters = 5;
  llvm::SmallVector<Value> registers = getUnusedDependentValues(pool);
  if (registers.size() > kMaxUnusedRegisters) {
    llvm::ArrayRef<Value> rest =
        llvm::ArrayRef(registers).drop_front(kMaxUnusedRegisters);
    Value combined = combine(rest, cast<IntegerType>(rest.front().getType()));
    registers.truncate(kMaxUnusedRegisters);
    registers.push_back(combined);
  }
  for (unsigned i = 0, e = bytes.below(3); i < e; ++i)
    registers.push_back(pickDependent(pool));
  // An input carried on, which later stages may mix in.
  if (bytes.chance(60))
    if (Value input = pickInput(pool))
      registers.push_back(input);
  // Clock gates depend on the inputs, so that they close for some items and
  // open for others: a condition drawn from the stage, mixed with a bit of
  // an input so that no folding makes it a constant (a register whose gate
  // is always 0 never loads, and synthesis rightly drops it).
  llvm::SmallVector<llvm::SmallVector<Value, 6>> gates;
  for (size_t i = 0; i < registers.size(); ++i) {
    gates.emplace_back();
    if (!bytes.chance(30))
      continue;
    for (unsigned j = 0, f = 1 + bytes.below(2); j < f; ++j) {
      Value input = pickInput(pool);
      if (!input)
        break;
      Value bit = convert(input, builder.getI1Type());
      Value condition = pickCondition(pool);
      if (condition != bit)
        bit = arith::XOrIOp::create(builder, loc, condition, bit);
      gates.back().push_back(bit);
    }
  }
  llvm::SmallVector<Value> passthroughs;
  for (unsigned i = 0, e = bytes.below(3); i < e && !pool.empty(); ++i)
    passthroughs.push_back(pickDependent(pool));
  // Latency results travel as passthroughs until they are available.
  size_t firstPending = passthroughs.size();
  for (const StagedValue &pending : pendingLatency)
    passthroughs.push_back(pending.value);

  for (Value value : llvm::concat<Value>(registers, passthroughs))
    target->insertArgument(target->getNumArguments() - 1, value.getType(), loc);
  ArrayAttr registerNames, passthroughNames;
  if (bytes.chance(60))
    registerNames = pickNames(registers.size());
  if (bytes.chance(60))
    passthroughNames = pickNames(passthroughs.size());
  StageOp::create(builder, loc, target, registers, passthroughs, gates,
                  registerNames, passthroughNames);

  // The next stage may use what it received, but a latency result only once
  // it is available.
  llvm::SmallVector<Value> next;
  size_t firstPendingArg = registers.size() + firstPending;
  for (auto [i, argument] : llvm::enumerate(target->getArguments())) {
    if (i < firstPendingArg || i + 1 == target->getNumArguments()) {
      next.push_back(argument);
      continue;
    }
    StagedValue &pending = pendingLatency[i - firstPendingArg];
    pending.value = argument;
    if (pending.availableAt <= stage + 1)
      next.push_back(argument);
  }
  llvm::erase_if(pendingLatency, [&](const StagedValue &pending) {
    return pending.availableAt <= stage + 1;
  });
  return next;
}

OwningOpRef<ModuleOp> Generator::generate() {
  context.loadDialect<PipelineDialect, seq::SeqDialect, token::TokenDialect,
                      arith::ArithDialect, cf::ControlFlowDialect,
                      func::FuncDialect>();
  OwningOpRef<ModuleOp> module = ModuleOp::create(loc);
  unsigned numPipelines = options.numPipelines
                              ? options.numPipelines
                              : 1 + bytes.below(options.maxPipelines);
  for (unsigned i = 0; i < numPipelines; ++i) {
    builder.setInsertionPointToEnd(module->getBody());
    generateFunction(i);
  }
  return module;
}

OwningOpRef<ModuleOp> quarn::pipeline::generatePipelines(
    MLIRContext &context, llvm::ArrayRef<uint8_t> bytes,
    const GeneratorOptions &options, std::vector<Operation *> *drawnOps) {
  return Generator(context, bytes, options, drawnOps).generate();
}

std::vector<uint8_t> quarn::pipeline::getRandomBytes(unsigned seed,
                                                     size_t count) {
  std::mt19937 engine(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t &byte : bytes)
    byte = static_cast<uint8_t>(engine());
  return bytes;
}

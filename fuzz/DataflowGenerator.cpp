//===- DataflowGenerator.cpp - Random unscheduled pipelines ---------------===//
//
// The generator keeps a pool of the values built so far (inputs, the entry
// enable, an outside value, constants and results) and draws each new
// operation's operands from it, favouring recent values so that paths grow
// long. Operands of the wrong width are first converted with an extension or
// a truncation. Latency regions wrap one operation each, their operands
// taken from outside the region. At the end the operations are shuffled:
// the body is a graph region, so the order in the block means nothing.
//
//===----------------------------------------------------------------------===//

#include "DataflowGenerator.h"

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"

#include <algorithm>
#include <random>

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {
// addOperation casts a number below NumKinds to this type, so the kinds must stay contiguous from
// zero with NumKinds last. A new kind needs a case in createOperation and, if it divides, an entry
// in isDivision. Reordering the kinds changes what a given seed produces.
enum class OpKind {
  Add,
  Sub,
  Mul,
  DivU,
  DivS,
  RemU,
  RemS,
  And,
  Or,
  Xor,
  Shl,
  ShrU,
  ShrS,
  MinS,
  MaxU,
  Cmp,
  Select,
  NumKinds
};

// Holds the state of one generation. The pool is never cleared, so an object serves a single
// build(); a second call would offer values of the first module as operands. Every random choice
// comes from one engine, so adding, removing or reordering a draw changes everything generated
// after it for the same seed.
class DataflowBuilder {
public:
  DataflowBuilder(MLIRContext &context, uint64_t seed,
                  const DataflowOptions &options)
      : context(context), options(options), random(seed), builder(&context),
        loc(UnknownLoc::get(&context)) {}

  OwningOpRef<ModuleOp> build();

private:
  // Gives 0 to bound - 1. A bound of 0 gives 0 without consuming a draw, where bound - 1 would
  // otherwise wrap around.
  unsigned below(unsigned bound) {
    return bound ? std::uniform_int_distribution<unsigned>(0, bound - 1)(random)
                 : 0;
  }
  // Consumes a draw even for 0 percent, so callers that must leave the random sequence untouched
  // test their option first.
  bool chance(unsigned percent) { return below(100) < percent; }

  unsigned pickWidth() {
    // 8 and 32 are listed twice, so each comes up in two draws out of ten and the other widths in
    // one.
    static const unsigned widths[] = {1, 3, 8, 8, 12, 16, 24, 32, 32, 64};
    return widths[below(std::size(widths))];
  }
  /// Returns one of the last `window` values of `values` (all of them for
  /// a window of 0), recent ones more often.
  Value pickFrom(llvm::ArrayRef<Value> values) {
    size_t size = values.size();
    // `values` must not be empty, or the index wraps. An offset of 0 is the newest value: with 10
    // values this branch picks among indices 6 to 9.
    if (chance(60))
      return values[size - 1 - below(std::min<size_t>(size, 4))];
    size_t window =
        options.window ? std::min<size_t>(size, options.window) : size;
    return values[size - 1 - below(window)];
  }
  Value pickValue() { return pickFrom(pool); }
  // Appends to both lists in build order, which is what lets pickFrom treat the end of either one
  // as recent. The value must have an integer type.
  void addToPool(Value value) {
    pool.push_back(value);
    byWidth[cast<IntegerType>(value.getType()).getWidth()].push_back(value);
  }
  /// Returns a value of the pool with `width` bits, converting one if needed.
  Value pickValue(unsigned width);
  Value convert(Value value, unsigned width);
  /// Adds a random operation whose operands come from the pool.
  void addOperation();
  /// Returns an operation on `value` whose result holds fewer bits than its
  /// type.
  Value createBounded(Value value);
  Value createOperation(OpKind kind, Value lhs, Value rhs, Value third);

  MLIRContext &context;
  // A reference, so the caller's options must outlive the builder.
  const DataflowOptions &options;
  std::mt19937_64 random;
  OpBuilder builder;
  Location loc;
  llvm::SmallVector<Value> pool;
  /// The values of the pool by width.
  llvm::DenseMap<unsigned, llvm::SmallVector<Value>> byWidth;
};
} // namespace

static unsigned widthOf(Value value) {
  return cast<IntegerType>(value.getType()).getWidth();
}

// Extends with or without sign at even odds. A new operation goes to the current insertion point
// and is not added to the pool, so only the operation that asked for it uses it.
Value DataflowBuilder::convert(Value value, unsigned width) {
  unsigned from = widthOf(value);
  Type type = builder.getIntegerType(width);
  if (from == width)
    return value;
  if (from > width)
    return arith::TruncIOp::create(builder, loc, type, value);
  if (chance(50))
    return arith::ExtSIOp::create(builder, loc, type, value);
  return arith::ExtUIOp::create(builder, loc, type, value);
}

Value DataflowBuilder::pickValue(unsigned width) {
  auto it = byWidth.find(width);
  // The remaining 30 percent go through convert even when the width is available, which keeps
  // conversions frequent. That path may still return a value unconverted if the one picked happens
  // to have the right width.
  if (it != byWidth.end() && chance(70))
    return pickFrom(it->second);
  return convert(pickValue(), width);
}

// `lhs` and `rhs` must have the same width; `third` is read only by Select and must then be an i1.
// The operation lands at the builder's insertion point, so the caller decides whether it sits in
// the body or in a latency region.
Value DataflowBuilder::createOperation(OpKind kind, Value lhs, Value rhs,
                                       Value third) {
  switch (kind) {
  case OpKind::Add:
    return arith::AddIOp::create(builder, loc, lhs, rhs);
  case OpKind::Sub:
    return arith::SubIOp::create(builder, loc, lhs, rhs);
  case OpKind::Mul:
    return arith::MulIOp::create(builder, loc, lhs, rhs);
  case OpKind::DivU:
    return arith::DivUIOp::create(builder, loc, lhs, rhs);
  case OpKind::DivS:
    return arith::DivSIOp::create(builder, loc, lhs, rhs);
  case OpKind::RemU:
    return arith::RemUIOp::create(builder, loc, lhs, rhs);
  case OpKind::RemS:
    return arith::RemSIOp::create(builder, loc, lhs, rhs);
  case OpKind::And:
    return arith::AndIOp::create(builder, loc, lhs, rhs);
  case OpKind::Or:
    return arith::OrIOp::create(builder, loc, lhs, rhs);
  case OpKind::Xor:
    return arith::XOrIOp::create(builder, loc, lhs, rhs);
  case OpKind::Shl:
    return arith::ShLIOp::create(builder, loc, lhs, rhs);
  case OpKind::ShrU:
    return arith::ShRUIOp::create(builder, loc, lhs, rhs);
  case OpKind::ShrS:
    return arith::ShRSIOp::create(builder, loc, lhs, rhs);
  case OpKind::MinS:
    return arith::MinSIOp::create(builder, loc, lhs, rhs);
  case OpKind::MaxU:
    return arith::MaxUIOp::create(builder, loc, lhs, rhs);
  case OpKind::Cmp:
    // The ten integer comparison predicates are numbered 0 to 9.
    return arith::CmpIOp::create(
        builder, loc, static_cast<arith::CmpIPredicate>(below(10)), lhs, rhs);
  case OpKind::Select:
    return arith::SelectOp::create(builder, loc, third, lhs, rhs);
  case OpKind::NumKinds:
    break;
  }
  llvm_unreachable("unknown operation kind");
}

static bool isDivision(OpKind kind) {
  return kind == OpKind::DivU || kind == OpKind::DivS || kind == OpKind::RemU ||
         kind == OpKind::RemS;
}

Value DataflowBuilder::createBounded(Value value) {
  unsigned width = widthOf(value);
  // A 1-bit value must take this branch, since no narrower bound exists for it, and a 64-bit one
  // cannot. From width 8 the new width is 9 + below(56), so 9 to 64.
  if (width == 1 || (width < 64 && chance(25))) {
    // Zero or sign extension to a wider type, of at most 64 bits.
    unsigned wider = width + 1 + below(64 - width);
    Type type = builder.getIntegerType(wider);
    if (chance(50))
      return arith::ExtSIOp::create(builder, loc, type, value);
    return arith::ExtUIOp::create(builder, loc, type, value);
  }
  // From 1 to width - 1, so the bound is strictly narrower than the type.
  unsigned bits = 1 + below(width - 1);
  auto constant = [&](const APInt &number) {
    return arith::ConstantOp::create(
        builder, loc, builder.getIntegerAttr(value.getType(), number));
  };
  // With width 8 and bits 3, the mask is 7 and both shifts are by 5: the mask and the logical
  // shift give 0 to 7, the arithmetic shift -4 to 3. The remainder's divisor is 1 to 8, never
  // zero, so its result is at most 7. Capping the exponent at 16 keeps `1u <<` in range for wide
  // types.
  switch (below(4)) {
  case 0:
    return arith::AndIOp::create(builder, loc, value,
                                 constant(APInt::getLowBitsSet(width, bits)));
  case 1:
    return arith::ShRUIOp::create(builder, loc, value,
                                  constant(APInt(width, width - bits)));
  case 2:
    return arith::ShRSIOp::create(builder, loc, value,
                                  constant(APInt(width, width - bits)));
  default:
    return arith::RemUIOp::create(
        builder, loc, value,
        constant(APInt(width, 1 + below(1u << std::min(bits, 16u)))));
  }
}

void DataflowBuilder::addOperation() {
  // Testing for 0 first skips the draw, which keeps the sequence the same as without this option.
  if (options.boundedPercent && chance(options.boundedPercent)) {
    addToPool(createBounded(pickValue()));
    return;
  }
  OpKind kind;
  do
    kind = static_cast<OpKind>(below(unsigned(OpKind::NumKinds)));
  while (!options.divisions && isDivision(kind));

  // The operands are settled before any latency region exists, so their conversions stay outside
  // it.
  Value lhs = pickValue();
  Value rhs = pickValue(widthOf(lhs));
  Value condition = kind == OpKind::Select ? pickValue(/*width=*/1) : Value();
  if (!chance(options.latencyPercent)) {
    addToPool(createOperation(kind, lhs, rhs, condition));
    return;
  }
  unsigned latency = 1 + below(options.maxLatency);
  // The region's result type is needed before its operation exists: a comparison gives an i1,
  // every other kind the type of `lhs`.
  Type type = kind == OpKind::Cmp ? builder.getI1Type() : lhs.getType();
  auto region = LatencyOp::create(builder, loc, TypeRange(type), latency);
  // createBlock moves the insertion point into the region; the guard puts it back in the body for
  // the next operation.
  OpBuilder::InsertionGuard guard(builder);
  builder.createBlock(&region.getBody());
  Value result = createOperation(kind, lhs, rhs, condition);
  LatencyReturnOp::create(builder, loc, result);
  // The pool gets the region's result, as the inner value is not visible outside the region.
  addToPool(region.getResult(0));
}

OwningOpRef<ModuleOp> DataflowBuilder::build() {
  context.loadDialect<PipelineDialect, seq::SeqDialect, arith::ArithDialect,
                      func::FuncDialect>();
  OwningOpRef<ModuleOp> module = ModuleOp::create(loc);
  builder.setInsertionPointToEnd(module->getBody());

  llvm::SmallVector<Type> inputTypes, outputTypes;
  for (unsigned i = 0, e = 1 + below(options.maxInputs); i < e; ++i)
    inputTypes.push_back(builder.getIntegerType(pickWidth()));
  for (unsigned i = 0, e = 1 + below(options.maxOutputs); i < e; ++i)
    outputTypes.push_back(builder.getIntegerType(pickWidth()));
  bool hasStall = options.control && chance(40);
  bool hasReset = options.control && chance(40);

  // Arguments: clock, go, stall, reset, the inputs, one outside value.
  Type i1 = builder.getI1Type();
  // The positions matter: the pipeline is built from args[0] to args[3], the inputs start at 4 and
  // the outside value is last. Stall and reset stay arguments even when the pipeline leaves them
  // unconnected.
  llvm::SmallVector<Type> argTypes = {seq::ClockType::get(&context), i1, i1,
                                      i1};
  argTypes.append(inputTypes);
  argTypes.push_back(builder.getIntegerType(pickWidth()));
  llvm::SmallVector<Type> resultTypes(outputTypes);
  // The pipeline has one i1 result after its data outputs, and the function returns them all.
  resultTypes.push_back(i1);
  auto func = func::FuncOp::create(
      builder, loc, "dataflow", builder.getFunctionType(argTypes, resultTypes));
  Block *entry = func.addEntryBlock();
  builder.setInsertionPointToEnd(entry);
  ValueRange args = entry->getArguments();

  auto names = [&](const char *prefix, size_t count) {
    llvm::SmallVector<Attribute> list;
    for (size_t i = 0; i < count; ++i)
      list.push_back(builder.getStringAttr(prefix + std::to_string(i)));
    return builder.getArrayAttr(list);
  };
  auto pipeline = UnscheduledPipelineOp::create(
      builder, loc, outputTypes, args.slice(4, inputTypes.size()),
      names("a", inputTypes.size()), names("r", outputTypes.size()), args[0],
      args[1], hasReset ? args[3] : Value(), hasStall ? args[2] : Value(),
      builder.getStringAttr("dataflow"), /*stallability=*/nullptr);
  Block &body = pipeline.getBody().front();
  builder.setInsertionPointToEnd(&body);

  // The last block argument is the entry enable, which joins the pool in only 30 percent of
  // pipelines. There is at least one input, so the pool is never empty when operands are drawn.
  for (Value input : body.getArguments().drop_back())
    addToPool(input);
  if (chance(30))
    addToPool(body.getArguments().back());
  addToPool(args.back());
  for (unsigned i = 0, e = below(3); i < e; ++i) {
    unsigned width = pickWidth();
    // The value is capped to fit: 0 to 7 for width 3, 0 to 255 from width 8 up.
    addToPool(arith::ConstantOp::create(
        builder, loc,
        builder.getIntegerAttr(builder.getIntegerType(width),
                               below(1u << std::min(width, 8u)))));
  }
  // Both bounds are inclusive; maxOps must not be below minOps, or the unsigned difference wraps.
  unsigned numOps = options.minOps + below(options.maxOps - options.minOps + 1);
  for (unsigned i = 0; i < numOps; ++i)
    addOperation();

  // Picked before the shuffle, because a conversion made here adds an operation to the body that
  // should be shuffled too.
  llvm::SmallVector<Value> outputs;
  for (Type type : outputTypes)
    outputs.push_back(pickValue(cast<IntegerType>(type).getWidth()));

  // Shuffle the graph region.
  llvm::SmallVector<Operation *> ops;
  // Collected first, since moving operations while iterating would disturb the walk over the
  // block. A latency operation moves together with its region.
  for (Operation &op : body)
    ops.push_back(&op);
  std::shuffle(ops.begin(), ops.end(), random);
  for (Operation *op : ops)
    op->moveBefore(&body, body.end());
  // Created after the shuffle so that the terminator stays last in the block.
  ReturnOp::create(builder, loc, outputs);

  builder.setInsertionPointToEnd(entry);
  func::ReturnOp::create(builder, loc, pipeline->getResults());
  return module;
}

OwningOpRef<ModuleOp>
quarn::pipeline::generateDataflow(MLIRContext &context, uint64_t seed,
                                  const DataflowOptions &options) {
  return DataflowBuilder(context, seed, options).build();
}

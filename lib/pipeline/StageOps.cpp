//===- StageOps.cpp - Stage terminator and cross-stage source -------------===//
//
// `pipeline.stage`: builders, clock-gate lookup, textual directives and
// verifier. `pipeline.src` is declarative but for the check of its inferred
// result type.
//
//===----------------------------------------------------------------------===//

#include "SegmentSizeConversion.h"
#include "pipeline/PipelineOps.h"

#include "mlir/IR/DialectImplementation.h"

using namespace mlir;
using namespace quarn::pipeline;

//===----------------------------------------------------------------------===//
// Builders and accessors
//===----------------------------------------------------------------------===//

void StageOp::build(OpBuilder &builder, OperationState &state,
                    Block *targetStage, ValueRange registers,
                    ValueRange passthroughs) {
  // The operands form one flat list in the order registers, passthroughs, clock gates. The segment
  // sizes below are what splits it again, so they must follow the order of the addOperands calls.
  state.addSuccessors(targetStage);
  state.addOperands(registers);
  state.addOperands(passthroughs);
  Properties &props = state.getOrAddProperties<Properties>();
  props.operandSegmentSizes = {static_cast<int32_t>(registers.size()),
                               static_cast<int32_t>(passthroughs.size()), 0};
  // The verifier wants one count per register, so ungated registers get an explicit 0 instead of a
  // missing entry.
  props.clockGatesPerRegister =
      builder.getI64ArrayAttr(llvm::SmallVector<int64_t>(registers.size(), 0));
}

void StageOp::build(
    OpBuilder &builder, OperationState &state, Block *targetStage,
    ValueRange registers, ValueRange passthroughs,
    llvm::ArrayRef<llvm::SmallVector<Value, 6>> registerClockGates,
    ArrayAttr registerNames, ArrayAttr passthroughNames) {
  // The shorter builder adds registers and passthroughs first, which leaves the end of the operand
  // list free for the gates, the last segment.
  build(builder, state, targetStage, registers, passthroughs);
  Properties &props = state.getOrAddProperties<Properties>();

  // Starting from zeros lets `registerClockGates` be shorter than `registers`: the registers
  // without a list count as ungated.
  llvm::SmallVector<int64_t> counts(registers.size(), 0);
  int32_t numClockGates = 0;
  for (auto [index, gates] : llvm::enumerate(registerClockGates)) {
    state.addOperands(gates);
    numClockGates += gates.size();
    // A list past the last register still adds its operands to the gate segment but gets no count.
    // With 2 registers and lists of 1, 0 and 2 gates, the counts are 1 and 0 against a segment of
    // 3, which the verifier rejects.
    if (index < counts.size())
      counts[index] = gates.size();
  }
  props.clockGatesPerRegister = builder.getI64ArrayAttr(counts);
  // Replaces the 0 that the shorter builder stored, now that the gate operands are in place.
  props.operandSegmentSizes[2] = numClockGates;

  if (registerNames)
    props.registerNames = registerNames;
  if (passthroughNames)
    props.passthroughNames = passthroughNames;
}

ValueRange StageOp::getClockGatesForReg(unsigned reg) {
  ArrayAttr counts = getClockGatesPerRegister();
  assert(reg < counts.size() && "register index out of range");
  // The gates of all registers lie end to end in register order, so a register's gates start at
  // the sum of the counts before it. With counts 2, 0, 1, register 2 has offset 2 and count 1, and
  // register 1 gets an empty range. The slice is in bounds only if the counts agree with the gate
  // segment, which verify() checks.
  int64_t offset = 0;
  for (unsigned index = 0; index < reg; ++index)
    offset += cast<IntegerAttr>(counts[index]).getInt();
  int64_t count = cast<IntegerAttr>(counts[reg]).getInt();
  return ValueRange(getClockGates()).slice(offset, count);
}

bool StageOp::hasValidSegmentSizes() {
  // Summing in 64 bits keeps three large 32-bit sizes from overflowing.
  int64_t total = 0;
  for (int32_t size : getProperties().operandSegmentSizes) {
    // The sum alone would not do: sizes 3, -1 and 0 add up to 2 operands and yet describe no valid
    // split.
    if (size < 0)
      return false;
    total += size;
  }
  return total == (*this)->getNumOperands();
}

//===----------------------------------------------------------------------===//
// Verification
//===----------------------------------------------------------------------===//

/// Returns the clock-gate count of every register, or nothing when a count is
/// negative or the counts do not add up to `numClockGates`.
static std::optional<llvm::SmallVector<size_t, 4>>
getClockGateCounts(ArrayAttr clockGatesPerRegister, size_t numClockGates) {
  llvm::SmallVector<size_t, 4> counts;
  size_t total = 0;
  for (Attribute attr : clockGatesPerRegister) {
    auto count = dyn_cast<IntegerAttr>(attr);
    // The limit of 32 bits makes the conversion to 64 bits below valid for an attribute of any
    // width, and keeps a few huge counts from wrapping `total` round to the expected number.
    if (!count || count.getValue().isNegative() ||
        count.getValue().getActiveBits() > 32)
      return std::nullopt;
    counts.push_back(count.getValue().getZExtValue());
    total += counts.back();
  }
  if (total != numClockGates)
    return std::nullopt;
  return counts;
}

LogicalResult StageOp::verify() {
  Block *target = getTargetStage();
  OperandRange registers = getRegisters();
  OperandRange passthroughs = getPassthroughs();
  size_t numRegisters = registers.size();
  size_t numPassthroughs = passthroughs.size();
  // The target block has one argument more than the values passed to it: 2 registers and 1
  // passthrough need 4 arguments. Signed arithmetic turns a block without arguments into -1, which
  // matches no count, instead of a huge unsigned number.
  int64_t numTargetValues = static_cast<int64_t>(target->getNumArguments()) - 1;
  if (numTargetValues != static_cast<int64_t>(numRegisters + numPassthroughs))
    return emitOpError("expected ")
           << numRegisters + numPassthroughs
           << " arguments in the target stage, got " << numTargetValues << ".";

  // Arguments follow the operand order, registers before passthroughs. The count check above keeps
  // getArgument in range, and the block's last argument is left out of the type comparison.
  auto passed = llvm::concat<Value>(registers, passthroughs);
  for (auto [index, value] : llvm::enumerate(passed)) {
    Type argType = target->getArgument(index).getType();
    if (argType != value.getType())
      return emitOpError("expected target stage argument ")
             << index << " to have type " << value.getType() << ", got "
             << argType << ".";
  }

  if (getClockGatesPerRegister().size() != numRegisters)
    return emitOpError("expected clockGatesPerRegister to be equally sized to "
                       "the number of registers.");
  // Names are optional as a whole, but an array that is present needs an entry for each register,
  // as names are looked up by register index.
  if (std::optional<ArrayAttr> names = getRegisterNames();
      names && names->size() != numRegisters)
    return emitOpError("expected registerNames to be equally sized to the "
                       "number of registers.");
  if (std::optional<ArrayAttr> names = getPassthroughNames();
      names && names->size() != numPassthroughs)
    return emitOpError("expected passthroughNames to be equally sized to the "
                       "number of passthroughs.");
  // Only the success of the count check matters here; the counts themselves are dropped. It is
  // what lets getClockGatesForReg slice the gates without checks of its own.
  if (!getClockGateCounts(getClockGatesPerRegister(), getClockGates().size()))
    return emitOpError("expected the entries of clockGatesPerRegister to be "
                       "non-negative and to add up to the number of clock "
                       "gates.");
  return success();
}

//===----------------------------------------------------------------------===//
// SourceOp
//===----------------------------------------------------------------------===//

LogicalResult SourceOp::refineReturnTypes(
    MLIRContext *context, std::optional<Location> location, ValueRange operands,
    DictionaryAttr attributes, OpaqueProperties properties, RegionRange regions,
    llvm::SmallVectorImpl<Type> &returnTypes) {
  // The inferred type is the single operand's; the verifier asks about the
  // result type, which its generated check has already found equal to it.
  // That case is settled without building the inferred list.
  if (operands.size() == 1 && returnTypes.size() == 1 &&
      returnTypes.front() == operands.front().getType())
    return success();
  // Other cases, such as a differing type, go to the interface's default, which infers the types
  // and compares them with the given ones.
  return InferTypeOpInterface::Trait<SourceOp>::refineReturnTypes(
      context, location, operands, attributes, properties, regions,
      returnTypes);
}

//===----------------------------------------------------------------------===//
// Textual form
//===----------------------------------------------------------------------===//

/// Parses `["name" =] %value : type`. An absent name is the empty string.
static ParseResult
parseOptNamedTypedAssignment(OpAsmParser &parser,
                             OpAsmParser::UnresolvedOperand &operand,
                             Type &type, StringAttr &name) {
  std::string nameText;
  if (succeeded(parser.parseOptionalString(&nameText))) {
    // An explicit empty name is refused because the empty string already stands for an absent one.
    if (nameText.empty())
      return parser.emitError(parser.getCurrentLocation(),
                              "name cannot be empty");
    if (failed(parser.parseEqual()))
      return parser.emitError(parser.getCurrentLocation(),
                              "expected '=' after name");
  }
  // Without a name this is an empty attribute and not a null one, so callers can store it in their
  // arrays and keep one entry per value.
  name = parser.getBuilder().getStringAttr(nameText);
  return failure(parser.parseOperand(operand) || parser.parseColonType(type));
}

/// Parses an optional `regs(...)` group; each register may be followed by
/// `gated by [gates]`.
static ParseResult parseStageRegisters(
    OpAsmParser &parser,
    llvm::SmallVector<OpAsmParser::UnresolvedOperand, 4> &registers,
    llvm::SmallVector<Type, 1> &registerTypes,
    llvm::SmallVector<OpAsmParser::UnresolvedOperand, 4> &clockGates,
    ArrayAttr &clockGatesPerRegister, ArrayAttr &registerNames) {
  Builder &builder = parser.getBuilder();
  if (failed(parser.parseOptionalKeyword("regs"))) {
    // The counts are set even without a group, since the verifier compares their size with the
    // number of registers, here 0. The names may stay unset.
    clockGatesPerRegister = builder.getI64ArrayAttr({});
    return success();
  }

  llvm::SmallVector<int64_t> counts;
  llvm::SmallVector<Attribute> names;
  auto parseRegister = [&]() -> ParseResult {
    OpAsmParser::UnresolvedOperand value;
    Type type;
    StringAttr name;
    if (parseOptNamedTypedAssignment(parser, value, type, name))
      return failure();
    llvm::SmallVector<OpAsmParser::UnresolvedOperand, 4> gates;
    // The keyword `gated` is optional, but once it is read, `by` and a bracketed list must follow.
    // An empty list is accepted and counts as 0 gates.
    if (succeeded(parser.parseOptionalKeyword("gated")) &&
        (parser.parseKeyword("by") ||
         parser.parseOperandList(gates, OpAsmParser::Delimiter::Square)))
      return failure();
    registers.push_back(value);
    registerTypes.push_back(type);
    names.push_back(name);
    // Gates are collected flat, in register order, with a count for each register, ungated ones
    // included: two gates on the first of two registers give the counts 2 and 0.
    // getClockGatesForReg depends on this order.
    clockGates.append(gates.begin(), gates.end());
    counts.push_back(gates.size());
    return success();
  };
  if (parser.parseCommaSeparatedList(OpAsmParser::Delimiter::Paren,
                                     parseRegister))
    return failure();

  clockGatesPerRegister = builder.getI64ArrayAttr(counts);
  // One register is enough to set the array, even if none is named; it then holds empty strings,
  // which printOptName skips. An empty `regs()` leaves it unset.
  if (!names.empty())
    registerNames = builder.getArrayAttr(names);
  return success();
}

/// Parses an optional `pass(...)` group.
static ParseResult parsePassthroughs(
    OpAsmParser &parser,
    llvm::SmallVector<OpAsmParser::UnresolvedOperand, 4> &passthroughs,
    llvm::SmallVector<Type, 1> &passthroughTypes, ArrayAttr &passthroughNames) {
  if (failed(parser.parseOptionalKeyword("pass")))
    return success();

  llvm::SmallVector<Attribute> names;
  auto parsePassthrough = [&]() -> ParseResult {
    OpAsmParser::UnresolvedOperand value;
    Type type;
    StringAttr name;
    if (parseOptNamedTypedAssignment(parser, value, type, name))
      return failure();
    passthroughs.push_back(value);
    passthroughTypes.push_back(type);
    names.push_back(name);
    return success();
  };
  if (parser.parseCommaSeparatedList(OpAsmParser::Delimiter::Paren,
                                     parsePassthrough))
    return failure();

  // As with registers, unnamed values have empty entries, and the array stays unset when the group
  // is missing or empty.
  if (!names.empty())
    passthroughNames = parser.getBuilder().getArrayAttr(names);
  return success();
}

/// Prints `"name" = ` when entry `index` of `names` is a non-empty string.
static void printOptName(OpAsmPrinter &printer, ArrayAttr names, size_t index) {
  // A missing or short array, or an entry that is no string, prints as no name, so printing
  // doesn't depend on the size checks in verify().
  if (!names || index >= names.size())
    return;
  auto name = dyn_cast_or_null<StringAttr>(names[index]);
  if (!name || name.getValue().empty())
    return;
  // Printed as an attribute, the name comes out quoted and escaped, in the form
  // parseOptionalString reads back.
  printer.printAttribute(name);
  printer << " = ";
}

/// Returns entry `index` of the clock-gate counts, or 0 when there is none.
static int64_t getClockGateCount(ArrayAttr clockGatesPerRegister,
                                 size_t index) {
  if (!clockGatesPerRegister || index >= clockGatesPerRegister.size())
    return 0;
  auto count = dyn_cast_or_null<IntegerAttr>(clockGatesPerRegister[index]);
  // Sign extension keeps a negative count negative, so that the caller's test for `count <= 0`
  // catches it.
  return count ? count.getValue().getSExtValue() : 0;
}

static void printStageRegisters(OpAsmPrinter &printer, Operation *,
                                ValueRange registers, TypeRange registerTypes,
                                ValueRange clockGates,
                                ArrayAttr clockGatesPerRegister,
                                ArrayAttr registerNames) {
  // Without registers the whole group is left out, which the parser reads back as zero registers.
  if (registers.empty())
    return;
  printer << "regs(";
  size_t offset = 0;
  for (size_t index = 0, e = registers.size(); index < e; ++index) {
    if (index)
      printer << ", ";
    printOptName(printer, registerNames, index);
    printer << registers[index] << " : " << registerTypes[index];
    int64_t count = getClockGateCount(clockGatesPerRegister, index);
    // A count that is not positive or runs past the gates prints no list, and `offset` stays put.
    // With counts 2, 0, 1 and 3 gates, the lists start at offsets 0 and 2, and the middle register
    // has none.
    if (count <= 0 || offset + count > clockGates.size())
      continue;
    printer << " gated by [";
    llvm::interleaveComma(clockGates.slice(offset, count), printer);
    printer << ']';
    offset += count;
  }
  printer << ')';
}

static void printPassthroughs(OpAsmPrinter &printer, Operation *,
                              ValueRange passthroughs,
                              TypeRange passthroughTypes,
                              ArrayAttr passthroughNames) {
  // An empty group is left out here too, matching the optional `pass` keyword in the parser.
  if (passthroughs.empty())
    return;
  printer << "pass(";
  for (size_t index = 0, e = passthroughs.size(); index < e; ++index) {
    if (index)
      printer << ", ";
    printOptName(printer, passthroughNames, index);
    printer << passthroughs[index] << " : " << passthroughTypes[index];
  }
  printer << ')';
}

#define GET_OP_CLASSES
#include "pipeline/StageOps.cpp.inc"

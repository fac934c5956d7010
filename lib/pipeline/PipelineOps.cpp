//===- PipelineOps.cpp - Pipeline containers and their return -------------===//
//
// The builder, textual form and value names shared by `pipeline.unscheduled`
// and `pipeline.scheduled`, and the verifier of `pipeline.return`.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"
#include "SegmentSizeConversion.h"
#include "parsing_util/InitializerList.h"
#include "pipeline/PipelineQueries.h"

#include "mlir/IR/DialectImplementation.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/ConvertUTF.h"
#include "llvm/Support/FormatVariadic.h"

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

//===----------------------------------------------------------------------===//
// Builder
//===----------------------------------------------------------------------===//

void quarn::pipeline::buildPipelineLikeOp(
    OpBuilder &builder, OperationState &state, TypeRange outputs,
    ValueRange inputs, ArrayAttr inputNames, ArrayAttr outputNames, Value clock,
    Value go, Value reset, Value stall, StringAttr name,
    ArrayAttr stallability) {
  state.addOperands(inputs);
  if (stall)
    state.addOperands(stall);
  state.addOperands(clock);
  if (reset)
    state.addOperands(reset);
  state.addOperands(go);

  if (name)
    state.addAttribute("name", name);
  state.addAttribute(
      "operandSegmentSizes",
      builder.getDenseI32ArrayAttr({static_cast<int32_t>(inputs.size()),
                                    stall ? 1 : 0, 1, reset ? 1 : 0, 1}));
  state.addAttribute("inputNames", inputNames);
  state.addAttribute("outputNames", outputNames);

  Region *body = state.addRegion();
  state.addTypes(outputs);
  state.addTypes(builder.getI1Type());

  Block &entry = body->emplaceBlock();
  for (Value input : inputs)
    entry.addArgument(input.getType(), state.location);
  entry.addArgument(builder.getI1Type(), state.location);

  // On `pipeline.unscheduled`, which has no such property, this becomes a
  // discardable attribute.
  if (stallability)
    state.addAttribute("stallability", stallability);
}

//===----------------------------------------------------------------------===//
// Textual form
//===----------------------------------------------------------------------===//

/// The inherent attributes that the textual form carries outside the
/// attribute dictionary.
static constexpr llvm::StringLiteral kElidedPipelineAttrs[] = {
    "name", "operandSegmentSizes", "outputNames", "inputNames"};

/// Parses `( [name : type (, name : type)*] )`. A name is a bare keyword, or
/// a string literal for names that are not valid keywords.
static ParseResult parseOutputList(OpAsmParser &parser,
                                   llvm::SmallVector<Type, 6> &types,
                                   ArrayAttr &names) {
  llvm::SmallVector<Attribute, 6> nameAttrs;
  auto parseOutput = [&]() -> ParseResult {
    std::string name;
    if (failed(parser.parseOptionalString(&name))) {
      StringRef keyword;
      if (parser.parseKeyword(&keyword))
        return failure();
      name = keyword.str();
    }
    Type type;
    if (parser.parseColonType(type))
      return failure();
    nameAttrs.push_back(parser.getBuilder().getStringAttr(name));
    types.push_back(type);
    return success();
  };
  if (parser.parseCommaSeparatedList(OpAsmParser::Delimiter::Paren,
                                     parseOutput))
    return failure();
  names = parser.getBuilder().getArrayAttr(nameAttrs);
  return success();
}

/// Prints `(name : type, ...)`, zipping types and names up to the shorter.
static void printOutputList(OpAsmPrinter &printer, TypeRange types,
                            ArrayAttr names) {
  printer << '(';
  size_t count = names ? std::min<size_t>(types.size(), names.size()) : 0;
  for (size_t i = 0; i < count; ++i) {
    if (i)
      printer << ", ";
    auto name = dyn_cast<StringAttr>(names[i]);
    printer.printKeywordOrString(name ? name.getValue() : StringRef());
    printer << " : " << types[i];
  }
  printer << ')';
}

/// Prints `keyword(operand)`.
static void printKeywordOperand(OpAsmPrinter &printer, StringRef keyword,
                                Value operand) {
  printer << keyword << '(' << operand << ')';
}

/// Parses `keyword ( operand )`.
static ParseResult
parseKeywordOperand(OpAsmParser &parser, StringRef keyword,
                    OpAsmParser::UnresolvedOperand &operand) {
  return failure(parser.parseKeyword(keyword) || parser.parseLParen() ||
                 parser.parseOperand(operand) || parser.parseRParen());
}

/// Parses an optional `keyword ( operand )`; `present` tells whether it was
/// there.
static ParseResult
parseOptionalKeywordOperand(OpAsmParser &parser, StringRef keyword,
                            OpAsmParser::UnresolvedOperand &operand,
                            bool &present) {
  present = succeeded(parser.parseOptionalKeyword(keyword));
  if (!present)
    return success();
  return failure(parser.parseLParen() || parser.parseOperand(operand) ||
                 parser.parseRParen());
}

/// Returns true when the textual form itself gives the attribute `key`: it
/// always gives `inputNames`, `outputNames` and the segment sizes (under
/// either spelling), and `name` when the text holds one.
static bool isGivenByTextualForm(StringRef key, bool hasName) {
  if (key == "name")
    return hasName;
  return llvm::is_contained(kElidedPipelineAttrs, key) ||
         key == "operand_segment_sizes";
}

/// Checks the entries of the attribute dictionary, in their written order.
/// None may be one that the textual form gives. An entry for a property must
/// have the property's attribute kind, or it could not be stored; the
/// property's constraint is left to the verifier.
template <typename OpTy>
static ParseResult checkPipelineAttrDict(OpAsmParser &parser, SMLoc loc,
                                         OperationState &result,
                                         size_t firstDictAttr, bool hasName) {
  auto emitError = [&]() { return parser.emitError(loc); };
  for (NamedAttribute attr :
       llvm::drop_begin(result.attributes.getAttrs(), firstDictAttr)) {
    StringRef name = attr.getName().getValue();
    if (isGivenByTextualForm(name, hasName))
      return emitError()
             << "'" << name
             << "' is given by the textual form and must not appear in the "
                "attribute dictionary";
    typename OpTy::Properties properties;
    if (failed(OpTy::setPropertiesFromAttr(
            properties, DictionaryAttr::get(parser.getContext(), attr),
            emitError)))
      return failure();
  }
  return success();
}

/// Parses the textual form shared by both pipeline operations.
template <typename OpTy>
static ParseResult parsePipelineOp(OpAsmParser &parser,
                                   OperationState &result) {
  Builder &builder = parser.getBuilder();
  Type i1 = builder.getI1Type();

  std::string name;
  bool hasName = succeeded(parser.parseOptionalString(&name));

  llvm::SmallVector<OpAsmParser::Argument, 1> inputArguments;
  llvm::SmallVector<OpAsmParser::UnresolvedOperand, 1> inputOperands;
  llvm::SmallVector<Type, 6> inputTypes;
  ArrayAttr inputNames;
  if (parsing_util::parseInitializerList(parser, inputArguments, inputOperands,
                                         inputTypes, inputNames))
    return failure();

  OpAsmParser::UnresolvedOperand stall, clock, reset, go;
  bool hasStall, hasReset;
  if (parseOptionalKeywordOperand(parser, "stall", stall, hasStall) ||
      parseKeywordOperand(parser, "clock", clock) ||
      parseOptionalKeywordOperand(parser, "reset", reset, hasReset) ||
      parseKeywordOperand(parser, "go", go))
    return failure();

  OpAsmParser::Argument entryEnable;
  if (parser.parseKeyword("entryEn") || parser.parseLParen() ||
      parser.parseArgument(entryEnable, /*allowType=*/false,
                           /*allowAttrs=*/false) ||
      parser.parseRParen())
    return failure();
  entryEnable.type = i1;

  SMLoc dictLoc = parser.getCurrentLocation();
  size_t firstDictAttr = result.attributes.getAttrs().size();
  if (parser.parseOptionalAttrDict(result.attributes) ||
      checkPipelineAttrDict<OpTy>(parser, dictLoc, result, firstDictAttr,
                                  hasName))
    return failure();
  if (hasName)
    result.addAttribute("name", builder.getStringAttr(name));
  result.addAttribute("inputNames", inputNames);

  llvm::SmallVector<Type, 6> outputTypes;
  ArrayAttr outputNames;
  if (parser.parseArrow() || parseOutputList(parser, outputTypes, outputNames))
    return failure();
  result.addTypes(outputTypes);
  result.addAttribute("outputNames", outputNames);
  result.addTypes(i1);

  if (parser.resolveOperands(inputOperands, inputTypes, parser.getNameLoc(),
                             result.operands) ||
      (hasStall && parser.resolveOperand(stall, i1, result.operands)) ||
      parser.resolveOperand(clock, seq::ClockType::get(builder.getContext()),
                            result.operands) ||
      (hasReset && parser.resolveOperand(reset, i1, result.operands)) ||
      parser.resolveOperand(go, i1, result.operands))
    return failure();

  llvm::SmallVector<OpAsmParser::Argument> entryArguments(
      inputArguments.begin(), inputArguments.end());
  entryArguments.push_back(entryEnable);
  Region *body = result.addRegion();
  if (parser.parseRegion(*body, entryArguments,
                         /*enableNameShadowing=*/false))
    return failure();

  result.addAttribute(
      "operandSegmentSizes",
      builder.getDenseI32ArrayAttr({static_cast<int32_t>(inputTypes.size()),
                                    hasStall ? 1 : 0, 1, hasReset ? 1 : 0, 1}));
  return success();
}

/// Prints `name` as a string literal. The text is written as stored; only
/// what a string literal cannot hold as it is gets escaped: the quote, the
/// backslash, control characters, and every byte above ASCII when the name is
/// not valid UTF-8. Every name therefore reads back as the same string.
static void printNameLiteral(llvm::raw_ostream &os, llvm::StringRef name) {
  const auto *begin = reinterpret_cast<const llvm::UTF8 *>(name.begin());
  bool isUTF8 = llvm::isLegalUTF8String(
      &begin, reinterpret_cast<const llvm::UTF8 *>(name.end()));
  os << '"';
  for (unsigned char c : name) {
    if (c == '"' || c == '\\')
      os << '\\' << c;
    else if (c < 0x20 || c == 0x7f || (c >= 0x80 && !isUTF8))
      os << '\\' << llvm::hexdigit(c >> 4) << llvm::hexdigit(c & 0xF);
    else
      os << c;
  }
  os << '"';
}

/// Prints the textual form shared by both pipeline operations. `op` must be
/// one that the form expresses (hasCustomForm).
static void printPipelineOp(OpAsmPrinter &printer, PipelineOpInterface op) {
  if (StringAttr name = op.getNameAttr()) {
    printer << ' ';
    printNameLiteral(printer.getStream(), name.getValue());
  }

  Block &entry = op.getBody().front();
  parsing_util::printInitializerList(
      printer, op.getInputs(),
      entry.getArguments().take_front(op.getInputs().size()));
  printer << ' ';

  if (Value stall = op.getStall()) {
    printKeywordOperand(printer, "stall", stall);
    printer << ' ';
  }
  printKeywordOperand(printer, "clock", op.getClock());
  printer << ' ';
  if (Value reset = op.getReset()) {
    printKeywordOperand(printer, "reset", reset);
    printer << ' ';
  }
  printKeywordOperand(printer, "go", op.getGo());
  printer << ' ';

  printer << "entryEn(";
  printer.printRegionArgument(entry.getArguments().back(), {},
                              /*omitType=*/true);
  printer << ") ";

  llvm::SmallVector<StringRef, 4> elided(std::begin(kElidedPipelineAttrs),
                                         std::end(kElidedPipelineAttrs));
  printer.printOptionalAttrDict(op->getAttrs(), elided);
  printer << " -> ";
  printOutputList(printer, op.getOutputs().getTypes(), op.getOutputNames());
  printer << ' ';
  printer.printRegion(op.getBody(), /*printEntryBlockArgs=*/false,
                      /*printBlockTerminators=*/true,
                      /*printEmptyBlock=*/false);
}

//===----------------------------------------------------------------------===//
// Choice of the printed form
//===----------------------------------------------------------------------===//
//
// The custom form writes a pipeline through what its parser reads back: the
// keyword operands, the entry block as one argument per input and the entry
// enable, the names as the initializer list's argument names and the output
// list, and the rest of the attributes in the dictionary. A pipeline outside
// that shape (which the verifier may accept, as it does not tie the names or
// the entry block to the inputs) prints in the generic form instead, so that
// every printed pipeline parses back as the same operation. The keyword
// operands, the results and their types need no check: in a pipeline that
// verifies they are those that the parser makes.

/// Returns true when `attr` is a string without a type, as the parser makes
/// names.
static bool isPlainString(Attribute attr) {
  auto string = dyn_cast_or_null<StringAttr>(attr);
  return string && isa<NoneType>(string.getType());
}

/// Returns true when `names` holds `count` plain strings.
static bool hasPlainNames(ArrayAttr names, size_t count) {
  return names && names.size() == count && llvm::all_of(names, isPlainString);
}

/// Returns true when the body's entry block has the arguments that the parser
/// makes: one per input, of the input's type, then the `i1` entry enable.
static bool hasTextualEntryBlock(PipelineOpInterface op) {
  Region &body = op.getBody();
  if (body.empty())
    return false;
  TypeRange argTypes = body.front().getArgumentTypes();
  return argTypes.size() == op.getInputs().size() + 1 &&
         llvm::equal(argTypes.drop_back(), op.getInputs().getTypes()) &&
         argTypes.back().isSignlessInteger(1);
}

/// Returns true when every input argument prints under a value name that the
/// initializer list reads back as the input's name. MLIR's printer makes
/// value names valid and unique in their scope, so an input name such as
/// `a b`, one given twice, or one that a value outside the pipeline already
/// holds would read back changed.
static bool keepsInputNames(OpAsmPrinter &printer, PipelineOpInterface op) {
  for (auto [argument, name] :
       llvm::zip(op.getBody().front().getArguments(),
                 op.getInputNames().getAsValueRange<StringAttr>())) {
    std::string ssaName;
    llvm::raw_string_ostream os(ssaName);
    printer.printOperand(argument, os);
    if (parsing_util::getEntryName(ssaName) != name)
      return false;
  }
  return true;
}

/// Returns true when no discardable attribute has the name of an inherent
/// one: the attribute dictionary of the textual form sets the inherent one.
static bool hasOnlyOwnDiscardableNames(Operation *op) {
  return llvm::none_of(op->getDiscardableAttrs(), [&](NamedAttribute attr) {
    return op->getInherentAttr(attr.getName()).has_value();
  });
}

/// Returns true when the custom form expresses `op` exactly. The input-name
/// check relies on the entry-block and name-array checks before it.
static bool hasCustomForm(OpAsmPrinter &printer, PipelineOpInterface op) {
  StringAttr name = op.getNameAttr();
  return (!name || isPlainString(name)) && hasTextualEntryBlock(op) &&
         hasPlainNames(op.getInputNames(), op.getInputs().size()) &&
         hasPlainNames(op.getOutputNames(), op.getOutputs().size()) &&
         keepsInputNames(printer, op) && hasOnlyOwnDiscardableNames(op);
}

/// Prints `op` in the custom form, after the operation name that
/// `printOpName` writes, where that form expresses it exactly; otherwise in
/// the generic form.
static void printCustomOrGeneric(OpAsmPrinter &printer, PipelineOpInterface op,
                                 llvm::function_ref<void()> printOpName) {
  if (!hasCustomForm(printer, op))
    return printer.printGenericOp(op);
  printOpName();
  printPipelineOp(printer, op);
}

ParseResult UnscheduledPipelineOp::parse(OpAsmParser &parser,
                                         OperationState &result) {
  return parsePipelineOp<UnscheduledPipelineOp>(parser, result);
}

void UnscheduledPipelineOp::print(OpAsmPrinter &printer) {
  printPipelineOp(printer, *this);
}

OperationName::PrintAssemblyFn UnscheduledPipelineOp::getPrintAssemblyFn() {
  return [](Operation *op, OpAsmPrinter &printer, StringRef defaultDialect) {
    printCustomOrGeneric(printer, cast<UnscheduledPipelineOp>(op),
                         [&] { printOpName(op, printer, defaultDialect); });
  };
}

ParseResult ScheduledPipelineOp::parse(OpAsmParser &parser,
                                       OperationState &result) {
  return parsePipelineOp<ScheduledPipelineOp>(parser, result);
}

void ScheduledPipelineOp::print(OpAsmPrinter &printer) {
  printPipelineOp(printer, *this);
}

OperationName::PrintAssemblyFn ScheduledPipelineOp::getPrintAssemblyFn() {
  return [](Operation *op, OpAsmPrinter &printer, StringRef defaultDialect) {
    printCustomOrGeneric(printer, cast<ScheduledPipelineOp>(op),
                         [&] { printOpName(op, printer, defaultDialect); });
  };
}

//===----------------------------------------------------------------------===//
// Value names
//===----------------------------------------------------------------------===//

static void getPipelineAsmResultNames(PipelineOpInterface op,
                                      OpAsmSetValueNameFn setNameFn) {
  unsigned numResults = op->getNumResults();
  if (numResults == 0)
    return;
  for (unsigned i = 0, e = numResults - 1; i < e; ++i) {
    StringAttr name = getNameAt(op.getStoredOutputNames(), i);
    if (!name)
      break;
    setNameFn(op->getResult(i), name.getValue());
  }
  setNameFn(op->getResult(numResults - 1), "done");
}

/// Names the register and passthrough arguments of a stage fed by `pred`.
/// The stage enable, the last argument, is never named here.
static void nameFedArguments(Block &block, Block *pred, unsigned position,
                             OpAsmSetValueNameFn setNameFn) {
  auto stage = pred->empty() ? StageOp() : dyn_cast<StageOp>(pred->back());
  if (!stage || !stage.hasValidSegmentSizes())
    return;
  size_t numNamed = block.getNumArguments() - 1;
  auto nameGroup = [&](size_t first, size_t count, ArrayAttr names,
                       TransferKind kind) {
    for (size_t i = 0; i < count && first + i < numNamed; ++i)
      setNameFn(block.getArgument(first + i),
                getTransferName(names, kind, i, position));
  };
  size_t numRegisters = stage.getRegisters().size();
  nameGroup(0, numRegisters, stage.getProperties().registerNames,
            TransferKind::Register);
  nameGroup(numRegisters, stage.getPassthroughs().size(),
            stage.getProperties().passthroughNames, TransferKind::Passthrough);
}

/// Names the entry block's input arguments from `inputNames`.
static void nameInputArguments(PipelineOpInterface op, Block &entry,
                               OpAsmSetValueNameFn setNameFn) {
  int32_t numInputs = op.getStoredNumInputs();
  if (numInputs <= 0)
    return;
  size_t count = std::min(static_cast<size_t>(entry.getNumArguments() - 1),
                          static_cast<size_t>(numInputs));
  for (size_t i = 0; i < count; ++i)
    if (StringAttr name = getNameAt(op.getStoredInputNames(), i))
      setNameFn(entry.getArgument(i), name.getValue());
}

static void getPipelineAsmBlockArgumentNames(PipelineOpInterface op,
                                             OpAsmSetValueNameFn setNameFn) {
  unsigned position = 0;
  for (Block &block : op.getBody()) {
    if (block.getNumArguments() != 0) {
      if (Block *pred = block.getSinglePredecessor())
        nameFedArguments(block, pred, position, setNameFn);
      else if (block.isEntryBlock())
        nameInputArguments(op, block, setNameFn);
      setNameFn(block.getArguments().back(),
                "s" + std::to_string(position) + "_enable");
    }
    ++position;
  }
}

void UnscheduledPipelineOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  getPipelineAsmResultNames(*this, setNameFn);
}

void UnscheduledPipelineOp::getAsmBlockArgumentNames(
    Region &, OpAsmSetValueNameFn setNameFn) {
  getPipelineAsmBlockArgumentNames(*this, setNameFn);
}

void ScheduledPipelineOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  getPipelineAsmResultNames(*this, setNameFn);
}

void ScheduledPipelineOp::getAsmBlockArgumentNames(
    Region &, OpAsmSetValueNameFn setNameFn) {
  getPipelineAsmBlockArgumentNames(*this, setNameFn);
}

//===----------------------------------------------------------------------===//
// Required operands
//===----------------------------------------------------------------------===//

/// Checks that the clock and go groups hold one operand each. The generated
/// checks do not count these required groups, and the accessors, the queries
/// and the keyword operands of the textual form rely on them. Runs after every
/// other check of the pipeline and its body.
static LogicalResult verifyPipelineSignature(PipelineOpInterface op) {
  if (!op.hasClockAndGo())
    return op.emitOpError("expected one clock operand and one go operand.");
  return success();
}

LogicalResult UnscheduledPipelineOp::verifyRegions() {
  return verifyPipelineSignature(*this);
}

LogicalResult ScheduledPipelineOp::verifyRegions() {
  return verifyPipelineSignature(*this);
}

//===----------------------------------------------------------------------===//
// Region kinds
//===----------------------------------------------------------------------===//

RegionKind ScheduledPipelineOp::getRegionKind(unsigned) {
  return RegionKind::SSACFG;
}

//===----------------------------------------------------------------------===//
// ReturnOp
//===----------------------------------------------------------------------===//

void ReturnOp::build(OpBuilder &, OperationState &) {}

LogicalResult ReturnOp::verify() {
  Operation *parent = (*this)->getParentOp();
  // The done signal, the pipeline's last result, has no return value.
  ResultRange expected = parent->getResults().drop_back(
      std::min<unsigned>(1, parent->getNumResults()));
  if (getNumOperands() != expected.size())
    return emitOpError("expected ") << expected.size() << " return values, got "
                                    << getNumOperands() << ".";
  for (auto [operand, result] : llvm::zip(getInputs(), expected))
    if (operand.getType() != result.getType())
      return emitOpError("expected return value of type ")
             << result.getType() << ", got " << operand.getType() << ".";
  return success();
}

#include "pipeline/PipelineOpInterface.cpp.inc"

#define GET_OP_CLASSES
#include "pipeline/PipelineContainerOps.cpp.inc"

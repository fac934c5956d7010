//===- TimingModel.cpp - Delays and latencies of operations ---------------===//
//
// The built-in delay table of the `arith` integer operations and the
// operator library that overrides it. The library is JSON, parsed with
// LLVM's parser; a small scanner over the same text records where each value
// starts, so that a value that does not follow the format is reported at its
// line and column.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Scheduling.h"

#include "mlir/Analysis/TopologicalSortUtils.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/Support/MemoryBuffer.h"

#include <cmath>

using namespace mlir;
using namespace quarn::pipeline;

Picoseconds quarn::pipeline::toPicoseconds(double nanoseconds) {
  return std::llround(nanoseconds * 1000.0);
}

std::string quarn::pipeline::formatNanoseconds(Picoseconds delay) {
  std::string text = llvm::formatv("{0:F3}", delay / 1000.0).str();
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.')
    text.pop_back();
  return text;
}

unsigned quarn::pipeline::getOperationWidth(Operation *op) {
  unsigned width = 0;
  for (Type type :
       llvm::concat<const Type>(op->getOperandTypes(), op->getResultTypes()))
    if (auto integer = dyn_cast<IntegerType>(type))
      width = std::max(width, integer.getWidth());
  return width;
}

unsigned quarn::pipeline::getRegisterWidth(Type type) {
  return type.isIntOrFloat() ? type.getIntOrFloatBitWidth() : 1;
}

//===----------------------------------------------------------------------===//
// Built-in table
//===----------------------------------------------------------------------===//

namespace {
/// A delay of `base + perLevel * ceil(log2(width)) + perBit * width`
/// picoseconds: logarithmic for adders, comparators and shifters, linear for
/// dividers, constant for bitwise logic and wiring.
struct DelayFormula {
  Picoseconds base, perLevel, perBit;

  Picoseconds at(unsigned width) const {
    return base + perLevel * llvm::Log2_32_Ceil(std::max(width, 1u)) +
           perBit * width;
  }
};
} // namespace

/// The formula of each delay family of `pipeline/ArithOperations.def`.
static std::optional<DelayFormula> getFamilyFormula(llvm::StringRef family) {
  using Formula = std::optional<DelayFormula>;
  return llvm::StringSwitch<Formula>(family)
      .Case("Adder", DelayFormula{200, 150, 0})
      .Case("Multiplier", DelayFormula{400, 550, 0})
      .Case("Divider", DelayFormula{500, 0, 250})
      .Case("Logic", DelayFormula{100, 0, 0})
      .Case("Shifter", DelayFormula{100, 120, 0})
      .Case("Mux", DelayFormula{150, 0, 0})
      .Case("MinMax", DelayFormula{350, 150, 0})
      .Case("Wire", DelayFormula{0, 0, 0})
      .Default(std::nullopt);
}

static std::optional<DelayFormula> lookupDefaultFormula(StringRef name) {
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  if (name == arith::CLASS::getOperationName())                                \
    return getFamilyFormula(#DELAY);
#include "pipeline/ArithOperations.def"
  return std::nullopt;
}

std::optional<OperatorTiming> TimingModel::getDefaultTiming(StringRef name,
                                                            unsigned width) {
  if (std::optional<DelayFormula> formula = lookupDefaultFormula(name))
    return OperatorTiming{formula->at(width), 0};
  return std::nullopt;
}

/// The built-in table covers operations on signless integers only.
static bool hasOnlyIntegerTypes(Operation *op) {
  auto isInteger = [](Type type) { return type.isSignlessInteger(); };
  return llvm::all_of(op->getOperandTypes(), isInteger) &&
         llvm::all_of(op->getResultTypes(), isInteger);
}

std::optional<OperatorTiming> TimingModel::getOwnTiming(Operation *op) const {
  if (op->hasTrait<OpTrait::ConstantLike>())
    return OperatorTiming{};
  unsigned width = getOperationWidth(op);
  auto it = library.find(op->getName().getStringRef());
  if (it != library.end())
    for (const LibraryEntry &entry : it->second)
      if (!entry.maxWidth || width <= *entry.maxWidth)
        return entry.timing;
  if (!hasOnlyIntegerTypes(op))
    return std::nullopt;
  return getDefaultTiming(op->getName().getStringRef(), width);
}

/// Returns the longest combinational path through the body of `latency`,
/// from the values it takes in to the values it returns.
static std::optional<Picoseconds> getBodyDelay(LatencyOp latency,
                                               const TimingModel &model) {
  Block &body = latency.getBody().front();
  llvm::SmallVector<Operation *> ops;
  for (Operation &op : body.without_terminator())
    ops.push_back(&op);
  if (!computeTopologicalSorting(ops))
    return std::nullopt;
  llvm::DenseMap<Value, Picoseconds> arrival;
  auto arrivalOf = [&](Value value) { return arrival.lookup(value); };
  for (Operation *op : ops) {
    std::optional<OperatorTiming> timing = model.getTiming(op);
    if (!timing)
      return std::nullopt;
    Picoseconds start = 0;
    for (Value operand : op->getOperands())
      start = std::max(start, arrivalOf(operand));
    for (Value result : op->getResults())
      arrival[result] = start + timing->delay;
  }
  Picoseconds delay = 0;
  for (Value value : body.getTerminator()->getOperands())
    delay = std::max(delay, arrivalOf(value));
  return delay;
}

std::optional<OperatorTiming> TimingModel::getTiming(Operation *op) const {
  auto latency = dyn_cast<LatencyOp>(op);
  if (!latency)
    return getOwnTiming(op);
  if (latency.getBody().empty())
    return std::nullopt;
  std::optional<Picoseconds> delay = getBodyDelay(latency, *this);
  if (!delay)
    return std::nullopt;
  return OperatorTiming{*delay, latency.getLatency()};
}

//===----------------------------------------------------------------------===//
// Operator library
//===----------------------------------------------------------------------===//

/// Returns the JSON pointer of member `key` of the value at `parent`, with
/// "~" and "/" escaped as "~0" and "~1".
static std::string pointerTo(StringRef parent, StringRef key) {
  std::string pointer = parent.str() + "/";
  for (char c : key)
    pointer += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return pointer;
}

namespace {
/// Where each value of a JSON text starts, by its JSON pointer ("" for the
/// root, "/operations/arith.muli/0/delay" for a nested one; "~" and "/" in
/// keys are escaped as "~0" and "~1"). The text must be valid JSON.
class JSONPositions {
public:
  explicit JSONPositions(StringRef text) : text(text) {
    std::string root;
    scanValue(root);
  }

  /// Returns the 1-based line and column of the value at `pointer`, or of
  /// the start of the text when it is unknown.
  std::pair<unsigned, unsigned> lookup(StringRef pointer) const {
    auto it = positions.find(pointer);
    size_t offset = it == positions.end() ? 0 : it->second;
    StringRef before = text.take_front(offset);
    size_t lineStart = before.rfind('\n');
    unsigned column =
        lineStart == StringRef::npos ? offset + 1 : offset - lineStart;
    return {static_cast<unsigned>(before.count('\n')) + 1, column};
  }

private:
  void skipSpace() {
    while (pos < text.size() && llvm::isSpace(text[pos]))
      ++pos;
  }

  /// Skips a string literal and returns its raw contents; escapes other than
  /// `\"` and `\\` are kept as written, which is enough for keys.
  std::string scanString() {
    std::string contents;
    for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
      if (text[pos] == '\\' && pos + 1 < text.size()) {
        char next = text[++pos];
        if (next != '"' && next != '\\')
          contents += '\\';
        contents += next;
        continue;
      }
      contents += text[pos];
    }
    ++pos;
    return contents;
  }

  void scanValue(std::string &pointer) {
    skipSpace();
    if (pos >= text.size())
      return;
    positions.try_emplace(pointer, pos);
    char c = text[pos];
    if (c == '"') {
      scanString();
    } else if (c == '{' || c == '[') {
      scanContainer(pointer, c == '{');
    } else {
      while (pos < text.size() && !llvm::isSpace(text[pos]) &&
             !StringRef(",]}").contains(text[pos]))
        ++pos;
    }
  }

  void scanContainer(std::string &pointer, bool isObject) {
    ++pos;
    size_t length = pointer.size();
    for (unsigned index = 0;; ++index) {
      skipSpace();
      if (pos >= text.size() || text[pos] == '}' || text[pos] == ']')
        break;
      if (isObject) {
        pointer = pointerTo(pointer, scanString());
        skipSpace();
        ++pos; // ':'
      } else {
        pointer += "/" + std::to_string(index);
      }
      scanValue(pointer);
      pointer.resize(length);
      skipSpace();
      if (pos < text.size() && text[pos] == ',')
        ++pos;
    }
    ++pos;
  }

  StringRef text;
  size_t pos = 0;
  llvm::StringMap<size_t> positions;
};

/// Reads the library format from a parsed JSON document; the first problem
/// is reported at the line and column of the offending value.
class LibraryReader {
public:
  LibraryReader(MLIRContext *context, StringRef text, StringRef fileName)
      : context(context), positions(text), fileName(fileName) {}

  LogicalResult
  read(const llvm::json::Value &document,
       llvm::StringMap<llvm::SmallVector<TimingModel::LibraryEntry, 1>>
           &library);

private:
  InFlightDiagnostic error(StringRef pointer) {
    auto [line, column] = positions.lookup(pointer);
    return emitError(FileLineColLoc::get(context, fileName, line, column))
           << "malformed operator library: ";
  }

  LogicalResult readEntry(const llvm::json::Value &value,
                          const std::string &pointer,
                          TimingModel::LibraryEntry &entry);

  MLIRContext *context;
  JSONPositions positions;
  StringRef fileName;
};
} // namespace

LogicalResult LibraryReader::readEntry(const llvm::json::Value &value,
                                       const std::string &pointer,
                                       TimingModel::LibraryEntry &entry) {
  const llvm::json::Object *object = value.getAsObject();
  if (!object)
    return error(pointer) << "an entry must be an object with \"delay\" and "
                             "optionally \"latency\" and \"maxWidth\"";
  for (const auto &[key, field] : *object) {
    std::string fieldPointer = pointerTo(pointer, key);
    if (key == "delay") {
      std::optional<double> delay = field.getAsNumber();
      if (!delay || !(*delay >= 0) || !std::isfinite(*delay))
        return error(fieldPointer)
               << "\"delay\" must be a non-negative number of nanoseconds";
      entry.timing.delay = toPicoseconds(*delay);
    } else if (key == "latency" || key == "maxWidth") {
      std::optional<int64_t> number = field.getAsInteger();
      int64_t least = key == "latency" ? 0 : 1;
      if (!number || *number < least || *number > INT32_MAX)
        return error(fieldPointer)
               << "\"" << key.str() << "\" must be an integer of at least "
               << least;
      if (key == "latency")
        entry.timing.latency = *number;
      else
        entry.maxWidth = *number;
    } else {
      return error(fieldPointer)
             << "unknown key \"" << key.str()
             << "\" (expected \"delay\", \"latency\" or \"maxWidth\")";
    }
  }
  if (!object->get("delay"))
    return error(pointer) << "the entry has no \"delay\"";
  return success();
}

LogicalResult LibraryReader::read(
    const llvm::json::Value &document,
    llvm::StringMap<llvm::SmallVector<TimingModel::LibraryEntry, 1>> &library) {
  const llvm::json::Object *root = document.getAsObject();
  if (!root)
    return error("") << "the library must be an object with an "
                        "\"operations\" object";
  for (const auto &[key, value] : *root)
    if (key != "operations")
      return error(pointerTo("", key))
             << "unknown key \"" << key.str() << "\" (expected \"operations\")";
  const llvm::json::Value *operationsValue = root->get("operations");
  const llvm::json::Object *operations =
      operationsValue ? operationsValue->getAsObject() : nullptr;
  if (!operations)
    return error(operationsValue ? "/operations" : "")
           << "\"operations\" must be an object mapping operation names to "
              "entries";
  for (const auto &[name, value] : *operations) {
    std::string pointer = pointerTo("/operations", name);
    auto &entries = library[name.str()];
    entries.clear();
    if (const llvm::json::Array *array = value.getAsArray()) {
      if (array->empty())
        return error(pointer)
               << "the entry list of '" << name.str() << "' is empty";
      for (auto [index, element] : llvm::enumerate(*array))
        if (failed(readEntry(element, pointer + "/" + std::to_string(index),
                             entries.emplace_back())))
          return failure();
    } else if (failed(readEntry(value, pointer, entries.emplace_back()))) {
      return failure();
    }
  }
  return success();
}

/// Returns the line and column of a JSON syntax error, parsed from LLVM's
/// message "[line:column, byte=offset]: message", and the message itself.
static std::tuple<unsigned, unsigned, std::string>
splitParseError(llvm::Error error) {
  std::string text = llvm::toString(std::move(error));
  unsigned line = 1, column = 1;
  StringRef rest(text);
  if (rest.consume_front("[")) {
    StringRef position = rest.take_until([](char c) { return c == ','; });
    auto [lineText, columnText] = position.split(':');
    lineText.getAsInteger(10, line);
    columnText.getAsInteger(10, column);
    rest = rest.drop_until([](char c) { return c == ']'; })
               .drop_front()
               .ltrim(": ");
  }
  return {line, column, rest.str()};
}

FailureOr<TimingModel> TimingModel::parseLibrary(MLIRContext *context,
                                                 StringRef text,
                                                 StringRef fileName) {
  llvm::Expected<llvm::json::Value> document = llvm::json::parse(text);
  if (!document) {
    auto [line, column, message] = splitParseError(document.takeError());
    return emitError(FileLineColLoc::get(context, fileName, line, column))
           << "malformed operator library: invalid JSON: " << message;
  }
  TimingModel model;
  if (failed(LibraryReader(context, text, fileName)
                 .read(*document, model.library)))
    return failure();
  return model;
}

FailureOr<TimingModel> TimingModel::loadLibrary(MLIRContext *context,
                                                StringRef path) {
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> buffer =
      llvm::MemoryBuffer::getFile(path);
  if (!buffer)
    return emitError(UnknownLoc::get(context))
           << "cannot read operator library '" << path
           << "': " << buffer.getError().message();
  return parseLibrary(context, (*buffer)->getBuffer(), path);
}

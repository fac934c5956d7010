//===- TimingModel.cpp - Delays and latencies of operations ---------------===//
//
// The built-in delay table of the `arith` integer operations and the
// operator library that overrides it. The library is JSON, parsed with
// LLVM's parser; a small scanner over the same text records where each value
// starts, so that a value that does not follow the format is reported at its
// line and column.
//
//===----------------------------------------------------------------------===//

#include "BitTiming.h"
#include "pipeline/HardwareLimits.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/Scheduling.h"
#include "pipeline/Support/QuotedText.h"

#include "mlir/Analysis/TopologicalSortUtils.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Diagnostics.h"
#include "pipeline/PipelineQueries.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/Support/MemoryBuffer.h"

#include "llvm/Support/FileSystem.h"

#include <cmath>
#include <limits>

using namespace mlir;
using namespace quarn::pipeline;

Picoseconds quarn::pipeline::toPicoseconds(double nanoseconds) {
  return std::llround(nanoseconds * 1000.0);
}

Picoseconds quarn::pipeline::addDelays(Picoseconds a, Picoseconds b) {
  Picoseconds sum;
  if (llvm::AddOverflow(a, b, sum))
    return std::numeric_limits<Picoseconds>::max();
  return sum;
}

LogicalResult quarn::pipeline::checkClockPeriod(double nanoseconds,
                                                Location loc,
                                                StringRef option) {
  // Compared before rounding, so that NaN and periods that would round to
  // zero picoseconds fail too.
  if (nanoseconds >= kMinClockPeriod / 1000.0 &&
      nanoseconds <= kMaxDelay / 1000.0)
    return success();
  std::string given;
  llvm::raw_string_ostream(given) << llvm::format("%g", nanoseconds);
  return emitError(loc) << option << " must be a number of nanoseconds from "
                        << formatNanoseconds(kMinClockPeriod) << " to "
                        << formatNanoseconds(kMaxDelay) << ", got " << given;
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
    width = std::max(width, getHardwareWidth(type));
  return width;
}

//===----------------------------------------------------------------------===//
// Built-in table
//===----------------------------------------------------------------------===//

/// The built-in table covers operations on signless integers only.
static bool hasOnlyIntegerTypes(Operation *op) {
  auto isInteger = [](Type type) { return type.isSignlessInteger(); };
  return llvm::all_of(op->getOperandTypes(), isInteger) &&
         llvm::all_of(op->getResultTypes(), isInteger);
}

const TimingModel::LibraryEntry *
TimingModel::findLibraryEntry(Operation *op, ConstantFolder &constants) const {
  auto it = library.find(op->getName().getStringRef());
  if (it == library.end())
    return nullptr;
  unsigned width = getOperationWidth(op);
  bool hasConstantOperand = llvm::any_of(op->getOperands(), [&](Value v) {
    return static_cast<bool>(constants.getConstant(v));
  });
  for (const LibraryEntry &entry : it->second)
    if ((!entry.maxWidth || width <= *entry.maxWidth) &&
        (!entry.constantOperand ||
         *entry.constantOperand == hasConstantOperand))
      return &entry;
  return nullptr;
}

std::optional<OperatorTiming>
TimingModel::getOwnTiming(Operation *op, ConstantFolder &constants) const {
  if (constants.isConstant(op))
    return OperatorTiming{};
  if (const LibraryEntry *entry = findLibraryEntry(op, constants))
    return entry->timing;
  if (!hasOnlyIntegerTypes(op))
    return std::nullopt;
  if (std::optional<Picoseconds> delay = getBuiltinDelay(op, constants))
    return OperatorTiming{*delay, 0};
  return std::nullopt;
}

/// Returns the longest combinational path through the body of `latency`,
/// from the values it takes in to the values it returns.
static std::optional<Picoseconds> getBodyDelay(LatencyOp latency,
                                               const TimingModel &model,
                                               ConstantFolder &constants) {
  Block &body = latency.getBody().front();
  llvm::SmallVector<Operation *> ops;
  for (Operation &op : body.without_terminator())
    ops.push_back(&op);
  if (!computeTopologicalSorting(ops))
    return std::nullopt;
  llvm::DenseMap<Value, Picoseconds> arrival;
  auto arrivalOf = [&](Value value) { return arrival.lookup(value); };
  for (Operation *op : ops) {
    std::optional<OperatorTiming> timing = model.getTiming(op, constants);
    if (!timing)
      return std::nullopt;
    Picoseconds start = 0;
    for (Value operand : op->getOperands())
      start = std::max(start, arrivalOf(operand));
    for (Value result : op->getResults())
      arrival[result] = addDelays(start, timing->delay);
  }
  Picoseconds delay = 0;
  for (Value value : body.getTerminator()->getOperands())
    delay = std::max(delay, arrivalOf(value));
  return delay;
}

std::optional<Picoseconds>
TimingModel::getLogicDelay(Operation *op, ConstantFolder &constants) const {
  std::optional<OperatorTiming> timing = getTiming(op, constants);
  if (!timing)
    return std::nullopt;
  if (timing->latency && !isa<LatencyOp>(op))
    if (std::optional<Picoseconds> builtin = getBuiltinDelay(op, constants))
      return builtin;
  return timing->delay;
}

std::optional<OperatorTiming>
TimingModel::getTiming(Operation *op, ConstantFolder &constants) const {
  auto latency = dyn_cast<LatencyOp>(op);
  if (!latency)
    return getOwnTiming(op, constants);
  if (latency.getBody().empty())
    return std::nullopt;
  std::optional<Picoseconds> delay = getBodyDelay(latency, *this, constants);
  if (!delay)
    return std::nullopt;
  return OperatorTiming{*delay, latency.getLatency()};
}

//===----------------------------------------------------------------------===//
// Arrivals bit by bit
//===----------------------------------------------------------------------===//

Picoseconds quarn::pipeline::getLatestArrival(ArrayRef<Picoseconds> arrivals) {
  Picoseconds latest = 0;
  for (Picoseconds arrival : arrivals)
    latest = std::max(latest, arrival);
  return latest;
}

/// Marks the bits of `value` that are known as constants, and only those: a
/// bit that the operation's structure makes constant without the known bits
/// saying so arrives at the start of the stage, as it does when the value
/// is read from a register. So a value's constant bits are the same in the
/// stage that computes it and in later ones, and a path through it is as
/// long from either.
static void markKnownBits(BitArrivals &bits, Value value,
                          ConstantFolder &constants) {
  llvm::KnownBits known = constants.getKnownBits(value);
  for (unsigned i = 0; i < bits.size(); ++i) {
    bool isKnown = i < known.getBitWidth() && (known.Zero[i] || known.One[i]);
    if (isKnown)
      bits[i] = kConstantBit;
    else if (bits[i] == kConstantBit)
      bits[i] = 0;
  }
}

/// The number of entries of the arrivals of `value`.
static unsigned getArrivalWidth(Value value, bool bitLevel) {
  return bitLevel ? std::max(1u, getHardwareWidth(value.getType())) : 1;
}

BitArrivals TimingModel::getReadyArrivals(Value value, Picoseconds time,
                                          ConstantFolder &constants) const {
  BitArrivals bits(getArrivalWidth(value, bitLevel), time);
  if (bitLevel)
    markKnownBits(bits, value, constants);
  return bits;
}

TimingModel::ArrivalRule
TimingModel::getArrivalRule(Operation *op, ConstantFolder &constants) const {
  return {getTiming(op, constants), followsBitByBit(op, constants)};
}

bool TimingModel::followsBitByBit(Operation *op,
                                  ConstantFolder &constants) const {
  return bitLevel && op->getNumResults() == 1 && op->getNumRegions() == 0 &&
         !constants.isConstant(op) && hasOnlyIntegerTypes(op) &&
         !findLibraryEntry(op, constants);
}

BitArrivals TimingModel::getResultArrivals(
    Operation *op, llvm::function_ref<BitArrivals(Value)> arrivalOf,
    ConstantFolder &constants,
    llvm::function_ref<bool(Operation *)> mayShareStage) const {
  return getResultArrivals(op, getArrivalRule(op, constants), arrivalOf,
                           constants, mayShareStage);
}

BitArrivals TimingModel::getResultArrivals(
    Operation *op, const ArrivalRule &rule,
    llvm::function_ref<BitArrivals(Value)> arrivalOf, ConstantFolder &constants,
    llvm::function_ref<bool(Operation *)> mayShareStage) const {
  const std::optional<OperatorTiming> &timing = rule.timing;
  Picoseconds delay = timing ? timing->delay : 0;
  bool single = op->getNumResults() == 1;
  if (rule.bitByBit) {
    if (delay > 0)
      if (std::optional<BitArrivals> bits = getAdderTreeArrivals(
              op, arrivalOf, constants, [&](Operation *def) {
                return (!mayShareStage || mayShareStage(def)) &&
                       !findLibraryEntry(def, constants);
              })) {
        markKnownBits(*bits, op->getResult(0), constants);
        return std::move(*bits);
      }
    llvm::SmallVector<BitArrivals, 3> operands;
    for (Value operand : op->getOperands())
      operands.push_back(arrivalOf(operand));
    if (std::optional<BitArrivals> bits =
            getBuiltinBitArrivals(op, operands, delay, constants)) {
      markKnownBits(*bits, op->getResult(0), constants);
      return std::move(*bits);
    }
  }
  // The whole operation waits for its latest input bit.
  Picoseconds start = 0;
  auto take = [&](Value input) {
    start = std::max(start, getLatestArrival(arrivalOf(input)));
  };
  llvm::for_each(op->getOperands(), take);
  for (Region &region : op->getRegions())
    llvm::for_each(getValuesUsedFromAbove(region), take);
  unsigned width = 1;
  for (Value result : op->getResults())
    width = std::max(width, getArrivalWidth(result, bitLevel));
  BitArrivals bits(width, addDelays(start, delay));
  // A path ends in a latency region, or in an operation with a latency,
  // whatever its results hold.
  bool endsPath = op->getNumRegions() > 0 || (timing && timing->latency > 0);
  if (bitLevel && single && !endsPath)
    markKnownBits(bits, op->getResult(0), constants);
  return bits;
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

/// Returns the 1-based line and column of `offset` in `text`.
static std::pair<unsigned, unsigned> getLineAndColumn(StringRef text,
                                                      size_t offset) {
  StringRef before = text.take_front(offset);
  size_t lineStart = before.rfind('\n');
  unsigned column =
      lineStart == StringRef::npos ? offset + 1 : offset - lineStart;
  return {static_cast<unsigned>(before.count('\n')) + 1, column};
}

/// Returns the offset of the first `{` or `[` of `text` that opens a level
/// of nesting deeper than `maxDepth`, outside string literals; nothing when
/// there is none. Reads the text once, without recursion, so that it can
/// run before a recursive parser.
static std::optional<size_t> findTooDeep(StringRef text, unsigned maxDepth) {
  unsigned depth = 0;
  bool inString = false;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    char c = text[pos];
    if (inString) {
      if (c == '\\')
        ++pos;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth)
        return pos;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

namespace {
/// Where each value of a JSON text starts, by its JSON pointer ("" for the
/// root, "/operations/arith.muli/0/delay" for a nested one; "~" and "/" in
/// keys are escaped as "~0" and "~1"), and the first key that an object
/// repeats. The text must be valid JSON.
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
    return getLineAndColumn(text, it == positions.end() ? 0 : it->second);
  }

  /// A key that an object of the text has twice: its raw contents and the
  /// offsets of both occurrences.
  struct DuplicateKey {
    std::string key;
    size_t first, second;
  };
  const std::optional<DuplicateKey> &getDuplicateKey() const {
    return duplicate;
  }

  /// Returns the 1-based line and column of `offset`.
  std::pair<unsigned, unsigned> lookup(size_t offset) const {
    return getLineAndColumn(text, offset);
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
    llvm::StringMap<size_t> keys;
    for (unsigned index = 0;; ++index) {
      skipSpace();
      if (pos >= text.size() || text[pos] == '}' || text[pos] == ']')
        break;
      if (isObject) {
        size_t keyStart = pos;
        std::string key = scanString();
        auto [it, inserted] = keys.try_emplace(key, keyStart);
        if (!inserted && !duplicate)
          duplicate = DuplicateKey{key, it->second, keyStart};
        pointer = pointerTo(pointer, key);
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
  std::optional<DuplicateKey> duplicate;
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
  template <typename Position> Location getLoc(Position position) {
    auto [line, column] = positions.lookup(position);
    return FileLineColLoc::get(context, fileName, line, column);
  }

  InFlightDiagnostic error(StringRef pointer) {
    return emitError(getLoc(pointer)) << "malformed operator library: ";
  }

  /// Reports a key that an object has twice, at its second occurrence with
  /// a note at the first.
  LogicalResult checkDuplicateKeys();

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
                             "optionally \"latency\", \"maxWidth\" and "
                             "\"constantOperand\"";
  for (const auto &[key, field] : *object) {
    std::string fieldPointer = pointerTo(pointer, key);
    if (key == "delay") {
      std::optional<double> delay = field.getAsNumber();
      if (!delay || !(*delay >= 0 && *delay <= kMaxDelay / 1000.0))
        return error(fieldPointer)
               << "\"delay\" must be a number of nanoseconds from 0 to "
               << formatNanoseconds(kMaxDelay);
      entry.timing.delay = toPicoseconds(*delay);
    } else if (key == "latency" || key == "maxWidth") {
      std::optional<int64_t> number = field.getAsInteger();
      auto [least, most] =
          key == "latency"
              ? std::pair<int64_t, int64_t>(0, kMaxLatency)
              : std::pair<int64_t, int64_t>(1, IntegerType::kMaxWidth);
      if (!number || *number < least || *number > most)
        return error(fieldPointer)
               << "\"" << key.str() << "\" must be an integer from " << least
               << " to " << most;
      if (key == "latency")
        entry.timing.latency = *number;
      else
        entry.maxWidth = *number;
    } else if (key == "constantOperand") {
      std::optional<bool> flag = field.getAsBoolean();
      if (!flag)
        return error(fieldPointer)
               << "\"constantOperand\" must be true or false";
      entry.constantOperand = *flag;
    } else {
      return error(fieldPointer)
             << "unknown key " << quarn::quoteInput(key, '"')
             << " (expected \"delay\", \"latency\", \"maxWidth\" or "
                "\"constantOperand\")";
    }
  }
  if (!object->get("delay"))
    return error(pointer) << "the entry has no \"delay\"";
  return success();
}

LogicalResult LibraryReader::checkDuplicateKeys() {
  const auto &duplicate = positions.getDuplicateKey();
  if (!duplicate)
    return success();
  InFlightDiagnostic diag = emitError(getLoc(duplicate->second))
                            << "malformed operator library: duplicate key "
                            << quarn::quoteInput(duplicate->key, '"');
  diag.attachNote(getLoc(duplicate->first)) << "first given here";
  return diag;
}

LogicalResult LibraryReader::read(
    const llvm::json::Value &document,
    llvm::StringMap<llvm::SmallVector<TimingModel::LibraryEntry, 1>> &library) {
  if (failed(checkDuplicateKeys()))
    return failure();
  const llvm::json::Object *root = document.getAsObject();
  if (!root)
    return error("") << "the library must be an object with an "
                        "\"operations\" object";
  for (const auto &[key, value] : *root)
    if (key != "operations")
      return error(pointerTo("", key))
             << "unknown key " << quarn::quoteInput(key, '"')
             << " (expected \"operations\")";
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
        return error(pointer) << "the entry list of " << quarn::quoteInput(name)
                              << " is empty";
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
  // LLVM's parser recurses once per level: bound the depth before it runs.
  if (std::optional<size_t> tooDeep = findTooDeep(text, kMaxLibraryDepth)) {
    auto [line, column] = getLineAndColumn(text, *tooDeep);
    return emitError(FileLineColLoc::get(context, fileName, line, column))
           << "malformed operator library: nested deeper than "
           << kMaxLibraryDepth << " levels";
  }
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
  auto cannotRead = [&]() {
    return emitError(UnknownLoc::get(context))
           << "cannot read operator library '" << path << "': ";
  };
  // Only a regular file has an end and a size known before reading it.
  llvm::sys::fs::file_status status;
  if (std::error_code error = llvm::sys::fs::status(path, status))
    return cannotRead() << error.message();
  if (!llvm::sys::fs::is_regular_file(status))
    return cannotRead() << "not a regular file";
  if (status.getSize() > kMaxLibraryBytes)
    return cannotRead() << "larger than the limit of " << kMaxLibraryBytes
                        << " bytes";
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> buffer =
      llvm::MemoryBuffer::getFile(path);
  if (!buffer)
    return cannotRead() << buffer.getError().message();
  return parseLibrary(context, (*buffer)->getBuffer(), path);
}

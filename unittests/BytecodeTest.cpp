//===- BytecodeTest.cpp - Bytecode records of the pipeline operations -----===//
//
// The properties records that the four operations with properties write and
// read, checked item by item through a recording writer and a scripted
// reader, then end to end through MLIR's bytecode writer and reader, and
// finally against truncated and corrupted bytecode.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"

#include "mlir/AsmParser/AsmParser.h"
#include "mlir/Bytecode/BytecodeImplementation.h"
#include "mlir/Bytecode/BytecodeOpInterface.h"
#include "mlir/Bytecode/BytecodeReader.h"
#include "mlir/Bytecode/BytecodeWriter.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/AsmState.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/Support/MemoryBufferRef.h"
#include "llvm/Support/raw_ostream.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

/// Pipelines of every shape whose properties the tests below encode. In walk
/// order: scheduled #0 has every property and operand group, scheduled #1
/// only the required ones; stage #0 has gated registers and both name
/// arrays, stage #1 only register names, stage #2 neither.
constexpr StringLiteral kShapes = R"mlir(
func.func @shapes(%x: i32, %y: i8, %clk: !seq.clock, %go: i1, %stall: i1,
                  %rst: i1, %g0: i1, %g1: i1) -> (i32, i32) {
  %o0, %d0 = pipeline.scheduled "full"(%a = %x : i32, %b = %y : i8)
      stall(%stall) clock(%clk) reset(%rst) go(%go) entryEn(%s0_enable)
      {stallability = [true, false]} -> (out : i32) {
    pipeline.stage ^bb1 regs("ra" = %a : i32 gated by [%g0, %g1], %b : i8)
        pass("pa" = %a : i32)
  ^bb1(%ra: i32, %rb: i8, %pa: i32, %s1_enable: i1):
    pipeline.stage ^bb2 regs("r" = %ra : i32)
  ^bb2(%r: i32, %s2_enable: i1):
    pipeline.return %r : i32
  }
  %d1 = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    pipeline.return
  }
  %o2, %d2 = pipeline.unscheduled "u"(%c = %x : i32) clock(%clk) go(%go)
      entryEn(%e2) -> (sq : i32) {
    %l = pipeline.latency 3 -> (i32) {
      %m = arith.muli %c, %c : i32
      pipeline.latency.return %m : i32
    }
    pipeline.return %l : i32
  }
  return %o0, %o2 : i32, i32
}
)mlir";

/// Renders an attribute the way record items spell it; "null" when absent.
static std::string render(Attribute attr) {
  if (!attr)
    return "null";
  std::string text;
  llvm::raw_string_ostream os(text);
  attr.print(os);
  return text;
}

/// A bytecode writer that records every item it is handed as "attr <value>",
/// "opt <value or null>" or "varint <n>".
class RecordingWriter : public DialectBytecodeWriter {
public:
  explicit RecordingWriter(int64_t version) : version(version) {}

  std::vector<std::string> items;

  void writeAttribute(Attribute attr) override {
    items.push_back("attr " + render(attr));
  }
  void writeOptionalAttribute(Attribute attr) override {
    items.push_back("opt " + render(attr));
  }
  void writeVarInt(uint64_t value) override {
    items.push_back("varint " + std::to_string(value));
  }
  void writeType(Type) override { items.push_back("unexpected type"); }
  void writeResourceHandle(const AsmDialectResourceHandle &) override {
    items.push_back("unexpected resource");
  }
  void writeSignedVarInt(int64_t) override {
    items.push_back("unexpected signed varint");
  }
  void writeAPIntWithKnownWidth(const APInt &) override {
    items.push_back("unexpected apint");
  }
  void writeAPFloatWithKnownSemantics(const APFloat &) override {
    items.push_back("unexpected apfloat");
  }
  void writeOwnedString(StringRef) override {
    items.push_back("unexpected string");
  }
  void writeOwnedBlob(ArrayRef<char>) override {
    items.push_back("unexpected blob");
  }
  void writeOwnedBool(bool) override { items.push_back("unexpected bool"); }
  int64_t getBytecodeVersion() const override { return version; }
  FailureOr<const DialectVersion *>
  getDialectVersion(StringRef) const override {
    return failure();
  }

private:
  int64_t version;
};

/// A bytecode reader that hands out a scripted sequence of items, spelled as
/// the recording writer spells them. Each read must match the kind of the
/// next item; a mismatch, or a read past the end, is reported as an error.
class ScriptedReader : public DialectBytecodeReader {
public:
  ScriptedReader(MLIRContext *context, uint64_t version,
                 ArrayRef<std::string> script)
      : context(context), version(version), script(script) {}

  /// Number of items handed out so far.
  size_t consumed = 0;

  InFlightDiagnostic emitError(const Twine &msg) const override {
    return mlir::emitError(UnknownLoc::get(context), msg);
  }
  FailureOr<const DialectVersion *>
  getDialectVersion(StringRef) const override {
    return failure();
  }
  MLIRContext *getContext() const override { return context; }
  uint64_t getBytecodeVersion() const override { return version; }

  LogicalResult readAttribute(Attribute &result) override {
    return readAttributeItem("attr", result);
  }
  LogicalResult readOptionalAttribute(Attribute &result) override {
    return readAttributeItem("opt", result);
  }
  LogicalResult readVarInt(uint64_t &result) override {
    FailureOr<StringRef> payload = next("varint");
    if (failed(payload))
      return failure();
    if (payload->getAsInteger(10, result))
      return emitError("bad varint item: ") << *payload;
    return success();
  }

  LogicalResult readType(Type &) override { return unexpected("type"); }
  LogicalResult readSignedVarInt(int64_t &) override {
    return unexpected("signed varint");
  }
  FailureOr<APInt> readAPIntWithKnownWidth(unsigned) override {
    return unexpected("apint");
  }
  FailureOr<APFloat>
  readAPFloatWithKnownSemantics(const llvm::fltSemantics &) override {
    return unexpected("apfloat");
  }
  LogicalResult readString(StringRef &) override {
    return unexpected("string");
  }
  LogicalResult readBlob(ArrayRef<char> &) override {
    return unexpected("blob");
  }
  LogicalResult readBool(bool &) override { return unexpected("bool"); }

private:
  FailureOr<AsmDialectResourceHandle> readResourceHandle() override {
    return unexpected("resource");
  }

  LogicalResult unexpected(StringRef what) {
    return emitError("unexpected read of a ") << what;
  }

  /// Hands out the payload of the next item, which must be of `kind`.
  FailureOr<StringRef> next(StringRef kind) {
    if (consumed == script.size())
      return emitError("record ended before a read of kind ") << kind;
    auto [itemKind, payload] = StringRef(script[consumed]).split(' ');
    if (itemKind != kind)
      return emitError("read of kind ")
             << kind << " where the record holds " << script[consumed];
    ++consumed;
    return payload;
  }

  LogicalResult readAttributeItem(StringRef kind, Attribute &result) {
    FailureOr<StringRef> payload = next(kind);
    if (failed(payload))
      return failure();
    if (*payload == "null") {
      result = {};
      return success();
    }
    result = parseAttribute(*payload, context);
    if (!result)
      return emitError("bad attribute item: ") << *payload;
    return success();
  }

  MLIRContext *context;
  uint64_t version;
  ArrayRef<std::string> script;
};

using ReadPropertiesFn = LogicalResult (*)(DialectBytecodeReader &,
                                           OperationState &);

/// The generated reader hook of the operation named `opName`.
static ReadPropertiesFn getReadProperties(StringRef opName) {
  return llvm::StringSwitch<ReadPropertiesFn>(opName)
      .Case(LatencyOp::getOperationName(), &LatencyOp::readProperties)
      .Case(ScheduledPipelineOp::getOperationName(),
            &ScheduledPipelineOp::readProperties)
      .Case(StageOp::getOperationName(), &StageOp::readProperties)
      .Case(UnscheduledPipelineOp::getOperationName(),
            &UnscheduledPipelineOp::readProperties)
      .Default(nullptr);
}

class BytecodeTest : public ::testing::Test {
protected:
  BytecodeTest()
      : handler(&context, [this](Diagnostic &diag) {
          if (diag.getSeverity() == DiagnosticSeverity::Error)
            errors.push_back(diag.str());
          return success();
        }) {
    context.loadDialect<PipelineDialect, seq::SeqDialect, arith::ArithDialect,
                        func::FuncDialect>();
  }

  OwningOpRef<ModuleOp> parseShapes() {
    OwningOpRef<ModuleOp> module =
        parseSourceString<ModuleOp>(kShapes, ParserConfig(&context), "shapes");
    EXPECT_TRUE(module && succeeded(verify(*module)))
        << llvm::join(errors, "\n");
    return module;
  }

  /// Returns occurrence `index`, in walk order, of the operation `opName`.
  static Operation *findOp(Operation *root, StringRef opName, unsigned index) {
    Operation *found = nullptr;
    root->walk([&](Operation *op) {
      if (op->getName().getStringRef() != opName)
        return WalkResult::advance();
      if (index-- != 0)
        return WalkResult::advance();
      found = op;
      return WalkResult::interrupt();
    });
    return found;
  }

  /// Runs the reader hook of `opName` over `script`, then wraps the resulting
  /// properties in an operation so they can be inspected generically.
  OwningOpRef<Operation *> readRecord(StringRef opName, uint64_t version,
                                      ArrayRef<std::string> script,
                                      LogicalResult &result,
                                      size_t *consumed = nullptr) {
    OperationState state(UnknownLoc::get(&context), opName);
    ScriptedReader reader(&context, version, script);
    result = getReadProperties(opName)(reader, state);
    if (consumed)
      *consumed = reader.consumed;
    return Operation::create(state);
  }

  std::string writeBytecode(Operation *op, int64_t version) {
    std::string bytes;
    llvm::raw_string_ostream os(bytes);
    BytecodeWriterConfig config;
    config.setDesiredBytecodeVersion(version);
    EXPECT_TRUE(succeeded(writeBytecodeToFile(op, os, config)));
    return bytes;
  }

  MLIRContext context;
  std::vector<std::string> errors;
  ScopedDiagnosticHandler handler;
};

/// Splits a record spelled as items separated by "; ".
static std::vector<std::string> splitRecord(StringRef record) {
  llvm::SmallVector<StringRef> items;
  record.split(items, "; ", /*MaxSplit=*/-1, /*KeepEmpty=*/false);
  return std::vector<std::string>(items.begin(), items.end());
}

/// One operation of kShapes, a bytecode version, and the record it writes.
struct RecordCase {
  StringRef opName;
  unsigned occurrence;
  int64_t version;
  StringRef record;
};

// Segment sizes travel as a dense array attribute at the alphabetical place
// of "operandSegmentSizes" below version 6, and as a trailing sparse array
// (MLIR's dense or index/value encoding, whichever is smaller) from 6 on.
static const RecordCase kRecords[] = {
    {"pipeline.scheduled", 0, 5,
     R"(attr ["a", "b"]; opt "full"; attr array<i32: 2, 1, 1, 1, 1>; )"
     R"(attr ["out"]; opt [true, false])"},
    {"pipeline.scheduled", 0, 6,
     R"(attr ["a", "b"]; opt "full"; attr ["out"]; opt [true, false]; )"
     "varint 10; varint 2; varint 1; varint 1; varint 1; varint 1"},
    {"pipeline.scheduled", 1, 5,
     "attr []; opt null; attr array<i32: 0, 0, 1, 0, 1>; attr []; opt null"},
    {"pipeline.scheduled", 1, 6,
     "attr []; opt null; attr []; opt null; "
     "varint 5; varint 3; varint 10; varint 12"},
    {"pipeline.unscheduled", 0, 5,
     R"(attr ["c"]; opt "u"; attr array<i32: 1, 0, 1, 0, 1>; attr ["sq"])"},
    {"pipeline.unscheduled", 0, 6,
     R"(attr ["c"]; opt "u"; attr ["sq"]; )"
     "varint 10; varint 1; varint 0; varint 1; varint 0; varint 1"},
    {"pipeline.stage", 0, 5,
     R"(attr [2, 0]; attr array<i32: 2, 1, 2>; opt ["pa"]; opt ["ra", ""])"},
    {"pipeline.stage", 0, 6,
     R"(attr [2, 0]; opt ["pa"]; opt ["ra", ""]; )"
     "varint 6; varint 2; varint 1; varint 2"},
    {"pipeline.stage", 1, 5,
     R"(attr [0]; attr array<i32: 1, 0, 0>; opt null; opt ["r"])"},
    {"pipeline.stage", 1, 6,
     R"(attr [0]; opt null; opt ["r"]; varint 3; varint 0; varint 1)"},
    {"pipeline.stage", 2, 5,
     "attr []; attr array<i32: 0, 0, 0>; opt null; opt null"},
    {"pipeline.stage", 2, 6, "attr []; opt null; opt null; varint 1"},
    {"pipeline.latency", 0, 5, "attr 3 : i32"},
    {"pipeline.latency", 0, 6, "attr 3 : i32"},
};

static std::string describe(const RecordCase &c) {
  return (c.opName + " #" + Twine(c.occurrence) + " at version " +
          Twine(c.version))
      .str();
}

TEST_F(BytecodeTest, OnlyOperationsWithPropertiesHaveHooks) {
  struct {
    StringRef opName;
    bool hasHooks;
  } cases[] = {
      {"pipeline.latency", true},
      {"pipeline.scheduled", true},
      {"pipeline.stage", true},
      {"pipeline.unscheduled", true},
      {"pipeline.latency.return", false},
      {"pipeline.return", false},
      {"pipeline.src", false},
  };
  for (auto c : cases) {
    auto name = RegisteredOperationName::lookup(c.opName, &context);
    ASSERT_TRUE(name) << c.opName.str();
    EXPECT_EQ(name->hasInterface<BytecodeOpInterface>(), c.hasHooks)
        << c.opName.str();
  }
}

TEST_F(BytecodeTest, WriterEmitsRecordInLayoutOrder) {
  OwningOpRef<ModuleOp> module = parseShapes();
  ASSERT_TRUE(module);
  for (const RecordCase &c : kRecords) {
    Operation *op = findOp(*module, c.opName, c.occurrence);
    ASSERT_TRUE(op) << describe(c);
    RecordingWriter writer(c.version);
    cast<BytecodeOpInterface>(op).writeProperties(writer);
    EXPECT_EQ(writer.items, splitRecord(c.record)) << describe(c);
  }
}

TEST_F(BytecodeTest, ReaderConsumesRecordInLayoutOrder) {
  OwningOpRef<ModuleOp> module = parseShapes();
  ASSERT_TRUE(module);
  for (const RecordCase &c : kRecords) {
    Operation *op = findOp(*module, c.opName, c.occurrence);
    ASSERT_TRUE(op) << describe(c);
    std::vector<std::string> items = splitRecord(c.record);
    LogicalResult result = failure();
    size_t consumed = 0;
    OwningOpRef<Operation *> read =
        readRecord(c.opName, c.version, items, result, &consumed);
    ASSERT_TRUE(succeeded(result))
        << describe(c) << ": " << llvm::join(errors, "\n");
    EXPECT_EQ(consumed, items.size()) << describe(c);
    // Absent optional properties are missing from both dictionaries.
    EXPECT_EQ(read.get()->getPropertiesAsAttribute(),
              op->getPropertiesAsAttribute())
        << describe(c);
    EXPECT_EQ(read.get()->hashProperties(), op->hashProperties())
        << describe(c);
  }
  EXPECT_TRUE(errors.empty()) << llvm::join(errors, "\n");
}

TEST_F(BytecodeTest, ReaderFailsWhenAnyItemIsMissing) {
  for (const RecordCase &c : kRecords) {
    std::vector<std::string> items = splitRecord(c.record);
    for (size_t length = 0; length < items.size(); ++length) {
      errors.clear();
      LogicalResult result = success();
      ArrayRef<std::string> prefix(items.data(), length);
      readRecord(c.opName, c.version, prefix, result);
      EXPECT_TRUE(failed(result)) << describe(c) << " cut at " << length;
      EXPECT_EQ(errors.size(), 1u) << describe(c) << " cut at " << length;
    }
  }
}

/// A hand-made record and what reading it gives: either one error containing
/// `error`, or properties that print as `properties`.
struct EdgeCase {
  StringRef opName;
  uint64_t version;
  StringRef record;
  StringRef error;
  StringRef properties;
};

TEST_F(BytecodeTest, ReaderEdgeCases) {
  const EdgeCase cases[] = {
      // A version-5 segment attribute longer than the operation's groups.
      {"pipeline.scheduled", 5,
       R"(attr ["a"]; opt null; attr array<i32: 1, 0, 1, 0, 1, 1>)",
       "size mismatch for operand/result_segment_size", ""},
      {"pipeline.unscheduled", 5,
       R"(attr ["a"]; opt null; attr array<i32: 1, 0, 1, 0, 1, 1>)",
       "size mismatch for operand/result_segment_size", ""},
      {"pipeline.stage", 5, "attr []; attr array<i32: 0, 0, 0, 0>",
       "size mismatch for operand/result_segment_size", ""},
      // A shorter one fills the front; the remaining sizes stay 0.
      {"pipeline.scheduled", 5,
       R"(attr ["a"]; opt null; attr array<i32: 1, 2, 3, 4>; attr ["o"]; )"
       "opt null",
       "",
       R"({inputNames = ["a"], operandSegmentSizes = )"
       R"(array<i32: 1, 2, 3, 4, 0>, outputNames = ["o"]})"},
      {"pipeline.stage", 5,
       "attr []; attr array<i32: 5, 6>; opt null; opt null", "",
       "{clockGatesPerRegister = [], operandSegmentSizes = "
       "array<i32: 5, 6, 0>}"},
      // The sparse array is bounded by the operation's number of groups.
      {"pipeline.scheduled", 6,
       "attr []; opt null; attr []; opt null; varint 12",
       "trying to read an array of 6 but only 5 storage available.", ""},
      {"pipeline.stage", 6, "attr []; opt null; opt null; varint 8",
       "trying to read an array of 4 but only 3 storage available.", ""},
      {"pipeline.unscheduled", 6,
       "attr []; opt null; attr []; varint 3; varint 3; varint 13",
       "reading a sparse array found index 5 but only 5 storage available.",
       ""},
      // Attributes of the wrong kind.
      {"pipeline.scheduled", 6, R"(attr "x")", R"(but got: "x")", ""},
      {"pipeline.scheduled", 6, "attr []; opt [1]", "but got: [1]", ""},
      {"pipeline.scheduled", 5, "attr []; opt null; attr array<i64: 1>",
       "but got: array<i64: 1>", ""},
      {"pipeline.stage", 6, R"(attr []; opt "x")", R"(but got: "x")", ""},
      {"pipeline.latency", 6, R"(attr "x")", R"(but got: "x")", ""},
  };
  for (const EdgeCase &c : cases) {
    errors.clear();
    LogicalResult result = failure();
    OwningOpRef<Operation *> read =
        readRecord(c.opName, c.version, splitRecord(c.record), result);
    std::string label =
        (c.opName + " at version " + Twine(c.version) + ": " + c.record).str();
    if (!c.error.empty()) {
      EXPECT_TRUE(failed(result)) << label;
      ASSERT_EQ(errors.size(), 1u) << label;
      EXPECT_NE(errors.front().find(c.error.str()), std::string::npos)
          << label << ": " << errors.front();
      continue;
    }
    EXPECT_TRUE(succeeded(result)) << label << ": " << llvm::join(errors, "\n");
    EXPECT_EQ(render(read.get()->getPropertiesAsAttribute()), c.properties)
        << label;
  }
}

TEST_F(BytecodeTest, RoundTripKeepsPropertiesAtBothVersions) {
  OwningOpRef<ModuleOp> module = parseShapes();
  ASSERT_TRUE(module);
  for (int64_t version : {5, 6}) {
    std::string bytes = writeBytecode(*module, version);
    // The header's version is a one-byte varint: (version << 1) | 1.
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), (version << 1) | 1);

    OwningOpRef<ModuleOp> read =
        parseSourceString<ModuleOp>(bytes, ParserConfig(&context));
    ASSERT_TRUE(read) << llvm::join(errors, "\n");
    EXPECT_TRUE(succeeded(verify(*read)));

    std::vector<Operation *> expected, actual;
    module->walk([&](Operation *op) { expected.push_back(op); });
    read->walk([&](Operation *op) { actual.push_back(op); });
    ASSERT_EQ(actual.size(), expected.size());
    for (auto [want, got] : llvm::zip(expected, actual)) {
      ASSERT_EQ(got->getName(), want->getName());
      EXPECT_EQ(got->getPropertiesAsAttribute(),
                want->getPropertiesAsAttribute())
          << got->getName().getStringRef().str() << " at version " << version;
      EXPECT_EQ(got->hashProperties(), want->hashProperties());
    }

    auto bare =
        cast<ScheduledPipelineOp>(findOp(*read, "pipeline.scheduled", 1));
    EXPECT_FALSE(bare.getNameAttr());
    EXPECT_FALSE(bare.getStallabilityAttr());
    auto onlyRegisterNames = cast<StageOp>(findOp(*read, "pipeline.stage", 1));
    EXPECT_TRUE(onlyRegisterNames.getRegisterNamesAttr());
    EXPECT_FALSE(onlyRegisterNames.getPassthroughNamesAttr());
    auto unnamed = cast<StageOp>(findOp(*read, "pipeline.stage", 2));
    EXPECT_FALSE(unnamed.getRegisterNamesAttr());
    EXPECT_FALSE(unnamed.getPassthroughNamesAttr());
    auto latency = cast<LatencyOp>(findOp(*read, "pipeline.latency", 0));
    EXPECT_TRUE(latency.getLatencyAttr().getType().isSignlessInteger(32));
    EXPECT_EQ(latency.getLatency(), 3u);
  }
}

/// Decodes the bytecode varint at `pos` and moves past it: the count of
/// trailing zero bits of the first byte gives the number of extra bytes, and
/// a zero first byte is followed by a full 64-bit value.
static uint64_t decodeVarInt(StringRef bytes, size_t &pos) {
  auto first = static_cast<uint8_t>(bytes[pos]);
  size_t numBytes = first ? llvm::countr_zero(first) + 1 : 9;
  uint64_t value = 0;
  for (size_t i = 0; i < numBytes; ++i)
    value |= uint64_t(static_cast<uint8_t>(bytes[pos + i])) << (8 * i);
  pos += numBytes;
  return first ? value >> numBytes : value >> 8;
}

/// Returns the byte ranges of the properties records in a bytecode file. The
/// properties section holds a record count, then each record as its length
/// followed by the bytes that the operation's hooks write and read.
static std::vector<std::pair<size_t, size_t>>
findPropertiesRecords(StringRef bytes) {
  constexpr uint8_t kPropertiesSection = 8;
  size_t pos = 4;                  // The magic number.
  decodeVarInt(bytes, pos);        // The version.
  pos = bytes.find('\0', pos) + 1; // The producer.
  std::vector<std::pair<size_t, size_t>> records;
  while (pos < bytes.size()) {
    uint8_t id = bytes[pos++];
    uint64_t length = decodeVarInt(bytes, pos);
    // The high bit of the id marks an aligned section.
    if (id & 0x80)
      pos = llvm::alignTo(pos, decodeVarInt(bytes, pos));
    if ((id & 0x7f) != kPropertiesSection) {
      pos += length;
      continue;
    }
    for (uint64_t count = decodeVarInt(bytes, pos); count != 0; --count) {
      uint64_t recordLength = decodeVarInt(bytes, pos);
      records.emplace_back(pos, recordLength);
      pos += recordLength;
    }
  }
  return records;
}

/// Reads `bytes` into a fresh block. A failed read must have said why; a
/// successful one is verified, and printed when it verifies.
static void readDamaged(MLIRContext &context, StringRef bytes,
                        const std::vector<std::string> &errors, bool mustFail,
                        const std::string &label) {
  size_t errorsBefore = errors.size();
  Block block;
  llvm::MemoryBufferRef buffer(bytes, "damaged");
  if (failed(readBytecodeFile(buffer, &block, ParserConfig(&context)))) {
    EXPECT_GT(errors.size(), errorsBefore) << label << ": failed silently";
    return;
  }
  EXPECT_FALSE(mustFail) << label << ": read succeeded";
  for (Operation &op : block) {
    if (failed(verify(&op)))
      continue;
    std::string text;
    llvm::raw_string_ostream os(text);
    op.print(os);
  }
}

// Every cut of the file fails with a diagnostic. Every single-byte change
// inside a properties record either fails with a diagnostic or reads IR that
// verifies or is rejected by the verifier; none may crash. The rest of the
// file, the record framing included, reaches only MLIR's own reader, which
// does not survive all such damage.
TEST_F(BytecodeTest, DamagedBytecodeIsReportedNotFatal) {
  OwningOpRef<ModuleOp> module = parseShapes();
  ASSERT_TRUE(module);
  for (int64_t version : {5, 6}) {
    const std::string bytes = writeBytecode(*module, version);
    std::string label = "version " + std::to_string(version);

    for (size_t length = 0; length < bytes.size(); ++length)
      readDamaged(context, StringRef(bytes).take_front(length), errors,
                  /*mustFail=*/length != 0,
                  label + " cut to " + std::to_string(length));

    // The records of the 7 pipeline operations, and those of the builtin,
    // func and arith operations around them.
    std::vector<std::pair<size_t, size_t>> records =
        findPropertiesRecords(bytes);
    ASSERT_GE(records.size(), 7u) << label;
    std::string damaged = bytes;
    for (auto [begin, length] : records) {
      ASSERT_LE(begin + length, bytes.size()) << label;
      for (size_t pos = begin; pos < begin + length; ++pos) {
        for (unsigned value = 0; value < 256; ++value) {
          damaged[pos] = static_cast<char>(value);
          if (damaged[pos] != bytes[pos])
            readDamaged(context, damaged, errors, /*mustFail=*/false,
                        label + " byte " + std::to_string(pos) + " set to " +
                            std::to_string(value));
        }
        damaged[pos] = bytes[pos];
      }
    }
  }
}

} // namespace

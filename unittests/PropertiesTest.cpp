//===- PropertiesTest.cpp - Properties of the pipeline operations ---------===//
//
// The conversions between properties and attribute dictionaries, the
// inherent-attribute hooks and the adaptors' verification, for every
// operation with properties and for those without.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/AsmParser/AsmParser.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/OwningOpRef.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

// Tests how the pipeline operations turn their properties into attribute dictionaries and back,
// and what their adaptors and inherent-attribute hooks report. The fixture owns a context and a
// handler that stores the text and location of each diagnostic. Its template helpers run one hook
// on fresh properties and drain the stored messages with `takeMessage`, so a check starts from an
// empty list only if the previous one drained its own. The tests keep pointers to instantiated
// helpers in tables, which lets one loop compare exact messages over several operation types.
class PropertiesTest : public ::testing::Test {
// Public: the tests take pointers to the conversion helpers, which clang
// allows for protected members only through the test's own class.
public:
  PropertiesTest()
      : handler(&context, [this](Diagnostic &diag) {
          // The diagnostic is only borrowed for the duration of the callback, so its text is
          // rendered to a string here and not kept by reference.
          messages.push_back(diag.str());
          locations.push_back(diag.getLocation());
          // Returning success marks the diagnostic as handled, so it goes no further than this
          // fixture and is not printed.
          return success();
        }) {
    context.loadDialect<PipelineDialect>();
  }

  // A parse error is a non-fatal test failure and yields a null attribute. The parser reports
  // through the same context, so its message would also land in `messages` and show up in the next
  // `takeMessage`.
  Attribute attr(StringRef text) {
    Attribute result = parseAttribute(text, &context);
    EXPECT_TRUE(result) << text.str();
    return result;
  }

  // Gives null both for text that does not parse and for text that parses to another kind of
  // attribute, such as `[1]`.
  DictionaryAttr dict(StringRef text) {
    return dyn_cast_or_null<DictionaryAttr>(attr(text));
  }

  /// An error reporter for the conversion hooks, at `loc`.
  auto reporter() {
    // The hook calls the returned lambda only when it has an error to report. The in-flight
    // diagnostic reaches the handler when it is destroyed, which has happened by the time the hook
    // returns, so `takeMessage` can read it right after the call.
    return [this] { return mlir::emitError(loc); };
  }

  /// Returns the only message reported since the last call, or "" if there
  /// was none; more than one is a test failure.
  std::string takeMessage() {
    // More than one message is only a non-fatal failure; the last one is then returned and the
    // rest are dropped.
    EXPECT_LE(messages.size(), 1u);
    std::string result = messages.empty() ? "" : messages.back();
    // Both vectors are cleared together because entry i of each describes the same diagnostic.
    messages.clear();
    locations.clear();
    return result;
  }

  /// Converts `value` into fresh properties of `OpTy` and returns the message
  /// of the conversion, "" when it succeeded.
  template <typename OpTy> std::string convert(Attribute value) {
    // Value initialization matters: the attribute fields start null and the segment sizes start at
    // zero, so the outcome depends on `value` alone.
    typename OpTy::Properties props{};
    LogicalResult result =
        OpTy::setPropertiesFromAttr(props, value, reporter());
    std::string message = takeMessage();
    // Ties the two ways of signalling an error together: a failure without a message and a success
    // with one are both caught here, so callers need to compare only the returned text.
    EXPECT_EQ(succeeded(result), message.empty()) << message;
    return message;
  }

  /// Like `convert`, through the stricter setter for parsed dictionaries.
  template <typename OpTy> std::string convertParsed(Attribute value) {
    // Starts from value-initialized properties as `convert` does, so a required key that is
    // missing cannot be masked by an earlier value.
    typename OpTy::Properties props{};
    LogicalResult result =
        OpTy::setPropertiesFromParsedAttr(props, value, reporter());
    std::string message = takeMessage();
    EXPECT_EQ(succeeded(result), message.empty()) << message;
    return message;
  }

  /// Fills properties of `OpTy` from `text` and returns the message of its
  /// adaptor's verification, "" when it succeeded.
  template <typename OpTy> std::string verifyAdaptor(StringRef text) {
    // Filling must succeed even for dictionaries that the verification is expected to refuse. The
    // conversion checks the kind of each attribute, for example that `inputNames` is an array,
    // while its elements are left to the verifier.
    typename OpTy::Properties props{};
    EXPECT_TRUE(
        succeeded(OpTy::setPropertiesFromAttr(props, dict(text), reporter())));
    // The adaptor gets no operands and no attribute dictionary, so what it reports can come only
    // from `props`.
    typename OpTy::Adaptor adaptor(ValueRange{}, DictionaryAttr{}, props);
    // A location distinct from the fixture's `loc`, so that the loop below can tell whether the
    // error was reported at the location passed to `verify`.
    Location at = NameLoc::get(StringAttr::get(&context, "adaptor"));
    LogicalResult result = adaptor.verify(at);
    // This check and the loop over `locations` must come before `takeMessage`, which empties both
    // vectors.
    EXPECT_EQ(succeeded(result), messages.empty());
    for (Location reported : locations)
      EXPECT_EQ(reported, at);
    return takeMessage();
  }

  /// Returns the segment sizes that converting `text` into fresh properties
  /// of `OpTy` gives.
  template <typename OpTy>
  SmallVector<int32_t> segmentSizesFrom(StringRef text) {
    typename OpTy::Properties props{};
    EXPECT_TRUE(
        succeeded(OpTy::setPropertiesFromAttr(props, dict(text), reporter())));
    // Drains the list as well as checking it; a message left here would otherwise be blamed on the
    // next case.
    EXPECT_EQ(takeMessage(), "");
    // Copies the sizes into an owning vector, since `props` is gone once the function returns.
    return SmallVector<int32_t>(props.getOperandSegmentSizes());
  }

  /// Checks the hooks of an operation without properties: any dictionary is
  /// accepted and ignored, anything else is refused.
  template <typename OpTy> void checkEmptyProperties() {
    SCOPED_TRACE(OpTy::getOperationName().str());
    // An entry without a value, like `tag`, is a unit attribute. The other two use keys that are
    // real properties of other operations, which must still be ignored here.
    DictionaryAttr value = dict(R"({tag, latency = 1 : i32, name = "p"})");
    typename OpTy::Properties props;
    EXPECT_TRUE(
        succeeded(OpTy::setPropertiesFromAttr(props, value, reporter())));
    EXPECT_EQ(takeMessage(), "");
    // An empty array is refused although it holds nothing: the kind of the attribute decides, not
    // its content.
    EXPECT_TRUE(
        failed(OpTy::setPropertiesFromAttr(props, attr("[]"), reporter())));
    EXPECT_EQ(takeMessage(), "expected DictionaryAttr to set properties");

    // With nothing to store the conversion gives a null attribute, not an empty dictionary.
    EXPECT_FALSE(OpTy::getPropertiesAsAttr(&context, props));
    // `std::nullopt` means that the name is no inherent attribute of the operation. A known but
    // unset one gives an engaged optional holding a null attribute, as the `InherentAttributes`
    // test shows for `name`.
    EXPECT_EQ(OpTy::getInherentAttr(&context, props, "tag"), std::nullopt);
    NamedAttrList attrs(value);
    EXPECT_TRUE(succeeded(OpTy::verifyInherentAttrs(
        OperationName(OpTy::getOperationName(), &context), attrs, reporter())));
    // An adaptor over no operands is enough here, as there is no attribute it could miss.
    EXPECT_TRUE(succeeded(typename OpTy::Adaptor(ValueRange{}).verify(loc)));

    // MLIR's registered-operation hook refuses any properties dictionary.
    OperationState state(loc, OpTy::getOperationName());
    // The operation is created bare, with no operands, results or block around it, and is never
    // verified. It exists only to reach the hook through a real `Operation`, and the owning
    // reference destroys it.
    OwningOpRef<Operation *> op = Operation::create(state);
    EXPECT_TRUE(failed(op->setPropertiesFromAttribute(value, reporter())));
    // Only the presence of a message is checked, because its wording belongs to MLIR.
    EXPECT_NE(takeMessage(), "");
  }

  MLIRContext context;
  // Its initializer uses `context`, so it must stay declared after it.
  Location loc = UnknownLoc::get(&context);
  // Filled by the handler in the order of reporting, in step with `locations`.
  std::vector<std::string> messages;
  std::vector<Location> locations;
  // Declared last so that it is destroyed first: it unregisters itself from `context` and its
  // callback writes to the two vectors, so all three must outlive it.
  ScopedDiagnosticHandler handler;
};

using Conversion = std::string (PropertiesTest::*)(Attribute);

// The refusal has the same text for operations with and without properties, and for the plain and
// the parsed setter, so one expected string serves the whole table.
TEST_F(PropertiesTest, NonDictionaryIsRejected) {
  struct Case {
    const char *op;
    // A pointer to one instantiation of a fixture helper. All instantiations share one signature,
    // so rows for different operation types fit in one array.
    Conversion convert;
  } cases[] = {
      {"latency", &PropertiesTest::convert<LatencyOp>},
      {"latency.return", &PropertiesTest::convert<LatencyReturnOp>},
      {"return", &PropertiesTest::convert<ReturnOp>},
      {"scheduled", &PropertiesTest::convert<ScheduledPipelineOp>},
      {"src", &PropertiesTest::convert<SourceOp>},
      {"stage", &PropertiesTest::convert<StageOp>},
      {"unscheduled", &PropertiesTest::convert<UnscheduledPipelineOp>},
      {"scheduled, parsed",
       &PropertiesTest::convertParsed<ScheduledPipelineOp>},
      {"unscheduled, parsed",
       &PropertiesTest::convertParsed<UnscheduledPipelineOp>},
  };
  for (const Case &c : cases)
    EXPECT_EQ((this->*c.convert)(attr("[1]")),
              "expected DictionaryAttr to set properties")
        << c.op;
}

// Each row gives a known key a value of the wrong attribute kind. Some are close misses:
// `array<i64: 1>` is a dense array, not an array attribute, and `true` is a single boolean where a
// list is stored.
TEST_F(PropertiesTest, ValueOfWrongKindNamesTheProperty) {
  struct Case {
    Conversion convert;
    // `value` is used both as input and as the end of the expected message, so it must be written
    // exactly as MLIR prints it: `1 : i32` with its type, and strings with their quotes.
    const char *key, *value;
  } cases[] = {
      {&PropertiesTest::convert<ScheduledPipelineOp>, "inputNames", "\"x\""},
      {&PropertiesTest::convert<ScheduledPipelineOp>, "name", "1 : i32"},
      {&PropertiesTest::convert<ScheduledPipelineOp>, "outputNames", "\"x\""},
      {&PropertiesTest::convert<ScheduledPipelineOp>, "stallability", "true"},
      {&PropertiesTest::convert<UnscheduledPipelineOp>, "inputNames", "2 : i8"},
      {&PropertiesTest::convert<UnscheduledPipelineOp>, "name", "[\"p\"]"},
      {&PropertiesTest::convert<UnscheduledPipelineOp>, "outputNames", "unit"},
      {&PropertiesTest::convert<StageOp>, "clockGatesPerRegister",
       "array<i64: 1>"},
      {&PropertiesTest::convert<StageOp>, "passthroughNames", "\"x\""},
      {&PropertiesTest::convert<StageOp>, "registerNames", "\"x\""},
      {&PropertiesTest::convert<LatencyOp>, "latency", "\"3\""},
  };
  for (const Case &c : cases) {
    // For the key `name` and the value `1 : i32` this builds `{name = 1 : i32}`. The `Twine`
    // refers to temporaries, so it has to be turned into a string within the same expression.
    std::string text = (Twine("{") + c.key + " = " + c.value + "}").str();
    EXPECT_EQ((this->*c.convert)(dict(text)),
              (Twine("Invalid attribute `") + c.key +
               "` in property conversion: " + c.value)
                  .str());
  }
}

TEST_F(PropertiesTest, FieldsStoredBeforeFailureKeepValues) {
  // Storage order is alphabetical: inputNames is stored, name fails, and
  // outputNames is never reached.
  ScheduledPipelineOp::Properties props{};
  // A failed conversion does not roll back, so a caller must not use the properties after a
  // failure as if they were untouched.
  EXPECT_TRUE(failed(ScheduledPipelineOp::setPropertiesFromAttr(
      props, dict(R"({inputNames = ["a"], name = 1 : i32, outputNames = []})"),
      reporter())));
  EXPECT_EQ(takeMessage(),
            "Invalid attribute `name` in property conversion: 1 : i32");
  // Attributes are uniqued in the context, so parsing the same text again gives an equal
  // attribute.
  EXPECT_EQ(props.inputNames, attr(R"(["a"])"));
  EXPECT_FALSE(props.name);
  EXPECT_FALSE(props.outputNames);
}

// An absent key means "leave as it is", not "reset", even for the properties that the verifier
// requires and for the segment sizes.
TEST_F(PropertiesTest, EmptyDictionaryChangesNothing) {
  ScheduledPipelineOp::Properties props{};
  props.inputNames = cast<ArrayAttr>(attr(R"(["a"])"));
  props.name = StringAttr::get(&context, "p");
  props.operandSegmentSizes = {1, 0, 1, 0, 1};
  // The snapshot is taken after all fields are set, so the comparison below covers the unset ones
  // too.
  ScheduledPipelineOp::Properties before = props;
  EXPECT_TRUE(succeeded(ScheduledPipelineOp::setPropertiesFromAttr(
      props, dict("{}"), reporter())));
  EXPECT_TRUE(props == before);
  EXPECT_EQ(takeMessage(), "");
}

// The sizes are accepted under the current key and under the legacy snake-case key. Both pipeline
// operations have five operand groups and the stage operation has three, so the expected lists
// differ in length.
TEST_F(PropertiesTest, SegmentSizesFromEitherKey) {
  using Sizes = SmallVector<int32_t>;
  using Read = Sizes (PropertiesTest::*)(StringRef);
  Read scheduled = &PropertiesTest::segmentSizesFrom<ScheduledPipelineOp>;
  Read unscheduled = &PropertiesTest::segmentSizesFrom<UnscheduledPipelineOp>;
  Read stage = &PropertiesTest::segmentSizesFrom<StageOp>;
  struct Case {
    Read read;
    const char *text;
    Sizes expected;
  } cases[] = {
      {scheduled,
       "{operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>}",
       {1, 0, 1, 0, 1}},
      {scheduled,
       "{operand_segment_sizes = array<i32: 2, 1, 1, 1, 1>}",
       {2, 1, 1, 1, 1}},
      {unscheduled,
       "{operand_segment_sizes = array<i32: 3, 0, 1, 1, 1>}",
       {3, 0, 1, 1, 1}},
      {stage, "{operand_segment_sizes = array<i32: 2, 1, 4>}", {2, 1, 4}},
      // With both keys the current one wins, whatever the legacy one holds.
      {scheduled,
       "{operandSegmentSizes = array<i32: 1, 1, 1, 1, 1>, "
       "operand_segment_sizes = \"bad\"}",
       {1, 1, 1, 1, 1}},
      {stage,
       "{operandSegmentSizes = array<i32: 0, 1, 0>, "
       "operand_segment_sizes = array<i32: 5, 5, 5>}",
       {0, 1, 0}},
  };
  // In the last row the keys hold different valid sizes, and the result is {0, 1, 0} from the
  // current key, not {5, 5, 5}. In the row before it the legacy value is not even an array, yet no
  // error is reported.
  for (const Case &c : cases)
    EXPECT_EQ((this->*c.read)(c.text), c.expected) << c.text;
}

// The rows cover a value that is no array, too few entries (three for five), the wrong element
// type (i64) and too many entries (five for the stage's three).
TEST_F(PropertiesTest, SegmentSizeMessagesNameTheProperty) {
  struct Case {
    Conversion convert;
    const char *text;
  } cases[] = {
      {&PropertiesTest::convert<ScheduledPipelineOp>,
       "{operandSegmentSizes = \"x\"}"},
      {&PropertiesTest::convert<ScheduledPipelineOp>,
       "{operandSegmentSizes = array<i32: 1, 0, 1>}"},
      {&PropertiesTest::convert<UnscheduledPipelineOp>,
       "{operand_segment_sizes = array<i64: 1, 0, 1, 0, 1>}"},
      {&PropertiesTest::convert<StageOp>,
       "{operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>}"},
  };
  // The message uses the current key even in the row that supplies the sizes under the legacy one.
  StringRef prefix = "for `operandSegmentSizes`: ";
  for (const Case &c : cases) {
    std::string message = (this->*c.convert)(dict(c.text));
    EXPECT_TRUE(StringRef(message).starts_with(prefix)) << message;
    // Something must follow the prefix, but the detail itself is not pinned down.
    EXPECT_GT(message.size(), prefix.size()) << message;
  }
}

// The setter for parsed dictionaries demands the required keys and refuses unknown ones, unlike
// the plain setter, for which an empty dictionary is fine. Comparing the rows gives the order of
// its checks: `name`, then `inputNames`, `outputNames` and `stallability`, and unknown keys last.
TEST_F(PropertiesTest, ParsedDictionary) {
  const char *inputKey =
      "expected key entry for inputNames in DictionaryAttr to set Properties.";
  const char *outputKey =
      "expected key entry for outputNames in DictionaryAttr to set Properties.";
  struct Case {
    // One text with the message expected from each pipeline operation, where "" means success.
    // They differ for `stallability`, which only the scheduled pipeline has: a value of the wrong
    // kind there, an unknown key for the other. An untyped `1` parses as i64, hence `1 : i64` in
    // the messages.
    const char *text, *scheduled, *unscheduled;
  } cases[] = {
      {"{}", inputKey, inputKey},
      {"{inputNames = []}", outputKey, outputKey},
      // `name` is taken first, before the required keys.
      {"{name = 1, outputNames = []}",
       "Invalid attribute `name` in property conversion: 1 : i64",
       "Invalid attribute `name` in property conversion: 1 : i64"},
      {"{inputNames = [], outputNames = 2}",
       "Invalid attribute `outputNames` in property conversion: 2 : i64",
       "Invalid attribute `outputNames` in property conversion: 2 : i64"},
      {"{inputNames = [], outputNames = [], stallability = 1}",
       "Invalid attribute `stallability` in property conversion: 1 : i64",
       "unknown key '\"stallability\"' when parsing properties dictionary"},
      {"{inputNames = [], outputNames = [], stallability = [true]}", "",
       "unknown key '\"stallability\"' when parsing properties dictionary"},
      // The first unknown key in the dictionary's own (sorted) order, printed
      // as a string attribute.
      {"{inputNames = [], outputNames = [], zz = 1, aa = 1}",
       "unknown key '\"aa\"' when parsing properties dictionary",
       "unknown key '\"aa\"' when parsing properties dictionary"},
      {"{inputNames = [], outputNames = [], "
       "operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}",
       "unknown key '\"operandSegmentSizes\"' when parsing properties "
       "dictionary",
       "unknown key '\"operandSegmentSizes\"' when parsing properties "
       "dictionary"},
      {R"({name = "p", inputNames = ["a"], outputNames = []})", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(convertParsed<ScheduledPipelineOp>(dict(c.text)), c.scheduled)
        << c.text;
    EXPECT_EQ(convertParsed<UnscheduledPipelineOp>(dict(c.text)), c.unscheduled)
        << c.text;
  }

  UnscheduledPipelineOp::Properties props{};
  // Asserted, not expected, because the comparisons below make sense only for filled properties.
  ASSERT_TRUE(succeeded(UnscheduledPipelineOp::setPropertiesFromParsedAttr(
      props, dict(R"({name = "p", inputNames = ["a"], outputNames = ["b"]})"),
      reporter())));
  EXPECT_EQ(props.name, StringAttr::get(&context, "p"));
  EXPECT_EQ(props.inputNames, attr(R"(["a"])"));
  EXPECT_EQ(props.outputNames, attr(R"(["b"])"));
}

/// Converts `props` to a dictionary and back into fresh properties, which
/// must compare and hash equal. Returns the dictionary.
template <typename OpTy>
static DictionaryAttr roundTrip(MLIRContext *context,
                                const typename OpTy::Properties &props) {
  // The dictionary must not be null here, so callers pass properties with something to store;
  // `LatencyOp` without its latency is checked separately for that reason.
  Attribute dict = OpTy::getPropertiesAsAttr(context, props);
  typename OpTy::Properties back{};
  // A free function has no access to the fixture's reporter and builds its own. An error still
  // reaches the fixture's handler, since that is registered on the same context.
  EXPECT_TRUE(succeeded(OpTy::setPropertiesFromAttr(
      back, dict, [&] { return mlir::emitError(UnknownLoc::get(context)); })));
  EXPECT_TRUE(back == props);
  // Properties that compare equal must also hash equal, or hash-based lookup of equivalent
  // operations would miss them.
  EXPECT_EQ(OpTy::computePropertiesHash(back),
            OpTy::computePropertiesHash(props));
  return dyn_cast_or_null<DictionaryAttr>(dict);
}

/// The keys of `dict`, sorted.
static std::vector<std::string> keys(DictionaryAttr dict) {
  // Nothing is sorted here: a `DictionaryAttr` keeps its entries ordered by name. A null
  // dictionary gives an empty list.
  std::vector<std::string> result;
  if (dict)
    for (NamedAttribute entry : dict)
      result.push_back(entry.getName().str());
  return result;
}

TEST_F(PropertiesTest, DictionaryRoundTrip) {
  ScheduledPipelineOp::Properties scheduled{};
  scheduled.inputNames = cast<ArrayAttr>(attr(R"(["a"])"));
  scheduled.name = StringAttr::get(&context, "p");
  // The empty string checks that an unnamed output keeps its place in the list instead of being
  // dropped.
  scheduled.outputNames = cast<ArrayAttr>(attr(R"(["o", ""])"));
  scheduled.stallability = cast<ArrayAttr>(attr("[true, false]"));
  scheduled.operandSegmentSizes = {1, 1, 1, 0, 1};
  EXPECT_EQ(
      keys(roundTrip<ScheduledPipelineOp>(&context, scheduled)),
      std::vector<std::string>({"inputNames", "name", "operandSegmentSizes",
                                "outputNames", "stallability"}));

  // Absent optional properties are left out; the segment sizes never are.
  ScheduledPipelineOp::Properties required{};
  required.inputNames = cast<ArrayAttr>(attr("[]"));
  required.outputNames = cast<ArrayAttr>(attr("[]"));
  DictionaryAttr requiredDict =
      roundTrip<ScheduledPipelineOp>(&context, required);
  EXPECT_EQ(keys(requiredDict),
            std::vector<std::string>(
                {"inputNames", "operandSegmentSizes", "outputNames"}));
  // Sizes that were never set are written as five zeros, so reading the dictionary back does not
  // depend on a default.
  EXPECT_EQ(requiredDict.get("operandSegmentSizes"),
            attr("array<i32: 0, 0, 0, 0, 0>"));

  // `inputNames` and `outputNames` stay null although the verifier requires them. The conversion
  // does not enforce that and just omits them, so incomplete properties survive the round trip
  // too.
  UnscheduledPipelineOp::Properties unscheduled{};
  unscheduled.name = StringAttr::get(&context, "u");
  unscheduled.operandSegmentSizes = {2, 0, 1, 1, 1};
  EXPECT_EQ(keys(roundTrip<UnscheduledPipelineOp>(&context, unscheduled)),
            std::vector<std::string>({"name", "operandSegmentSizes"}));

  // `passthroughNames` is left null and so is missing from the expected keys, while the group
  // sizes {2, 0, 1} are written as usual.
  StageOp::Properties stage{};
  stage.clockGatesPerRegister = cast<ArrayAttr>(attr("[1, 0]"));
  stage.registerNames = cast<ArrayAttr>(attr(R"(["r", ""])"));
  stage.operandSegmentSizes = {2, 0, 1};
  EXPECT_EQ(keys(roundTrip<StageOp>(&context, stage)),
            std::vector<std::string>({"clockGatesPerRegister",
                                      "operandSegmentSizes", "registerNames"}));

  LatencyOp::Properties latency{};
  latency.latency = cast<IntegerAttr>(attr("3 : i32"));
  EXPECT_EQ(keys(roundTrip<LatencyOp>(&context, latency)),
            std::vector<std::string>({"latency"}));
  // Without its latency there is nothing to hold: no dictionary at all.
  EXPECT_FALSE(
      LatencyOp::getPropertiesAsAttr(&context, LatencyOp::Properties{}));
}

// Covers access to single properties by name. The getter distinguishes set, unset and unknown
// names; the setter gets no error reporter, so its effect on a bad value can be seen only in the
// properties afterwards.
TEST_F(PropertiesTest, InherentAttributes) {
  using Props = ScheduledPipelineOp::Properties;
  Props props{};
  props.inputNames = cast<ArrayAttr>(attr(R"(["a"])"));
  props.operandSegmentSizes = {1, 0, 1, 0, 1};
  Attribute sizes = attr("array<i32: 1, 0, 1, 0, 1>");

  EXPECT_EQ(ScheduledPipelineOp::getInherentAttr(&context, props, "inputNames"),
            props.inputNames);
  std::optional<Attribute> name =
      ScheduledPipelineOp::getInherentAttr(&context, props, "name");
  // The outer optional says that `name` is known, the null attribute inside that it is unset. The
  // assertion guards the dereference on the next line.
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(*name);
  EXPECT_EQ(ScheduledPipelineOp::getInherentAttr(&context, props,
                                                 "operandSegmentSizes"),
            sizes);
  // Reading under the legacy key gives the same sizes as under the current one.
  EXPECT_EQ(ScheduledPipelineOp::getInherentAttr(&context, props,
                                                 "operand_segment_sizes"),
            sizes);
  EXPECT_EQ(ScheduledPipelineOp::getInherentAttr(&context, props, "other"),
            std::nullopt);

  NamedAttrList populated;
  // Only set properties are appended: `name`, `outputNames` and `stallability` are null here and
  // do not appear, and the sizes are listed once, under the current key.
  ScheduledPipelineOp::populateInherentAttrs(&context, props, populated);
  std::vector<std::string> names;
  for (NamedAttribute entry : populated.getAttrs())
    names.push_back(entry.getName().str());
  EXPECT_EQ(names,
            std::vector<std::string>({"inputNames", "operandSegmentSizes"}));

  // Segment sizes are copied only from a five-entry i32 dense array.
  struct SizesCase {
    const char *key, *value;
    // For a refused value this is the starting content {1, 0, 1, 0, 1}: the old sizes stay. That
    // differs from the other properties, which a value of the wrong kind clears.
    std::array<int32_t, 5> expected;
  } sizeCases[] = {
      {"operandSegmentSizes", "array<i32: 1, 2, 3, 4>", {1, 0, 1, 0, 1}},
      {"operandSegmentSizes", "array<i64: 5, 0, 1, 0, 1>", {1, 0, 1, 0, 1}},
      {"operandSegmentSizes", "[5, 0, 1, 0, 1]", {1, 0, 1, 0, 1}},
      {"operandSegmentSizes", "array<i32: 5, 0, 1, 0, 1>", {5, 0, 1, 0, 1}},
      {"operand_segment_sizes", "array<i32: 2, 1, 1, 1, 1>", {2, 1, 1, 1, 1}},
  };
  for (const SizesCase &c : sizeCases) {
    // Each case works on its own copy, so sizes stored by one row cannot hide a refusal in a later
    // one.
    Props copy = props;
    ScheduledPipelineOp::setInherentAttr(copy, c.key, attr(c.value));
    EXPECT_EQ(copy.operandSegmentSizes, c.expected) << c.key << " " << c.value;
  }

  // A value of the storage kind is stored; any other clears the property.
  Props copy = props;
  ScheduledPipelineOp::setInherentAttr(copy, "name", attr(R"("p")"));
  EXPECT_EQ(copy.name, StringAttr::get(&context, "p"));
  // The name set just above is gone after this call: a wrong kind does not keep the previous
  // value.
  ScheduledPipelineOp::setInherentAttr(copy, "name", attr("1 : i32"));
  EXPECT_FALSE(copy.name);
  ScheduledPipelineOp::setInherentAttr(copy, "inputNames", attr(R"("a")"));
  EXPECT_FALSE(copy.inputNames);

  // Starts over from the original, since `inputNames` was cleared above; otherwise the comparison
  // with `props` would fail whatever the unknown key did.
  copy = props;
  ScheduledPipelineOp::setInherentAttr(copy, "other", attr(R"(["x"])"));
  EXPECT_TRUE(copy == props);
}

TEST_F(PropertiesTest, VerifyInherentAttrsInStorageOrder) {
  // The hook appends its text to the diagnostic it is handed, so a prefix written by the caller
  // stays in front of the message.
  auto withPrefix = [this] { return mlir::emitError(loc) << "prefix: "; };

  // Storage order puts passthroughNames before registerNames; the segment
  // sizes are not looked at.
  NamedAttrList stageAttrs(dict("{registerNames = [1], passthroughNames = [2], "
                                "operandSegmentSizes = \"x\"}"));
  EXPECT_TRUE(failed(StageOp::verifyInherentAttrs(
      OperationName(StageOp::getOperationName(), &context), stageAttrs,
      withPrefix)));
  EXPECT_EQ(takeMessage(), "prefix: attribute 'passthroughNames' failed to "
                           "satisfy constraint: string array attribute");

  // `outputNames` is missing, yet only the bad `stallability` is reported: this hook checks the
  // attributes that are present, and required ones are the adaptor's business. `1 : i8` fails
  // because its type is not one bit wide.
  NamedAttrList scheduledAttrs(
      dict(R"({inputNames = ["a"], stallability = [1 : i8]})"));
  EXPECT_TRUE(failed(ScheduledPipelineOp::verifyInherentAttrs(
      OperationName(ScheduledPipelineOp::getOperationName(), &context),
      scheduledAttrs, withPrefix)));
  EXPECT_EQ(takeMessage(), "prefix: attribute 'stallability' failed to "
                           "satisfy constraint: 1-bit boolean array attribute");

  // Zero has the right type and fails only the lower bound of 1.
  NamedAttrList latencyAttrs(dict("{latency = 0 : i32}"));
  EXPECT_TRUE(failed(LatencyOp::verifyInherentAttrs(
      OperationName(LatencyOp::getOperationName(), &context), latencyAttrs,
      withPrefix)));
  EXPECT_EQ(takeMessage(),
            "prefix: attribute 'latency' failed to satisfy constraint: 32-bit "
            "signless integer attribute whose minimum value is 1");
}

// Required attributes are looked for before any constraint is tested: `{inputNames = [1]}` reports
// the missing `outputNames`, not the bad element. Among constraints the first violation ends the
// check, so rows with several bad lists show the order.
TEST_F(PropertiesTest, AdaptorVerify) {
  using Verify = std::string (PropertiesTest::*)(StringRef);
  Verify scheduled = &PropertiesTest::verifyAdaptor<ScheduledPipelineOp>;
  Verify unscheduled = &PropertiesTest::verifyAdaptor<UnscheduledPipelineOp>;
  Verify stage = &PropertiesTest::verifyAdaptor<StageOp>;
  Verify latency = &PropertiesTest::verifyAdaptor<LatencyOp>;
  struct Case {
    Verify verify;
    // `message` is the complete expected text, with the operation's name in front; "" stands for a
    // dictionary that verifies.
    const char *text, *message;
  } cases[] = {
      {scheduled, "{outputNames = [1]}",
       "'pipeline.scheduled' op requires attribute 'inputNames'"},
      {scheduled, "{inputNames = [1]}",
       "'pipeline.scheduled' op requires attribute 'outputNames'"},
      {scheduled, "{inputNames = [1], outputNames = [2]}",
       "'pipeline.scheduled' op attribute 'inputNames' failed to satisfy "
       "constraint: string array attribute"},
      {scheduled, "{inputNames = [], outputNames = [2], stallability = [3]}",
       "'pipeline.scheduled' op attribute 'outputNames' failed to satisfy "
       "constraint: string array attribute"},
      {scheduled,
       "{inputNames = [], outputNames = [], stallability = [1 : i8]}",
       "'pipeline.scheduled' op attribute 'stallability' failed to satisfy "
       "constraint: 1-bit boolean array attribute"},
      {scheduled,
       R"({name = "p", inputNames = [""], outputNames = [], stallability = []})",
       ""},
      {unscheduled, "{}",
       "'pipeline.unscheduled' op requires attribute 'inputNames'"},
      {unscheduled, "{inputNames = []}",
       "'pipeline.unscheduled' op requires attribute 'outputNames'"},
      {unscheduled, "{inputNames = [[]], outputNames = []}",
       "'pipeline.unscheduled' op attribute 'inputNames' failed to satisfy "
       "constraint: string array attribute"},
      {unscheduled, "{inputNames = [], outputNames = [1]}",
       "'pipeline.unscheduled' op attribute 'outputNames' failed to satisfy "
       "constraint: string array attribute"},
      {unscheduled, "{inputNames = [], outputNames = []}", ""},
      {stage, "{registerNames = [1]}",
       "'pipeline.stage' op requires attribute 'clockGatesPerRegister'"},
      {stage, "{clockGatesPerRegister = [1 : i32]}",
       "'pipeline.stage' op attribute 'clockGatesPerRegister' failed to "
       "satisfy constraint: 64-bit integer array attribute"},
      // Declaration order: registerNames before passthroughNames.
      {stage,
       "{clockGatesPerRegister = [], passthroughNames = [1], registerNames = "
       "[2]}",
       "'pipeline.stage' op attribute 'registerNames' failed to satisfy "
       "constraint: string array attribute"},
      {stage, "{clockGatesPerRegister = [], passthroughNames = [1]}",
       "'pipeline.stage' op attribute 'passthroughNames' failed to satisfy "
       "constraint: string array attribute"},
      {stage, "{clockGatesPerRegister = [2]}", ""},
      {latency, "{}", "'pipeline.latency' op requires attribute 'latency'"},
      {latency, "{latency = 0 : i32}",
       "'pipeline.latency' op attribute 'latency' failed to satisfy "
       "constraint: 32-bit signless integer attribute whose minimum value is "
       "1"},
      {latency, "{latency = 2 : i32}", ""},
  };
  // An untyped integer parses as i64, which is why `[2]` satisfies the 64-bit constraint of
  // `clockGatesPerRegister` while `[1 : i32]` does not.
  for (const Case &c : cases)
    EXPECT_EQ((this->*c.verify)(c.text), c.message) << c.text;
}

// Each call traces its operation's name, so a failure inside the shared helper tells which of them
// it concerns.
TEST_F(PropertiesTest, OperationsWithoutProperties) {
  checkEmptyProperties<ReturnOp>();
  checkEmptyProperties<LatencyReturnOp>();
  checkEmptyProperties<SourceOp>();
}

} // namespace

//===- VerilogNames.cpp - Identifiers and interfaces of exported modules --===//

#include "VerilogNames.h"

#include "pipeline/HardwareWidth.h"

#include "mlir/Dialect/Func/IR/FuncOps.h"

#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/StringExtras.h"

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::verilog;

/// The reserved words of SystemVerilog (IEEE 1800-2017, Annex B).
static constexpr llvm::StringLiteral kKeywords[] = {"accept_on",
                                                    "alias",
                                                    "always",
                                                    "always_comb",
                                                    "always_ff",
                                                    "always_latch",
                                                    "and",
                                                    "assert",
                                                    "assign",
                                                    "assume",
                                                    "automatic",
                                                    "before",
                                                    "begin",
                                                    "bind",
                                                    "bins",
                                                    "binsof",
                                                    "bit",
                                                    "break",
                                                    "buf",
                                                    "bufif0",
                                                    "bufif1",
                                                    "byte",
                                                    "case",
                                                    "casex",
                                                    "casez",
                                                    "cell",
                                                    "chandle",
                                                    "checker",
                                                    "class",
                                                    "clocking",
                                                    "cmos",
                                                    "config",
                                                    "const",
                                                    "constraint",
                                                    "context",
                                                    "continue",
                                                    "cover",
                                                    "covergroup",
                                                    "coverpoint",
                                                    "cross",
                                                    "deassign",
                                                    "default",
                                                    "defparam",
                                                    "design",
                                                    "disable",
                                                    "dist",
                                                    "do",
                                                    "edge",
                                                    "else",
                                                    "end",
                                                    "endcase",
                                                    "endchecker",
                                                    "endclass",
                                                    "endclocking",
                                                    "endconfig",
                                                    "endfunction",
                                                    "endgenerate",
                                                    "endgroup",
                                                    "endinterface",
                                                    "endmodule",
                                                    "endpackage",
                                                    "endprimitive",
                                                    "endprogram",
                                                    "endproperty",
                                                    "endspecify",
                                                    "endsequence",
                                                    "endtable",
                                                    "endtask",
                                                    "enum",
                                                    "event",
                                                    "eventually",
                                                    "expect",
                                                    "export",
                                                    "extends",
                                                    "extern",
                                                    "final",
                                                    "first_match",
                                                    "for",
                                                    "force",
                                                    "foreach",
                                                    "forever",
                                                    "fork",
                                                    "forkjoin",
                                                    "function",
                                                    "generate",
                                                    "genvar",
                                                    "global",
                                                    "highz0",
                                                    "highz1",
                                                    "if",
                                                    "iff",
                                                    "ifnone",
                                                    "ignore_bins",
                                                    "illegal_bins",
                                                    "implements",
                                                    "implies",
                                                    "import",
                                                    "incdir",
                                                    "include",
                                                    "initial",
                                                    "inout",
                                                    "input",
                                                    "inside",
                                                    "instance",
                                                    "int",
                                                    "integer",
                                                    "interconnect",
                                                    "interface",
                                                    "intersect",
                                                    "join",
                                                    "join_any",
                                                    "join_none",
                                                    "large",
                                                    "let",
                                                    "liblist",
                                                    "library",
                                                    "local",
                                                    "localparam",
                                                    "logic",
                                                    "longint",
                                                    "macromodule",
                                                    "matches",
                                                    "medium",
                                                    "modport",
                                                    "module",
                                                    "nand",
                                                    "negedge",
                                                    "nettype",
                                                    "new",
                                                    "nexttime",
                                                    "nmos",
                                                    "nor",
                                                    "noshowcancelled",
                                                    "not",
                                                    "notif0",
                                                    "notif1",
                                                    "null",
                                                    "or",
                                                    "output",
                                                    "package",
                                                    "packed",
                                                    "parameter",
                                                    "pmos",
                                                    "posedge",
                                                    "primitive",
                                                    "priority",
                                                    "program",
                                                    "property",
                                                    "protected",
                                                    "pull0",
                                                    "pull1",
                                                    "pulldown",
                                                    "pullup",
                                                    "pulsestyle_ondetect",
                                                    "pulsestyle_onevent",
                                                    "pure",
                                                    "rand",
                                                    "randc",
                                                    "randcase",
                                                    "randsequence",
                                                    "rcmos",
                                                    "real",
                                                    "realtime",
                                                    "ref",
                                                    "reg",
                                                    "reject_on",
                                                    "release",
                                                    "repeat",
                                                    "restrict",
                                                    "return",
                                                    "rnmos",
                                                    "rpmos",
                                                    "rtran",
                                                    "rtranif0",
                                                    "rtranif1",
                                                    "s_always",
                                                    "s_eventually",
                                                    "s_nexttime",
                                                    "s_until",
                                                    "s_until_with",
                                                    "scalared",
                                                    "sequence",
                                                    "shortint",
                                                    "shortreal",
                                                    "showcancelled",
                                                    "signed",
                                                    "small",
                                                    "soft",
                                                    "solve",
                                                    "specify",
                                                    "specparam",
                                                    "static",
                                                    "string",
                                                    "strong",
                                                    "strong0",
                                                    "strong1",
                                                    "struct",
                                                    "super",
                                                    "supply0",
                                                    "supply1",
                                                    "sync_accept_on",
                                                    "sync_reject_on",
                                                    "table",
                                                    "tagged",
                                                    "task",
                                                    "this",
                                                    "throughout",
                                                    "time",
                                                    "timeprecision",
                                                    "timeunit",
                                                    "tran",
                                                    "tranif0",
                                                    "tranif1",
                                                    "tri",
                                                    "tri0",
                                                    "tri1",
                                                    "triand",
                                                    "trior",
                                                    "trireg",
                                                    "type",
                                                    "typedef",
                                                    "union",
                                                    "unique",
                                                    "unique0",
                                                    "unsigned",
                                                    "until",
                                                    "until_with",
                                                    "untyped",
                                                    "use",
                                                    "uwire",
                                                    "var",
                                                    "vectored",
                                                    "virtual",
                                                    "void",
                                                    "wait",
                                                    "wait_order",
                                                    "wand",
                                                    "weak",
                                                    "weak0",
                                                    "weak1",
                                                    "while",
                                                    "wildcard",
                                                    "wire",
                                                    "with",
                                                    "within",
                                                    "wor",
                                                    "xnor",
                                                    "xor"};

// The match is exact and case-sensitive: "wire" is reserved, "Wire" is not. The set holds views of
// the string literals in the table, which live as long as the program, so it needs no copies of
// them.
static bool isKeyword(llvm::StringRef name) {
  // Built once; a hash lookup, as every signal name passes here.
  static const llvm::DenseSet<llvm::StringRef> keywords(std::begin(kKeywords),
                                                        std::end(kKeywords));
  return keywords.contains(name);
}

/// Returns true when `name` is an identifier as it is: letters, digits and
/// `_`, not starting with a digit, and no keyword.
static bool isLegal(llvm::StringRef name) {
  // The emptiness test has to come first, since front() needs at least one character.
  if (name.empty() || llvm::isDigit(name.front()))
    return false;
  // The character test is ASCII only, so bytes of UTF-8 text fail it. A `$` fails as well,
  // although SystemVerilog permits it inside an identifier; Namespace::add then replaces it with
  // `_`.
  if (!llvm::all_of(name, [](char c) { return llvm::isAlnum(c) || c == '_'; }))
    return false;
  // Every keyword starts with a lower-case letter.
  return !llvm::isLower(name.front()) || !isKeyword(name);
}

// Turns `wanted` into a legal identifier that this namespace has not given out yet, and claims it.
// Illegal text is repaired first, then a taken name gets a numeric suffix. For instance, "a.b"
// gives "a_b", and a later "a-b" is repaired to the same text and so gives "a_b_1". The result
// refers to the key stored in `used`, not to the argument, so it must not be used after the
// namespace is gone.
llvm::StringRef Namespace::add(llvm::StringRef wanted) {
  // Most names are legal as they are: they need no copy before the lookup.
  std::string legal;
  if (!isLegal(wanted)) {
    // One extra character is enough: the steps below add either a leading or a trailing
    // underscore, but not both, because a name that starts with `_` is no keyword.
    legal.reserve(wanted.size() + 1);
    // The replacement is one for one, so the length is kept but different names may become equal.
    // The lookup in `used` further down tells them apart again.
    for (char c : wanted)
      legal.push_back(llvm::isAlnum(c) || c == '_' ? c : '_');
    // An empty name becomes "_" and "2x" becomes "_2x". The test for emptiness guards the call of
    // front().
    if (legal.empty() || llvm::isDigit(legal.front()))
      legal.insert(legal.begin(), '_');
    // This has to look at the repaired text, as a replacement can itself produce a keyword:
    // "always-comb" turns into "always_comb" and leaves here as "always_comb_". No keyword in the
    // table ends in an underscore, so one appended character settles it.
    if (isKeyword(legal))
      legal.push_back('_');
    // From here on `wanted` views the local string, which dies when the function returns. This is
    // why the returns below hand out the key from the map and not `wanted`.
    wanted = legal;
  }
  // The first request for a name gets it without a suffix. Lookup and claim are a single
  // operation, so the name is hashed once for both.
  if (auto [it, inserted] = used.try_emplace(wanted, false); inserted)
    return it->getKey();
  // Each base name remembers where its suffixes go on, so that many values
  // of one name (sibling regions number their values alike) cost linear
  // time.
  unsigned &suffix = nextSuffix[wanted];
  // A loop is needed because a suffixed name may have been requested literally before. After "x"
  // and "x_1", another "x" first tries "x_1", finds it taken and settles on "x_2". The counter
  // then stays at 2, so the next "x" starts with "x_3". The reference to the counter stays valid
  // throughout, since the loop inserts into `used` and not into `nextSuffix`.
  while (true) {
    // The new name needs no second check for legality: the base is legal already, and no keyword
    // ends in an underscore followed by digits. The name is claimed under its full text, so after
    // two requests for "x" a literal "x_1" becomes "x_1_1".
    auto [it, inserted] =
        used.try_emplace((wanted + "_" + llvm::Twine(++suffix)).str(), false);
    if (inserted)
      return it->getKey();
  }
}

// Writes text so that it cannot break out of the comment line it is printed on. Control
// characters, quotes and bytes outside printable ASCII come out as a backslash and two hex digits,
// and a backslash is doubled. A newline, for example, is written as \0A and does not end the line.
llvm::raw_ostream &verilog::operator<<(llvm::raw_ostream &os,
                                       CommentText comment) {
  // Most texts (every location's file name) need no escape: they are
  // written at once rather than a character at a time.
  if (llvm::all_of(comment.text, [](char c) {
        // These are exactly the characters that printEscapedString copies unchanged, so the short
        // path and the escaping path agree on every text. A change to one condition has to keep
        // that agreement.
        return llvm::isPrint(c) && c != '\\' && c != '"';
      }))
    return os << comment.text;
  llvm::printEscapedString(comment.text, os);
  return os;
}

// Collects the ports of the module for `pipeline` in their final order: clock, reset if present,
// go, stall if present, data inputs, data outputs, done. Names are claimed from `names` in the
// same order, so with a fresh namespace a data input called "clock" becomes "clock_1" while the
// control port keeps its name. A data port without a hardware width makes the whole call fail with
// a diagnostic; names claimed up to that point remain claimed.
FailureOr<ModuleSignature>
verilog::getModuleSignature(ScheduledPipelineOp pipeline,
                            llvm::ArrayRef<Value> extraInputs,
                            Namespace &names) {
  ModuleSignature signature;
  // The data ports stay in the signature as their own lists, next to the full list in `ports`. The
  // loops below therefore copy each port and do not move it.
  signature.dataPorts = getPorts(pipeline, extraInputs);
  // Keeps `ports` and `portNames` parallel: entry i of one belongs to entry i of the other. The
  // port itself retains the name it wanted, and only `portNames` holds the one that was granted.
  auto addPort = [&](Port port) {
    // The name is read before the port is moved from on the next line; swapping the two would pass
    // a moved-from string to the namespace.
    signature.portNames.push_back(names.add(port.name));
    signature.ports.push_back(std::move(port));
  };
  // Control ports are one bit wide. A null value marks those for which the signature records no
  // value of the pipeline.
  auto addControl = [&](Port::Kind kind, llvm::StringRef name, Value value) {
    addPort({kind, name.str(), 1, value});
  };
  auto addData = [&](const Port &port) -> LogicalResult {
    // This test comes before anything is recorded, so a port that cannot be exported leaves no
    // entry in either list. The diagnostic is placed at the pipeline and gives both the type and
    // the reason it has no hardware form.
    if (!port.width)
      return emitError(pipeline.getLoc(), "cannot export a port of type ")
             << port.value.getType() << " to SystemVerilog: "
             << getNoHardwareFormReason(port.value.getType());
    // The size before the push is the index that the port is about to get, so this line has to
    // stay ahead of addPort. Without reset and stall, clock and go hold indices 0 and 1, and an
    // extra port that comes first among the data ports is recorded as 2. The map lets a caller get
    // from the outside value to its port without a search.
    if (port.kind == Port::Kind::Extra)
      signature.extraPorts[port.value] = signature.ports.size();
    addPort(port);
    return success();
  };

  addControl(Port::Kind::Clock, "clock", Value());
  // The port exists only if the pipeline has a reset operand, so the indices of all later ports
  // depend on it. The same holds for stall below.
  if (pipeline.getReset())
    addControl(Port::Kind::Reset, "reset", Value());
  addControl(Port::Kind::Go, "go", Value());
  if (pipeline.getStall())
    addControl(Port::Kind::Stall, "stall", Value());
  // Iterating by reference is fine here although addData appends: it grows `ports`, which is a
  // different list from the one being walked.
  for (const Port &port : signature.dataPorts.inputs)
    if (failed(addData(port)))
      return failure();
  for (const Port &port : signature.dataPorts.outputs)
    if (failed(addData(port)))
      return failure();
  // Done is the one control port that carries a value, namely the pipeline's own done value.
  addControl(Port::Kind::Done, "done", pipeline.getDone());
  return signature;
}

/// Returns the module name that `pipeline` wants, given `index`, its
/// position among the pipelines of `function` (null outside functions).
static std::string getWantedModuleName(ScheduledPipelineOp pipeline,
                                       func::FuncOp function, unsigned index) {
  // An explicit name is taken as written and the index is ignored. It is neither repaired nor made
  // unique at this point.
  if (std::optional<llvm::StringRef> name = pipeline.getName())
    return name->str();
  // The null test is needed for pipelines outside functions, which use the fixed base "pipeline"
  // and so get names such as "pipeline_pipeline0".
  llvm::StringRef functionName = function ? function.getSymName() : "pipeline";
  // Positions start at 0, so the third pipeline of a function `fir` wants "fir_pipeline2". The
  // concatenation is turned into a string in the same expression because a Twine only refers to
  // its temporary parts.
  return (functionName + "_pipeline" + llvm::Twine(index)).str();
}

// Maps each scheduled pipeline under `root` to the module name it wants, in one walk of the IR
// instead of one walk per function. These are wishes only: two pipelines with the same explicit
// name have equal entries here. The keys are operation pointers, so the map is meaningful only
// while those operations exist.
llvm::DenseMap<Operation *, std::string>
verilog::getWantedModuleNames(Operation *root) {
  // A pipeline's position is the number of pipelines that a post-order walk
  // of its function visits before it. That walk is a stretch of the walk of
  // `root`, the one after the latter enters the function: the position is
  // the count of pipelines visited since then.
  llvm::DenseMap<Operation *, unsigned> visitedBefore;
  // Counts pipelines over the whole walk and is not reset per function. Positions come from
  // subtracting the count noted on entry to the scope.
  unsigned visited = 0;
  llvm::DenseMap<Operation *, std::string> names;
  // The staged form of walk calls back before, between and after the regions of an operation, so a
  // single traversal can both note the entry to a scope and act on leaving a pipeline.
  root->walk([&](Operation *op, const WalkStage &stage) {
    // An operation without regions cannot contain a pipeline, so it can be no scope and needs no
    // entry. Such operations are visited once, with both the before and the after stage true,
    // which is why the region count is tested here.
    if (stage.isBeforeAllRegions() && op->getNumRegions())
      visitedBefore[op] = visited;
    // Acting only after all regions gives the post-order: a pipeline nested in another is counted
    // before the one around it. Calls between two regions are dropped here too, so no pipeline is
    // counted twice.
    if (!stage.isAfterAllRegions() || !isa<PipelineOpInterface>(op))
      return;
    // Pipelines of other kinds get no name but are still counted below. If an unscheduled pipeline
    // comes first in `f`, a scheduled one after it wants "f_pipeline1".
    if (auto pipeline = dyn_cast<ScheduledPipelineOp>(op)) {
      // Finds the nearest enclosing function at any depth, so a pipeline inside a loop is numbered
      // along with the others of its function.
      auto function = pipeline->getParentOfType<func::FuncOp>();
      // Without a function the direct parent serves as the scope. A scope that the walk did not
      // enter, such as a parent above `root`, has no entry; lookup then yields 0 and the position
      // counts from the start of the walk.
      Operation *scope = function ? function : pipeline->getParentOp();
      // Suppose `f` and then `g` hold two pipelines each. On entering `g` the count is 2, and at
      // its second pipeline it is 3, so the position is 3 - 2 = 1 and the name "g_pipeline1".
      names[op] = getWantedModuleName(pipeline, function,
                                      visited - visitedBefore.lookup(scope));
    }
    // Incremented after the name is formed, so that a pipeline does not count itself and the first
    // one gets position 0.
    ++visited;
  });
  return names;
}

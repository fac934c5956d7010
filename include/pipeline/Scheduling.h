//===- Scheduling.h - Scheduling unscheduled pipelines ----------*- C++ -*-===//
//
// Turns a `pipeline.unscheduled` into a `pipeline.scheduled`: a timing model
// gives every operation a combinational delay and a latency, a scheduling
// problem collects the dependences, latencies and chaining limits of one
// pipeline, a solver assigns every operation a stage (fewest register bits
// with SDC, earliest stages with ASAP), and the schedule is applied by moving
// each operation into its stage, in `pipeline.src` form.
//
// Delays are kept in integer picoseconds, so that sums and comparisons with
// the clock period are exact.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SCHEDULING_H
#define QUARN_PIPELINE_SCHEDULING_H

#include "pipeline/PipelineOps.h"
#include "pipeline/ScheduleAlgorithm.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/PatternMatch.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/Support/KnownBits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {
namespace pipeline {

/// Delays are whole picoseconds.
using Picoseconds = int64_t;

/// The longest delay an operation may have and the longest clock period,
/// 1,000,000 ns: a path of more than nine million such delays in a row still
/// sums without overflow, and sums saturate beyond (`addDelays`).
constexpr Picoseconds kMaxDelay = 1'000'000'000;
/// The shortest clock period, 0.001 ns (one picosecond).
constexpr Picoseconds kMinClockPeriod = 1;
/// The largest operator library file, and its deepest nesting of JSON
/// objects and arrays.
constexpr uint64_t kMaxLibraryBytes = 1 << 20;
constexpr unsigned kMaxLibraryDepth = 64;

/// Converts nanoseconds to picoseconds, rounding to the nearest one.
Picoseconds toPicoseconds(double nanoseconds);

/// Returns the sum of two non-negative delays, or the largest delay that
/// `Picoseconds` holds when the sum does not fit.
Picoseconds addDelays(Picoseconds a, Picoseconds b);

/// Checks that `nanoseconds` is a clock period from `kMinClockPeriod` to
/// `kMaxDelay`; reports one outside that range, naming the option `option`,
/// at `loc`, and fails.
mlir::LogicalResult checkClockPeriod(double nanoseconds, mlir::Location loc,
                                     llvm::StringRef option = "clock-period");

/// Formats a delay in nanoseconds with at most three decimals and no
/// trailing zeros, e.g. "1.25".
std::string formatNanoseconds(Picoseconds delay);

/// Which operations compute constants, and which bits of integer values
/// are known. Constants are the results of `ConstantLike` operations and of
/// those without regions or memory effects whose folders turn their
/// operands, all constants, into constant results (as the SystemVerilog
/// export folds them); they cost no delay and no registers. Known bits
/// follow the `arith` integer operations from constants (LLVM's `KnownBits`
/// rules). Decisions are kept, so one folder serves one pass over
/// unchanging IR.
class ConstantFolder {
public:
  /// Returns true when the results of `op` are constants.
  bool isConstant(mlir::Operation *op);
  /// Returns the constant that `value` holds, or null.
  mlir::Attribute getConstant(mlir::Value value);
  /// Returns the known bits of an integer `value` (none for other types).
  llvm::KnownBits getKnownBits(mlir::Value value);
  /// Returns the operands of the subtraction that the arm `holds` of
  /// `select` takes under a guard that it does not wrap
  /// (`getGuardedDifference`), narrowed registers matched by known bits.
  std::optional<std::pair<mlir::Value, mlir::Value>>
  getGuardedDifference(mlir::arith::SelectOp select, bool holds);

private:
  /// Returns true when the known bits of `value` say that it is its low
  /// `width` bits, zero- (or sign-) extended.
  bool isRestored(mlir::Value value, unsigned width, bool isSigned);
  void visit(mlir::Operation *op);
  /// Folds `op`, whose operands are decided; `operandsOnly` tells whether
  /// its results depend on its operands only.
  bool fold(mlir::Operation *op, bool operandsOnly);
  void computeKnownBits(mlir::Operation *op);

  enum class State { Visiting, Constant, NotConstant };
  llvm::DenseMap<mlir::Operation *, State> states;
  llvm::DenseMap<mlir::Value, mlir::Attribute> constants;
  llvm::DenseMap<mlir::Value, llvm::KnownBits> knownBits;
  /// The answers of `getConstant` and `getKnownBits` by the value asked
  /// about, which may carry the value they hold across stages: once an
  /// operation is decided, neither changes.
  llvm::DenseMap<mlir::Value, mlir::Attribute> valueConstants;
  llvm::DenseMap<mlir::Value, llvm::KnownBits> valueKnownBits;
};

/// The delay of one gate level in the built-in delay table: 100 ps, about a
/// two-input gate with fanout of a 90 nm standard-cell process
/// (docs/Scheduling.md says how to calibrate for another).
constexpr Picoseconds kGateDelay = 100;

/// The timing of one operation.
struct OperatorTiming {
  /// The combinational delay. For an operation with a latency, the delay of
  /// its logic in front of its first register, in the stage that starts it.
  Picoseconds delay = 0;
  /// Cycles until the results are available; 0 for combinational logic.
  unsigned latency = 0;
};

/// When each bit of a value arrives, from the start of its stage; a bit that
/// is a constant (`kConstantBit`) arrives never and costs no gate. A value
/// that the model follows as a whole has one entry.
using BitArrivals = llvm::SmallVector<Picoseconds, 64>;
constexpr Picoseconds kConstantBit = -1;

/// Returns the latest arrival of `arrivals`, 0 when every bit is constant.
Picoseconds getLatestArrival(llvm::ArrayRef<Picoseconds> arrivals);

/// Delays and latencies of operations: a built-in table for the `arith`
/// integer operations, as a function of bit width, which an operator library
/// (a JSON file) overrides per operation name.
///
/// Paths are followed bit by bit by default: bitwise logic and wiring act on
/// each bit alone, an adder or comparator is its Kogge-Stone carry network
/// on the arrival of each input bit (so chained adders overlap), and every
/// other operation of the table, or of the library, takes its delay after
/// its latest input bit. `setBitLevel(false)` follows whole values instead:
/// each operation starts when its last operand arrives.
class TimingModel {
public:
  /// The built-in table alone.
  TimingModel() = default;

  /// Chooses between paths bit by bit (the default) and op by op.
  void setBitLevel(bool enable) { bitLevel = enable; }
  bool isBitLevel() const { return bitLevel; }

  /// Returns when the bits of `value` arrive when the value is there at
  /// `time` (every bit at once; known bits never, bit by bit).
  BitArrivals getReadyArrivals(mlir::Value value, Picoseconds time,
                               ConstantFolder &constants) const;

  /// Returns when the bits of the results of `op` arrive, when each value
  /// it takes in (its operands and, with regions, the values they use from
  /// above) arrives as `arrivalOf` says. An operation with several results
  /// gives them all the latest arrival, with as many bits as its widest.
  /// An addition whose operands are additions without another use is one
  /// multi-operand adder with them, when they are in its stage:
  /// `mayShareStage` tells which operations may be (by default every one;
  /// one that is not counts as a register).
  BitArrivals getResultArrivals(
      mlir::Operation *op,
      llvm::function_ref<BitArrivals(mlir::Value)> arrivalOf,
      ConstantFolder &constants,
      llvm::function_ref<bool(mlir::Operation *)> mayShareStage = {}) const;

  /// What `getResultArrivals` knows of an operation before it follows it:
  /// its timing, and whether its bits are followed one by one. It depends on
  /// the operation and its constants only, so that a walk that follows an
  /// operation from many sources finds it once.
  struct ArrivalRule {
    std::optional<OperatorTiming> timing;
    bool bitByBit = false;
  };
  ArrivalRule getArrivalRule(mlir::Operation *op,
                             ConstantFolder &constants) const;
  /// Whether the bits of the result of `op` are followed one by one (else
  /// the operation waits for its latest input bit).
  bool followsBitByBit(mlir::Operation *op, ConstantFolder &constants) const;
  /// As above, for an operation whose rule is `rule`.
  BitArrivals getResultArrivals(
      mlir::Operation *op, const ArrivalRule &rule,
      llvm::function_ref<BitArrivals(mlir::Value)> arrivalOf,
      ConstantFolder &constants,
      llvm::function_ref<bool(mlir::Operation *)> mayShareStage = {}) const;

  /// Reads the operator library at `path`. Reports a file that cannot be
  /// read, is not JSON or does not follow the library format at its file,
  /// line and column, and fails.
  static mlir::FailureOr<TimingModel> loadLibrary(mlir::MLIRContext *context,
                                                  llvm::StringRef path);

  /// Reads an operator library from `text`, reporting errors as being in
  /// the file `fileName`.
  static mlir::FailureOr<TimingModel> parseLibrary(mlir::MLIRContext *context,
                                                   llvm::StringRef text,
                                                   llvm::StringRef fileName);

  /// Returns the timing of `op`, or nothing when the model does not know it.
  /// Constants, and operations that `constants` finds to compute constants,
  /// take no time. A `pipeline.latency` has its own latency and, as delay,
  /// the longest combinational path through its body; ops in the body count
  /// as combinational whatever their latency.
  std::optional<OperatorTiming> getTiming(mlir::Operation *op,
                                          ConstantFolder &constants) const;

  /// Returns the delay of the logic that the SystemVerilog export writes for
  /// `op`: its delay, but for an operation that the model gives a latency of
  /// its own (a pipelined unit), the built-in delay of the plain operation
  /// when the table has one. Nothing when the model does not know `op`.
  std::optional<Picoseconds> getLogicDelay(mlir::Operation *op,
                                           ConstantFolder &constants) const;
  /// Returns the built-in timing of the operation named `name` at bit width
  /// `width` with operands that are neither constant nor known in any bit,
  /// or nothing when the table has no entry for it.
  static std::optional<OperatorTiming> getDefaultTiming(llvm::StringRef name,
                                                        unsigned width);

  /// One library entry: applies up to `maxWidth` bits when that is set, and
  /// only to operations with (or without) a constant operand when
  /// `constantOperand` is set.
  struct LibraryEntry {
    std::optional<unsigned> maxWidth;
    std::optional<bool> constantOperand;
    OperatorTiming timing;
  };

private:
  std::optional<OperatorTiming> getOwnTiming(mlir::Operation *op,
                                             ConstantFolder &constants) const;
  /// The library entry that gives the timing of `op`, or null.
  const LibraryEntry *findLibraryEntry(mlir::Operation *op,
                                       ConstantFolder &constants) const;

  llvm::StringMap<llvm::SmallVector<LibraryEntry, 1>> library;
  bool bitLevel = true;
};

/// Returns the built-in delay of `op`, an `arith` operation on signless
/// integers, from the delays measured by synthesis for its width and the
/// form of its operands (constants, known bits from `constants`); nothing
/// when the table does not cover it.
std::optional<Picoseconds> getBuiltinDelay(mlir::Operation *op,
                                           ConstantFolder &constants);

/// The widest hardware width (getHardwareWidth) of the operands and results
/// of `op`; 0 when none has a hardware form.
unsigned getOperationWidth(mlir::Operation *op);

struct BodyGraph;

/// The stages of one scheduled pipeline.
struct Schedule {
  /// The operations directly in the body, the terminator, constants and
  /// stage-invariant operations excepted, in dependence order.
  std::vector<mlir::Operation *> order;
  /// The stage of each of them.
  llvm::DenseMap<mlir::Operation *, unsigned> stages;
  /// The latency of each of them that the timing model gives one, other
  /// than a `pipeline.latency`: it goes into a latency region of its own.
  llvm::DenseMap<mlir::Operation *, unsigned> latencies;
  /// The stage-invariant operations, in dependence order: wires that every
  /// stage may use, with no stage of their own; they go to the first stage.
  std::vector<mlir::Operation *> invariantOps;
  unsigned numStages = 1;
  /// The bits of the registers that the schedule needs.
  uint64_t registerBits = 0;
};

/// The scheduling problem of one `pipeline.unscheduled`: its operations in
/// dependence order with their timing, the values they hand on, and the
/// difference constraints between their stages.
class SchedulingProblem {
public:
  /// Builds the problem. Reports an operation the timing model does not
  /// know, one that ends later than `clockPeriod` (its stage-invariant
  /// inputs' delay included; with the smallest period that works) and a
  /// dependence cycle, and fails. With `narrowRegisters`, a value costs the
  /// bits that its registers hold after narrowing (`ValueRanges`, with the
  /// operations that get a latency taken to give any value), as
  /// `materializeRegisters` with `narrowRegisters` builds them; else all the
  /// bits of its type.
  static mlir::FailureOr<SchedulingProblem>
  build(UnscheduledPipelineOp pipeline, const TimingModel &model,
        Picoseconds clockPeriod, bool narrowRegisters = false);

  /// Solves the problem. With `maxStages` (0 for no limit), reports on the
  /// pipeline when the schedule needs more stages, and fails.
  mlir::FailureOr<Schedule> solve(ScheduleAlgorithm algorithm,
                                  unsigned maxStages = 0) const;

  /// Difference constraint `stage[to] - stage[from] >= weight` between
  /// operations (indices into the dependence order). The index
  /// `getNumOperations()` stands for the pipeline's return.
  struct Constraint {
    unsigned to, from;
    int64_t weight;
  };

  /// A value that operations of the pipeline use: a pipeline input or an
  /// operation's result.
  struct Use {
    /// Index of the defining operation; unset for an input (stage 0).
    std::optional<unsigned> def;
    unsigned width;
    /// Boundaries it crosses for free (as a latency passthrough).
    unsigned freeCrossings;
    /// The operations using it, the return included.
    llvm::SmallVector<unsigned, 2> users;
  };

  unsigned getNumOperations() const { return operations.size(); }
  llvm::ArrayRef<mlir::Operation *> getOperations() const { return operations; }
  llvm::ArrayRef<Constraint> getConstraints() const { return constraints; }
  llvm::ArrayRef<Use> getUses() const { return uses; }

private:
  /// Takes the operations and values of `graph` in the dependence `order`.
  void renumber(const BodyGraph &graph, llvm::ArrayRef<unsigned> order);
  /// Adds the dependence, return and chaining constraints, sorted, with
  /// what `constants` knows of the body.
  void addConstraints(const TimingModel &model, ConstantFolder &constants,
                      Picoseconds clockPeriod);
  /// Returns the earliest stage of every operation and of the return (last)
  /// that satisfies the constraints.
  std::vector<int64_t> solveEarliest() const;
  /// Returns the earliest schedule with the fewest register bits, in the
  /// same form.
  mlir::FailureOr<std::vector<int64_t>>
  solveMinimumRegisters(unsigned maxStages) const;
  /// Sorts the constraints by `to`.
  void sortConstraints();
  /// Makes a schedule from the stages of the operations and the return.
  Schedule makeSchedule(llvm::ArrayRef<int64_t> stages) const;

  UnscheduledPipelineOp pipeline;
  /// The scheduled operations (constants and stage-invariant ones
  /// excepted) in dependence order.
  std::vector<mlir::Operation *> operations;
  std::vector<OperatorTiming> timings;
  /// When each operation can start in its stage: when its stage-invariant
  /// inputs arrive.
  std::vector<Picoseconds> starts;
  /// The stage-invariant operations, in dependence order, and when each
  /// one's results arrive.
  std::vector<mlir::Operation *> invariantOps;
  llvm::DenseMap<mlir::Operation *, Picoseconds> invariantArrival;
  /// Sorted by `to`; every `from` comes before its `to`.
  std::vector<Constraint> constraints;
  std::vector<Use> uses;
};

/// Rewrites `pipeline` into a `pipeline.scheduled` with the same operands,
/// names and results, holding each operation in the stage `schedule` gives
/// it. Values cross stages through `pipeline.src`; an operation with a
/// latency in the schedule is wrapped in a `pipeline.latency` of its own;
/// constants go to
/// the first stage that uses them; stage-invariant operations go to the
/// first stage, and every stage uses their results directly. Every change
/// goes through `rewriter`, so that patterns and conversions can call it.
ScheduledPipelineOp applySchedule(mlir::RewriterBase &rewriter,
                                  UnscheduledPipelineOp pipeline,
                                  const Schedule &schedule);

/// What the scheduler records on each `pipeline.scheduled` it makes, as the
/// discardable attribute `pipeline.schedule` (a dictionary of
/// `clock_period_ps` and, when one was used, `op_library`), so that reports
/// show the schedule under the model that made it.
struct ScheduleRecord {
  Picoseconds clockPeriod = 0;
  /// The operator library's path; empty for the built-in table alone.
  std::string opLibrary;

  /// Sets the record of `pipeline`.
  void attachTo(ScheduledPipelineOp pipeline) const;
  /// Returns the record of `pipeline`, or nothing when it has none (or a
  /// malformed one).
  static std::optional<ScheduleRecord> find(ScheduledPipelineOp pipeline);
};

/// The combinational timing of one stage of a scheduled pipeline.
struct StageTiming {
  /// The longest combinational path; unset when the timing model does not
  /// know an operation of the stage.
  std::optional<Picoseconds> delay;
  /// The operations on that path, in path order.
  llvm::SmallVector<mlir::Operation *, 4> criticalPath;
};

/// Computes the timing of every stage of `pipeline` in the stage chain.
/// Values arriving in registers, passthroughs or `pipeline.src`, from
/// outside the pipeline and constants are ready at the start of a stage; a
/// stage-invariant value arrives after its combinational depth from those,
/// in whatever stage it is read; results of a `pipeline.latency` leave a
/// register.
llvm::DenseMap<mlir::Block *, StageTiming>
analyzeStageTiming(ScheduledPipelineOp pipeline, const TimingModel &model);

/// Returns when each `pipeline.latency` directly in a stage of the chain of
/// `pipeline` starts there, under the timing of `analyzeStageTiming`: when
/// its last input arrives. Follows only the paths that lead to them, with
/// what `constants` knows of the pipeline.
llvm::DenseMap<mlir::Operation *, Picoseconds>
getLatencyStarts(ScheduledPipelineOp pipeline, const TimingModel &model,
                 ConstantFolder &constants);

/// The discardable attribute that marks a `pipeline.latency` whose body the
/// delay model cannot spread over its cycles: its registers follow all of
/// its logic, and synthesis has to retime them into it to meet the period.
constexpr llvm::StringLiteral kRetimeAttrName = "pipeline.retime";

/// Places the registers of the latency regions of `pipeline`, in
/// `pipeline.src` form, where the delay model (`model` at `clockPeriod`)
/// says they belong: a `pipeline.latency` of latency L whose body is longer
/// than its stage leaves after its inputs arrive becomes L chained regions
/// of latency 1 in its stage and the L-1 after it, each holding the part of
/// the body that fits one cycle, and each register carrying what the later
/// parts and the results need. Multiplications too long for a cycle are
/// written first as partial products summed by carry-save adders. The items
/// see the same results in the same cycles. A region whose body does not
/// fit its cycles this way keeps its form and is marked `kRetimeAttrName`.
void segmentLatencies(mlir::RewriterBase &rewriter,
                      ScheduledPipelineOp pipeline, const TimingModel &model,
                      Picoseconds clockPeriod);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SCHEDULING_H

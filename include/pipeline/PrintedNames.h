//===- PrintedNames.h - Value names as the IR printer gives them -*- C++
//-*-===//
//
// An `mlir::AsmState` names every value under the operation it is built on
// before anything can be asked of it. `PrintedNames` gives the same names
// (`%name`, `%12`, `%12#1`) to the values of the operations it is asked
// about, numbering only the regions that enclose them and their own.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_PRINTEDNAMES_H
#define QUARN_PIPELINE_PRINTEDNAMES_H

#include "mlir/IR/AsmState.h"
#include "mlir/IR/Operation.h"
#include "llvm/ADT/CachedHashString.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Allocator.h"

#include <deque>
#include <memory>
#include <optional>

namespace quarn {
namespace pipeline {

/// Names values as `mlir::AsmState(root, OpPrintingFlags().assumeVerified())`
/// does, in the custom form of verified IR: names that the operations give
/// through `OpAsmOpInterface`, made unique within the enclosing regions by
/// `_N` suffixes, `%argN` for the entry arguments of regions whose operation
/// names none, and numbers for the rest. Numbers and suffixes go on across
/// nested regions, and sibling regions start alike. Where the type of a
/// value names it (`OpAsmTypeInterface`), which these rules leave out, the
/// names come from an `AsmState` instead. The IR must not change meanwhile.
class PrintedNames {
public:
  explicit PrintedNames(mlir::Operation *root);
  ~PrintedNames();

  /// Names the values defined in the regions of `op`, at any depth, and
  /// those of the regions enclosing `op` up to the root. `op` is the root
  /// or lies under it; each region is numbered once.
  void nameValuesIn(mlir::Operation *op);

  /// Writes `value` as the printer writes it as an operand. `value` is
  /// defined in a region that `nameValuesIn` named.
  void printAsOperand(mlir::Value value, llvm::raw_ostream &os);

  /// Returns the name that the caller keeps with `value`, empty until it
  /// sets one, for `value` as above: kept beside the printed name, one
  /// lookup finds both. The name is referred to, not copied: it must stay
  /// where it is and end with a null character.
  llvm::StringRef getKeptName(mlir::Value value) {
    const char *kept = getEntry(value).kept;
    return kept ? llvm::StringRef(kept) : llvm::StringRef();
  }
  void setKeptName(mlir::Value value, llvm::StringRef name) {
    assert(name.data()[name.size()] == '\0' && "the name must end with a null");
    getEntry(value).kept = name.data();
  }

private:
  struct Scope;
  /// What numbering a region goes on from: its parent region's state once
  /// that is numbered.
  struct Context {
    unsigned nextValueID = 0, nextArgumentID = 0, nextConflictID = 0;
    /// The innermost scope holding names, or null, and whether it is the
    /// region's own.
    Scope *scope = nullptr;
    bool ownsScope = false;
  };
  /// A value's printed name or number, and the name kept with it. Small:
  /// there is one per value.
  struct Entry {
    /// The printed name (saved with its terminating null, at an even
    /// address) or, with the low bit set, the number shifted left by one;
    /// zero for results that print as `#i` of another one.
    uintptr_t nameOrID = 0;
    const char *kept = nullptr;

    static Entry named(const char *name) {
      return {reinterpret_cast<uintptr_t>(name), nullptr};
    }
    static Entry numbered(unsigned id) {
      return {(static_cast<uintptr_t>(id) << 1) | 1, nullptr};
    }
    bool isNumbered() const { return nameOrID & 1; }
    const char *getName() const {
      return reinterpret_cast<const char *>(nameOrID);
    }
    unsigned getID() const { return nameOrID >> 1; }
  };

  Entry &getEntry(mlir::Value value) {
    auto it = entries.find(value);
    assert(it != entries.end() && "the value's region is not named");
    return it->second;
  }

  const Context &getEndOf(mlir::Region *region);
  void numberSubtree(mlir::Region &region, Context start);
  Context numberRegion(mlir::Region &region, Context context);
  void numberOperation(mlir::Operation &op, Context &context);
  void setName(mlir::Value value, llvm::StringRef name, Context &context);
  const char *saveName(llvm::StringRef name);
  llvm::StringRef makeUnique(llvm::StringRef name, Context &context);
  bool isUsed(llvm::CachedHashStringRef name, const Scope *scope) const;
  void noteType(mlir::Type type);

  mlir::Operation *root;
  Context rootContext;
  llvm::DenseMap<mlir::Value, Entry> entries;
  /// The first result of each group of an operation that names results
  /// other than its first.
  llvm::DenseMap<mlir::Operation *, llvm::SmallVector<int, 2>> resultGroups;
  /// The state after each numbered region.
  llvm::DenseMap<mlir::Region *, Context> numbered;
  std::deque<Scope> scopes;
  llvm::BumpPtrAllocator allocator;
  /// Set once a value's type takes part in its naming.
  std::unique_ptr<mlir::AsmState> asmState;
  bool typeNamesValues = false;
};

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_PRINTEDNAMES_H

//===- PrintedNames.cpp - Value names as the IR printer gives them --------===//

#include "pipeline/PrintedNames.h"

#include "mlir/IR/OpImplementation.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/StringExtras.h"

#include <cstring>

using namespace mlir;
using namespace quarn::pipeline;

/// The names made unique while numbering one region, seen by the regions
/// nested in it.
struct PrintedNames::Scope {
  const Scope *parent;
  llvm::DenseSet<llvm::CachedHashStringRef> names;
};

PrintedNames::PrintedNames(Operation *root) : root(root) {
  // The root's regions start from nothing; its results are named in the
  // scope that encloses them.
  Context context;
  numberOperation(*root, context);
  rootContext.scope = context.scope;
  rootContext.ownsScope = false;
}

PrintedNames::~PrintedNames() = default;

void PrintedNames::nameValuesIn(Operation *op) {
  // Room for every value under `op` at once, rather than a table that
  // doubles and is copied as it fills.
  size_t numValues = 0;
  op->walk([&](Operation *nested) {
    numValues += nested->getNumResults();
    for (Region &region : nested->getRegions())
      for (Block &block : region)
        numValues += block.getNumArguments();
  });
  entries.reserve(entries.size() + numValues);
  Context start = op == root ? rootContext : getEndOf(op->getParentRegion());
  for (Region &region : op->getRegions())
    if (!numbered.count(&region))
      numberSubtree(region, start);
}

const PrintedNames::Context &PrintedNames::getEndOf(Region *region) {
  if (auto it = numbered.find(region); it != numbered.end())
    return it->second;
  Operation *parent = region->getParentOp();
  Context start =
      parent == root ? rootContext : getEndOf(parent->getParentRegion());
  return numbered[region] = numberRegion(*region, start);
}

void PrintedNames::numberSubtree(Region &region, Context start) {
  Context end = numberRegion(region, start);
  numbered[&region] = end;
  for (Operation &op : region.getOps())
    for (Region &nested : op.getRegions())
      numberSubtree(nested, end);
}

PrintedNames::Context PrintedNames::numberRegion(Region &region,
                                                 Context context) {
  context.ownsScope = false;
  if (auto asmOp = dyn_cast<OpAsmOpInterface>(region.getParentOp()))
    asmOp.getAsmBlockArgumentNames(region, [&](Value argument, StringRef name) {
      setName(argument, name, context);
    });
  for (Block &block : region) {
    bool isEntry = block.isEntryBlock();
    for (BlockArgument argument : block.getArguments()) {
      noteType(argument.getType());
      if (entries.contains(argument))
        continue;
      if (!isEntry) {
        setName(argument, "", context);
        continue;
      }
      llvm::SmallString<16> name("arg");
      name += llvm::utostr(context.nextArgumentID++);
      setName(argument, name, context);
    }
    for (Operation &op : block)
      numberOperation(op, context);
  }
  return context;
}

void PrintedNames::numberOperation(Operation &op, Context &context) {
  llvm::SmallVector<int, 2> groups(1, 0);
  if (auto asmOp = dyn_cast<OpAsmOpInterface>(&op))
    asmOp.getAsmResultNames([&](Value result, StringRef name) {
      setName(result, name, context);
      if (int number = cast<OpResult>(result).getResultNumber())
        groups.push_back(number);
    });
  for (Type type : op.getResultTypes())
    noteType(type);
  if (op.getNumResults() == 0)
    return;
  if (entries.try_emplace(op.getResult(0), Entry::numbered(context.nextValueID))
          .second)
    ++context.nextValueID;
  // The other results have entries too, for the names kept with them.
  for (Value result : op.getResults().drop_front())
    entries.try_emplace(result);
  if (groups.size() != 1) {
    llvm::array_pod_sort(groups.begin(), groups.end());
    resultGroups.try_emplace(&op, std::move(groups));
  }
}

void PrintedNames::setName(Value value, StringRef name, Context &context) {
  entries[value] = name.empty()
                       ? Entry::numbered(context.nextValueID++)
                       : Entry::named(makeUnique(name, context).data());
}

/// Saves `name` with a terminating null at an even address, which leaves
/// the low bit of an entry free to tell names from numbers.
const char *PrintedNames::saveName(StringRef name) {
  char *saved =
      static_cast<char *>(allocator.Allocate(name.size() + 1, llvm::Align(2)));
  std::memcpy(saved, name.data(), name.size());
  saved[name.size()] = '\0';
  return saved;
}

/// Returns `name` made an identifier the parser reads back: characters
/// other than letters, digits and `$._-` become their hexadecimal code (a
/// blank becomes `_`), with a `_` in front when that or a digit starts it,
/// as it could read as a number.
static StringRef sanitize(StringRef name, llvm::SmallVectorImpl<char> &buffer) {
  auto isValid = [](char c) {
    return llvm::isAlnum(c) || StringRef("$._-").contains(c);
  };
  if (llvm::all_of(name, isValid) && !llvm::isDigit(name.front()))
    return name;
  if (llvm::isDigit(name.front()) ||
      (!isValid(name.front()) && name.front() != ' '))
    buffer.push_back('_');
  for (char c : name) {
    if (isValid(c))
      buffer.push_back(c);
    else if (c == ' ')
      buffer.push_back('_');
    else
      llvm::append_range(buffer,
                         llvm::utohexstr(static_cast<unsigned char>(c)));
  }
  return StringRef(buffer.data(), buffer.size());
}

bool PrintedNames::isUsed(llvm::CachedHashStringRef name,
                          const Scope *scope) const {
  for (; scope; scope = scope->parent)
    if (scope->names.contains(name))
      return true;
  return false;
}

StringRef PrintedNames::makeUnique(StringRef wanted, Context &context) {
  llvm::SmallString<16> buffer;
  llvm::CachedHashStringRef name(sanitize(wanted, buffer));
  llvm::SmallString<64> probe;
  if (isUsed(name, context.scope)) {
    // The first free `name_N`, with N counting on across the region and the
    // regions nested in it.
    probe = name.val();
    probe.push_back('_');
    do {
      probe.resize(name.size() + 1);
      probe += llvm::utostr(context.nextConflictID++);
    } while (isUsed(llvm::CachedHashStringRef(probe), context.scope));
    name = llvm::CachedHashStringRef(probe);
  }
  name = llvm::CachedHashStringRef(StringRef(saveName(name.val()), name.size()),
                                   name.hash());
  // Each numbered region has a scope of its own, made when it first names
  // a value.
  if (!context.ownsScope) {
    context.scope = &scopes.emplace_back(Scope{context.scope, {}});
    context.ownsScope = true;
  }
  context.scope->names.insert(name);
  return name.val();
}

void PrintedNames::noteType(Type type) {
  if (isa<OpAsmTypeInterface>(type))
    typeNamesValues = true;
}

void PrintedNames::printAsOperand(Value value, llvm::raw_ostream &os) {
  if (typeNamesValues) {
    if (!asmState)
      asmState =
          std::make_unique<AsmState>(root, OpPrintingFlags().assumeVerified());
    value.printAsOperand(os, *asmState);
    return;
  }
  Value head = value;
  std::optional<unsigned> resultNumber;
  if (auto result = dyn_cast<OpResult>(value);
      result && result.getOwner()->getNumResults() != 1) {
    // Results print as `#i` of the first result of their group.
    Operation *owner = result.getOwner();
    unsigned number = result.getResultNumber();
    unsigned first = 0, end = owner->getNumResults();
    if (auto it = resultGroups.find(owner); it != resultGroups.end()) {
      llvm::ArrayRef<int> groups = it->second;
      const int *next = llvm::upper_bound(groups, static_cast<int>(number));
      first = *std::prev(next);
      if (next != groups.end())
        end = *next;
    }
    if (end - first != 1)
      resultNumber = number - first;
    head = owner->getResult(first);
  }
  const Entry &entry = entries.find(head)->second;
  os << '%';
  if (entry.isNumbered())
    os << entry.getID();
  else
    os << entry.getName();
  if (resultNumber)
    os << '#' << *resultNumber;
}

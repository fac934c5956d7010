//===- InitializerList.h - Initializer-list parsing and printing -*- C++
//-*-===//
//
// An initializer list binds region entry arguments to operands of the
// enclosing operation:
//
//   (%a = %x : i32, %b = %y : i8)
//
// Each entry is the new region argument, `=`, the operand that initializes
// it, `:` and the operand's type. An empty list is written `()`.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PARSING_UTIL_INITIALIZERLIST_H
#define QUARN_PARSING_UTIL_INITIALIZERLIST_H

#include "mlir/IR/OpImplementation.h"
#include "llvm/ADT/SmallVector.h"

namespace quarn {
namespace parsing_util {

/// Parses a parenthesized initializer list. On success, `arguments` holds one
/// region argument per entry (name and type set), `operands` the initializing
/// operands, `types` their types, and `names` one string attribute per entry
/// holding the name that getEntryName reads from the argument.
mlir::ParseResult parseInitializerList(
    mlir::OpAsmParser &parser,
    llvm::SmallVector<mlir::OpAsmParser::Argument, 1> &arguments,
    llvm::SmallVector<mlir::OpAsmParser::UnresolvedOperand, 1> &operands,
    llvm::SmallVector<mlir::Type, 6> &types, mlir::ArrayAttr &names);

/// Returns the name that an entry whose argument is written `ssaName` (with
/// its leading `%`) gives: the name without the `%`, or the empty name for a
/// numbered argument such as `%3`, which is how a value without a name prints.
llvm::StringRef getEntryName(llvm::StringRef ssaName);

/// Prints `inputs` paired with `arguments` as an initializer list. Entries are
/// written up to the shorter of the two ranges; the arguments print under
/// their current value names.
void printInitializerList(mlir::OpAsmPrinter &printer, mlir::ValueRange inputs,
                          llvm::ArrayRef<mlir::BlockArgument> arguments);

} // namespace parsing_util
} // namespace quarn

#endif // QUARN_PARSING_UTIL_INITIALIZERLIST_H

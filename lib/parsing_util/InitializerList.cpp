//===- InitializerList.cpp - Initializer-list parsing and printing --------===//

#include "parsing_util/InitializerList.h"

#include "mlir/IR/Builders.h"
#include "llvm/ADT/StringExtras.h"

using namespace mlir;

namespace quarn {
namespace parsing_util {

// Strips the leading `%`, so `ssaName` must not be empty: `%x` gives `x`, while an all-digit name
// such as `%12` gives an empty one. The result points into the characters of `ssaName`.
StringRef getEntryName(StringRef ssaName) {
  StringRef name = ssaName.drop_front();
  return llvm::all_of(name, llvm::isDigit) ? StringRef() : name;
}

// Reads `(%a = %b : i32, ...)`, where `()` is accepted and leaves `names` an empty array. Entries
// are appended, so after a failure the vectors may hold those parsed before it, with `names` not
// yet set.
ParseResult parseInitializerList(
    OpAsmParser &parser, llvm::SmallVector<OpAsmParser::Argument, 1> &arguments,
    llvm::SmallVector<OpAsmParser::UnresolvedOperand, 1> &operands,
    llvm::SmallVector<Type, 6> &types, ArrayAttr &names) {
  llvm::SmallVector<Attribute, 6> nameAttrs;
  auto parseEntry = [&]() -> ParseResult {
    OpAsmParser::Argument argument;
    OpAsmParser::UnresolvedOperand operand;
    Type type;
    if (parser.parseArgument(argument, /*allowType=*/false,
                             /*allowAttrs=*/false) ||
        parser.parseEqual() || parser.parseOperand(operand) ||
        parser.parseColonType(type))
      return failure();
    // The single type after the operand serves both sides of the `=`.
    argument.type = type;
    // Unnamed entries get an empty string, which keeps `names` index-aligned with the arguments.
    nameAttrs.push_back(
        parser.getBuilder().getStringAttr(getEntryName(argument.ssaName.name)));
    arguments.push_back(argument);
    operands.push_back(operand);
    types.push_back(type);
    return success();
  };
  if (parser.parseCommaSeparatedList(OpAsmParser::Delimiter::Paren, parseEntry))
    return failure();
  names = parser.getBuilder().getArrayAttr(nameAttrs);
  return success();
}

void printInitializerList(OpAsmPrinter &printer, ValueRange inputs,
                          llvm::ArrayRef<BlockArgument> arguments) {
  printer << '(';
  // Surplus inputs or arguments on the longer side are not printed.
  size_t count = std::min<size_t>(inputs.size(), arguments.size());
  for (size_t i = 0; i < count; ++i) {
    if (i)
      printer << ", ";
    printer << arguments[i] << " = " << inputs[i] << " : "
            << inputs[i].getType();
  }
  printer << ')';
}

} // namespace parsing_util
} // namespace quarn

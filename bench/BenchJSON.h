//===- BenchJSON.h - Writing benchmark tables as JSON -----------*- C++ -*-===//

#ifndef QUARN_BENCH_BENCHJSON_H
#define QUARN_BENCH_BENCHJSON_H

#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/raw_ostream.h"

namespace quarn {
namespace bench {

/// Writes `rows` to the file `path`, indented; reports a file that cannot be
/// written on standard error and returns false.
inline bool writeJSONFile(llvm::StringRef path, llvm::json::Array rows) {
  std::error_code error;
  llvm::raw_fd_ostream os(path, error);
  if (error) {
    llvm::errs() << "cannot write " << path << ": " << error.message() << "\n";
    return false;
  }
  os << llvm::formatv("{0:2}", llvm::json::Value(std::move(rows))) << "\n";
  return true;
}

} // namespace bench
} // namespace quarn

#endif // QUARN_BENCH_BENCHJSON_H

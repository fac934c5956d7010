// Every shipped example verifies and prints text that parses back to the same
// text, in both the custom and the generic form.
// RUN: for f in %examples/*.mlir; do pipeline-opt --verify-each "$f" > %t.1 && pipeline-opt %t.1 > %t.2 && diff %t.1 %t.2 && pipeline-opt --mlir-print-op-generic %t.1 | pipeline-opt > %t.3 && diff %t.1 %t.3 || exit 1; done

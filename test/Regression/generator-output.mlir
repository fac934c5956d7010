// The generator builds the same modules whichever compiler built it (each
// draw is a statement of its own: compilers evaluate a call's arguments in
// different orders). `make test` (gcc) and `make test-sanitize` (clang) check
// the same digests; a change to what the generator draws changes them.
// RUN: rm -rf %t && mkdir -p %t/any %t/hardware
// RUN: pipeline-generate --count=20 --seed=1 --output-dir=%t/any
// RUN: pipeline-generate --hardware --small-divisors --count=20 --seed=1 --output-dir=%t/hardware
// RUN: cat %t/any/*.mlir | md5sum | FileCheck %s --check-prefix=ANY
// RUN: cat %t/hardware/*.mlir | md5sum | FileCheck %s --check-prefix=HARDWARE

// ANY: aebd2c37a41bfa7bd83b0865707f8620
// HARDWARE: 62b4be1e1994cfaf5696dcdebda20fd7

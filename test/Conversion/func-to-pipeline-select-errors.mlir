// RUN: pipeline-opt --pipeline-from-func="functions=leaf" --split-input-file --verify-diagnostics %s
// RUN: not pipeline-opt --pipeline-from-func="functions=leaf,missing" %s 2>&1 | FileCheck %s --check-prefix=MISSING

// MISSING: error: no function named '@missing' to convert

func.func @leaf(%x: i8) -> i8 {
  return %x : i8
}
func.func @user(%x: i8) -> i8 {
  // expected-error @below {{'func.call' op uses '@leaf', which is converted to a pipeline; convert the user too}}
  %y = func.call @leaf(%x) : (i8) -> i8
  return %y : i8
}

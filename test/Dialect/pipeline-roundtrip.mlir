// RUN: pipeline-opt %s --allow-unregistered-dialect | pipeline-opt --allow-unregistered-dialect | FileCheck %s --strict-whitespace
// RUN: pipeline-opt %s --allow-unregistered-dialect --mlir-print-op-generic | pipeline-opt --allow-unregistered-dialect | FileCheck %s --strict-whitespace
// RUN: pipeline-opt %s --allow-unregistered-dialect > %t && pipeline-opt %t --allow-unregistered-dialect | diff %t -

// Every optional piece present: an escaped name, stall and reset, two inputs,
// two outputs, the stallability property and a discardable attribute. The
// entry enable clause is followed by two spaces.
// CHECK-LABEL: func.func @everything(
// CHECK-NEXT: {{^}}    %x, %y, %done = pipeline.scheduled "p\"q\\r"(%a = %arg0 : i32, %b = %arg1 : i8) stall(%arg5) clock(%arg2) reset(%arg4) go(%arg3) entryEn(%s0_enable)  {foo, stallability = [true]} -> (x : i32, y : i8) {{[{]$}}
// CHECK-NEXT: {{^}}      pipeline.stage ^bb1 regs(%a : i32) pass(%b : i8){{$}}
// CHECK-NEXT: {{^}}    ^bb1(%s1_reg0: i32, %s1_pass0: i8, %s1_enable: i1):  // pred: ^bb0{{$}}
// CHECK-NEXT: {{^}}      pipeline.return %s1_reg0, %s1_pass0 : i32, i8{{$}}
// CHECK-NEXT: {{^}}    }{{$}}
// CHECK-NEXT: {{^}}    return %x, %y, %done : i32, i8, i1{{$}}
func.func @everything(%in0: i32, %in1: i8, %clk: !seq.clock, %go: i1,
                      %rst: i1, %stall: i1) -> (i32, i8, i1) {
  %x, %y, %done = pipeline.scheduled "p\"q\\r"(%a = %in0 : i32, %b = %in1 : i8)
      stall(%stall) clock(%clk) reset(%rst) go(%go) entryEn(%en)
      {foo, stallability = [true]} -> (x : i32, y : i8) {
    pipeline.stage ^bb1 regs(%a : i32) pass(%b : i8)
  ^bb1(%r: i32, %p: i8, %en1: i1):
    pipeline.return %r, %p : i32, i8
  }
  return %x, %y, %done : i32, i8, i1
}

// The name is written as stored: UTF-8 text stays as it is, only a control
// character is escaped.
// CHECK-LABEL: func.func @name_text(
// CHECK-NEXT: {{^}}    %done = pipeline.unscheduled "café\0At"() clock(%arg0) go(%arg1) entryEn(%s0_enable)  -> () {{[{]$}}
func.func @name_text(%clk: !seq.clock, %go: i1) -> i1 {
  %done = pipeline.unscheduled "café\0at"() clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return %done : i1
}

// Nothing optional: no name, no inputs, no outputs, no attributes. The
// initializer list follows the operation name directly.
// CHECK-LABEL: func.func @nothing(
// CHECK-NEXT: {{^}}    %done = pipeline.scheduled() clock(%arg0) go(%arg1) entryEn(%s0_enable)  -> () {{[{]$}}
// CHECK-NEXT: {{^}}      pipeline.return{{$}}
func.func @nothing(%clk: !seq.clock, %go: i1) -> i1 {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return %done : i1
}

// Reset without stall, and stall without reset, on the unscheduled form. An
// output name that is no keyword is quoted; result numbers may feed inputs
// and keyword operands. `stallability` is no property of this form and stays
// a discardable attribute.
// CHECK-LABEL: func.func @unscheduled(
// CHECK-NEXT: {{^}}    %0:3 = "test.values"() : () -> (i32, i1, i1){{$}}
// CHECK-NEXT: {{^}}    %not_a_keyword, %done = pipeline.unscheduled "u"(%a = %0#0 : i32) clock(%arg0) reset(%0#2) go(%0#1) entryEn(%s0_enable)  -> ("not a keyword" : i32) {{[{]$}}
// CHECK-NEXT: {{^}}      pipeline.return %a : i32{{$}}
// CHECK-NEXT: {{^}}    }{{$}}
// CHECK-NEXT: {{^}}    %done_0 = pipeline.unscheduled() stall(%0#2) clock(%arg0) go(%0#1) entryEn(%s0_enable)  {stallability = [true]} -> () {{[{]$}}
func.func @unscheduled(%clk: !seq.clock) {
  %v:3 = "test.values"() : () -> (i32, i1, i1)
  %out, %done = pipeline.unscheduled "u"(%a = %v#0 : i32) clock(%clk)
      reset(%v#2) go(%v#1) entryEn(%en) -> ("not a keyword" : i32) {
    pipeline.return %a : i32
  }
  %done2 = pipeline.unscheduled() stall(%v#2) clock(%clk) go(%v#1)
      entryEn(%en) {stallability = [true]} -> () {
    pipeline.return
  }
  return
}

// Where the text gives no name, the attribute dictionary may: the name then
// prints in its place in the text. On the unscheduled form, `stallability`
// of any kind is a discardable attribute.
// CHECK-LABEL: func.func @name_from_dictionary(
// CHECK-NEXT: {{^}}    %done = pipeline.scheduled "p"() clock(%arg0) go(%arg1) entryEn(%s0_enable)  -> () {{[{]$}}
// CHECK: {{^}}    %done_0 = pipeline.unscheduled "u"() clock(%arg0) go(%arg1) entryEn(%s0_enable)  {stallability = 1 : i64} -> () {{[{]$}}
func.func @name_from_dictionary(%clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) {name = "p"} -> () {
    pipeline.return
  }
  %done2 = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%en) {name = "u", stallability = 1} -> () {
    pipeline.return
  }
  return
}

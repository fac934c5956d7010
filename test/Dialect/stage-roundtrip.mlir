// RUN: pipeline-opt %s | pipeline-opt | FileCheck %s --strict-whitespace
// RUN: pipeline-opt %s --mlir-print-op-generic | pipeline-opt | FileCheck %s --strict-whitespace
// RUN: pipeline-opt %s > %t && pipeline-opt %t | diff %t -
// RUN: pipeline-opt %s --mlir-print-op-generic | FileCheck %s --check-prefix=PROPS

// Each stage terminator below shows one form of the register and passthrough
// groups. PROPS checks what parsing stored for it.
// CHECK-LABEL: func.func @forms(
// CHECK-NEXT: {{^}}    %done = pipeline.scheduled(%a = %arg0 : i32, %b = %arg1 : i8) clock(%arg2) go(%arg3) entryEn(%s0_enable)  -> () {{[{]$}}
// PROPS-LABEL: sym_name = "forms"

// A named, clock-gated register and an unnamed register gated twice.
// CHECK-NEXT: {{^}}      pipeline.stage ^bb1 regs("x" = %a : i32 gated by [%arg4], %b : i8 gated by [%arg5, %arg6]) {{$}}
// CHECK-NEXT: {{^}}    ^bb1(%x: i32, %s1_reg1: i8, %s1_enable: i1):  // pred: ^bb0{{$}}
// PROPS: "pipeline.stage"(%{{.+}}, %{{.+}}, %arg4, %arg5, %arg6)[^bb1] <{clockGatesPerRegister = [1, 2], operandSegmentSizes = array<i32: 2, 0, 3>, registerNames = ["x", ""]}> : (i32, i8, i1, i1, i1) -> ()

// An empty gate list prints as an ungated register; a name with a quote and
// a backslash is escaped.
// CHECK-NEXT: {{^}}      pipeline.stage ^bb2 regs(%x : i32) pass("q\22\\" = %s1_reg1 : i8, %s1_enable : i1){{$}}
// CHECK-NEXT: {{^}}    ^bb2(%s2_reg0: i32, %[[Q:[^:]+]]: i8, %s2_pass1: i1, %s2_enable: i1):  // pred: ^bb1{{$}}
// PROPS: "pipeline.stage"(%{{.+}}, %{{.+}}, %{{.+}})[^bb2] <{clockGatesPerRegister = [0], operandSegmentSizes = array<i32: 1, 2, 0>, passthroughNames = ["q\22\\", ""], registerNames = [""]}> : (i32, i8, i1) -> ()

// Passthroughs alone: two spaces between the block and `pass`.
// CHECK-NEXT: {{^}}      pipeline.stage ^bb3  pass(%[[Q]] : i8){{$}}
// CHECK-NEXT: {{^}}    ^bb3(%s3_pass0: i8, %s3_enable: i1):  // pred: ^bb2{{$}}
// PROPS: "pipeline.stage"(%{{.+}})[^bb3] <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: 0, 1, 0>, passthroughNames = [""]}> : (i8) -> ()

// Empty groups print as nothing; other attributes stay in the dictionary.
// CHECK-NEXT: {{^}}      pipeline.stage ^bb4   {foo}{{$}}
// CHECK-NEXT: {{^}}    ^bb4(%s4_enable: i1):  // pred: ^bb3{{$}}
// PROPS: "pipeline.stage"()[^bb4] <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: 0, 0, 0>}> {foo} : () -> ()

// A bare stage terminator ends in two spaces.
// CHECK-NEXT: {{^}}      pipeline.stage ^bb5  {{$}}
// CHECK-NEXT: {{^}}    ^bb5(%s5_enable: i1):  // pred: ^bb4{{$}}
// CHECK-NEXT: {{^}}      pipeline.return{{$}}
// PROPS: "pipeline.stage"()[^bb5] <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
func.func @forms(%x: i32, %y: i8, %clk: !seq.clock, %go: i1,
                 %g: i1, %h: i1, %k: i1) {
  %done = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk) go(%go)
      entryEn(%en) -> () {
    pipeline.stage ^bb1 regs("x" = %a : i32 gated by [%g], %b : i8 gated by [%h, %k])
  ^bb1(%r0: i32, %r1: i8, %en1: i1):
    pipeline.stage ^bb2 regs(%r0 : i32 gated by []) pass("q\"\\" = %r1 : i8, %en1 : i1)
  ^bb2(%s0: i32, %p0: i8, %p1: i1, %en2: i1):
    pipeline.stage ^bb3 pass(%p0 : i8)
  ^bb3(%p: i8, %en3: i1):
    pipeline.stage ^bb4 regs() pass() {foo}
  ^bb4(%en4: i1):
    pipeline.stage ^bb5
  ^bb5(%en5: i1):
    pipeline.return
  }
  return
}

// RUN: pipeline-opt %s -split-input-file -verify-diagnostics

// An output name must be a keyword or a string literal.
func.func @output_name_not_keyword(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected valid keyword}}
  %o:2 = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%en) -> (1 : i32) {
    %c = arith.constant 0 : i32
    pipeline.return %c : i32
  }
  return
}

// -----

// The keyword operands come in a fixed order: stall, clock, reset, go.
func.func @reset_before_clock(%clk: !seq.clock, %go: i1, %rst: i1) {
  // expected-error @+1 {{expected 'clock'}}
  %done = pipeline.unscheduled() reset(%rst) clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}

// -----

func.func @stall_after_clock(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{expected 'go'}}
  %done = pipeline.unscheduled() clock(%clk) stall(%stall) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}

// -----

func.func @missing_entry_enable(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected 'entryEn'}}
  %done = pipeline.scheduled() clock(%clk) go(%go) -> () {
    pipeline.return
  }
  return
}

// -----

// The entry enable is always i1 and is written without a type.
func.func @typed_entry_enable(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected ')'}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en : i1) -> () {
    pipeline.return
  }
  return
}

// -----

// The output list is introduced by an arrow, even when it is empty.
func.func @missing_arrow(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected '->'}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) () {
    pipeline.return
  }
  return
}

// -----

// A name without an initializer list.
func.func @name_without_initializer_list(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected '('}}
  %done = pipeline.scheduled "p" clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}

// -----

func.func @initializer_without_operand(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected '='}}
  %done = pipeline.scheduled(%a : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}

// -----

// The written input type is the type the operand is resolved against.
// expected-note @+1 {{prior use here}}
func.func @input_type_mismatch(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{use of value '%x' expects different type than prior uses: 'i64' vs 'i32'}}
  %done = pipeline.scheduled(%a = %x : i64) clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}

// -----

// The clock operand is resolved as a clock, the others as i1.
// expected-note @+1 {{prior use here}}
func.func @clock_not_a_clock(%clk: i1, %go: i1) {
  // expected-error @+1 {{use of value '%clk' expects different type than prior uses: '!seq.clock' vs 'i1'}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}

// -----

// expected-note @+1 {{prior use here}}
func.func @go_not_i1(%clk: !seq.clock, %go: i2) {
  // expected-error @+1 {{use of value '%go' expects different type than prior uses: 'i1' vs 'i2'}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}

// -----

// The body's arguments may not shadow values from outside the pipeline.
// expected-note @+1 {{previously referenced here}}
func.func @entry_enable_shadows(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{region entry argument '%go' is already in use}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%go) -> () {
    pipeline.return
  }
  return
}

// -----

// The attributes that the textual form carries elsewhere may not also be
// written in the attribute dictionary. `name` may, where the text gives none
// (pipeline-roundtrip.mlir); given twice, it is an error.
func.func @name_in_text_and_dictionary(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'name' is given by the textual form and must not appear in the attribute dictionary}}
  %done = pipeline.scheduled "q"() clock(%clk) go(%go) entryEn(%en) {name = "p"} -> () {
    pipeline.return
  }
  return
}

// -----

func.func @input_names_in_dictionary(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'inputNames' is given by the textual form and must not appear in the attribute dictionary}}
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%en) {inputNames = []} -> () {
    pipeline.return
  }
  return
}

// -----

func.func @output_names_in_dictionary(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'outputNames' is given by the textual form and must not appear in the attribute dictionary}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) {outputNames = []} -> () {
    pipeline.return
  }
  return
}

// -----

// The segment sizes come from the operands, under either spelling.
func.func @segment_sizes_in_dictionary(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'operandSegmentSizes' is given by the textual form and must not appear in the attribute dictionary}}
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%en) {operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>} -> () {
    pipeline.return
  }
  return
}

// -----

func.func @legacy_segment_sizes_in_dictionary(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'operand_segment_sizes' is given by the textual form and must not appear in the attribute dictionary}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) {operand_segment_sizes = array<i32: 0, 0, 1, 0, 1>} -> () {
    pipeline.return
  }
  return
}

// -----

// A property's constraint is the verifier's to check, on the operation.
func.func @bad_stallability(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op attribute 'stallability' failed to satisfy constraint: 1-bit boolean array attribute}}
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go) entryEn(%en) {stallability = [1]} -> () {
    pipeline.return
  }
  return
}

// -----

// Without a stall signal as well: the generated check comes before the
// pipeline's own.
func.func @bad_stallability_without_stall(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op attribute 'stallability' failed to satisfy constraint: 1-bit boolean array attribute}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) {stallability = [1]} -> () {
    pipeline.return
  }
  return
}

// -----

// A parse error later in the text comes first: the verifier never runs.
func.func @bad_stallability_then_parse_error(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{expected valid keyword}}
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go) entryEn(%en) {stallability = [1]} -> (1 : i32) {
    pipeline.return
  }
  return
}

// -----

func.func @bad_stallability_and_input_names(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{'inputNames' is given by the textual form and must not appear in the attribute dictionary}}
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go) entryEn(%en) {stallability = [1], inputNames = []} -> () {
    pipeline.return
  }
  return
}

// -----

// A value that cannot become the property at all is an error at the
// dictionary, before anything later in the text.
func.func @stallability_not_an_array(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{Invalid attribute `stallability` in property conversion: 1 : i64}}
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go) entryEn(%en) {stallability = 1} -> (1 : i32) {
    pipeline.return
  }
  return
}

// -----

func.func @name_not_a_string(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{Invalid attribute `name` in property conversion: 1 : i64}}
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%en) {name = 1} -> () {
    pipeline.return
  }
  return
}

// -----

// The dictionary's entries are checked in their written order.
func.func @wrong_kind_before_given_name(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{Invalid attribute `stallability` in property conversion: true}}
  %done = pipeline.scheduled "q"() stall(%stall) clock(%clk) go(%go) entryEn(%en) {stallability = true, name = "p"} -> () {
    pipeline.return
  }
  return
}

// -----

func.func @given_name_before_wrong_kind(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{'name' is given by the textual form and must not appear in the attribute dictionary}}
  %done = pipeline.scheduled "q"() stall(%stall) clock(%clk) go(%go) entryEn(%en) {name = "p", stallability = 1} -> () {
    pipeline.return
  }
  return
}

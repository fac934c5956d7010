// RUN: pipeline-opt %s -split-input-file -verify-diagnostics --allow-unregistered-dialect

// A result used in the stage that holds the latency, directly and inside the
// body of another latency region of that stage.
func.func @same_stage_use(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %r = pipeline.latency 2 -> (i32) {
      pipeline.latency.return %a : i32
    }
    %t = arith.constant 0 : i32
    // expected-note @below {{use was operand 1. The result is available 2 stages later than this use.}}
    %u = arith.addi %t, %r : i32
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @nested_same_stage_use(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %r = pipeline.latency 3 -> (i32) {
      pipeline.latency.return %a : i32
    }
    %s = pipeline.latency 1 -> (i32) {
      // expected-note @below {{use was operand 0. The result is available 3 stages later than this use.}}
      %m = arith.muli %r, %a : i32
      pipeline.latency.return %m : i32
    }
    pipeline.return %a : i32
  }
  return
}

// -----

// Cross-stage uses through pipeline.src: available from stage M[S] + latency
// on, counted from the stage of the latency region, which need not be the
// entry stage.
func.func @src_too_early(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %r = pipeline.latency 2 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.stage ^bb1
  ^bb1(%e1: i1):
    // expected-note @below {{use was operand 0. The result is available 1 stages later than this use.}}
    %v = pipeline.src %r : i32
    pipeline.stage ^bb2
  ^bb2(%e2: i1):
    %v2 = pipeline.src %r : i32
    pipeline.return %v2 : i32
  }
  return
}

// -----

func.func @src_too_early_from_later_stage(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%e1: i1):
    %b = pipeline.src %a : i32
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %r = pipeline.latency 3 -> (i32) {
      pipeline.latency.return %b : i32
    }
    pipeline.stage ^bb2
  ^bb2(%e2: i1):
    pipeline.stage ^bb3
  ^bb3(%e3: i1):
    // expected-note @below {{use was operand 0. The result is available 1 stages later than this use.}}
    %v = pipeline.src %r : i32
    pipeline.return %v : i32
  }
  return
}

// -----

// Accepted: the first use is exactly latency stages later, the second one
// further on.
func.func @src_in_time(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%e1: i1):
    %b = pipeline.src %a : i32
    %r = pipeline.latency 2 -> (i32) {
      pipeline.latency.return %b : i32
    }
    pipeline.stage ^bb2
  ^bb2(%e2: i1):
    pipeline.stage ^bb3
  ^bb3(%e3: i1):
    %v = pipeline.src %r : i32
    pipeline.stage ^bb4
  ^bb4(%e4: i1):
    %w = pipeline.src %r : i32
    pipeline.return %w : i32
  }
  return
}

// -----

// The stage terminator of the latency's own stage: a passthrough clears the
// use, also when the same value is registered as well.
func.func @passthrough(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 2 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.stage ^bb1 pass(%r : i32)
  ^bb1(%p: i32, %e1: i1):
    pipeline.return %p : i32
  }
  return
}

// -----

func.func @register_and_passthrough(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 2 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.stage ^bb1 regs(%r : i32) pass(%r : i32)
  ^bb1(%q: i32, %p: i32, %e1: i1):
    pipeline.return %p : i32
  }
  return
}

// -----

func.func @register_only(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %r = pipeline.latency 2 -> (i32) {
      pipeline.latency.return %a : i32
    }
    // expected-note @below {{use was operand 1. The result is available 2 stages later than this use.}}
    pipeline.stage ^bb1 regs(%a : i32, %r : i32)
  ^bb1(%q: i32, %p: i32, %e1: i1):
    pipeline.return %p : i32
  }
  return
}

// -----

// Two results used too early: result 0 is reported although a use of result 1
// comes first in the text, and of result 0's uses the first one in its use
// list, which is the one parsed last.
func.func @first_failing_use(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %r:2 = pipeline.latency 2 -> (i32, i32) {
      pipeline.latency.return %a, %a : i32, i32
    }
    %u = arith.addi %r#1, %a : i32
    %v = arith.addi %a, %r#0 : i32
    // expected-note @below {{use was operand 0. The result is available 2 stages later than this use.}}
    %w = arith.addi %r#0, %a : i32
    pipeline.return %a : i32
  }
  return
}

// -----

// Inside an unscheduled pipeline the latency verifier checks nothing: neither
// the uses nor the number of results.
func.func @unscheduled(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 5 -> (i32) {
      pipeline.latency.return %a : i32
    }
    %u = arith.addi %r, %r : i32
    "pipeline.latency"() <{latency = 1 : i32}> ({
      "pipeline.latency.return"() : () -> ()
    }) : () -> ()
    pipeline.return %u : i32
  }
  return
}

// -----

func.func @no_results(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op expected at least one result type.}}
    "pipeline.latency"() <{latency = 1 : i32}> ({
      "pipeline.latency.return"() : () -> ()
    }) : () -> ()
    pipeline.return %a : i32
  }
  return
}

// -----

// Returned values against the results: the count first, then each type.
func.func @return_count(%x: i32, %c: i1, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32, %b = %c : i1) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r:2 = pipeline.latency 2 -> (i32, i1) {
      // expected-error @below {{'pipeline.latency.return' op expected 2 return values, got 1.}}
      pipeline.latency.return %a : i32
    }
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @return_type(%x: i32, %c: i1, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32, %b = %c : i1) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r:2 = pipeline.latency 2 -> (i32, i1) {
      // expected-error @below {{'pipeline.latency.return' op expected return value of type 'i32', got 'i1'.}}
      pipeline.latency.return %b, %a : i1, i32
    }
    pipeline.return %a : i32
  }
  return
}

// -----

// The implicit terminator of a body written without one returns nothing; it
// stands at the location of the latency operation.
func.func @implicit_terminator_with_results(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency.return' op expected 2 return values, got 0.}}
    %r:2 = pipeline.latency 3 -> (i32, i32) {
    }
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @latency_outside_pipeline() {
  // expected-error @below {{'pipeline.latency' op expects parent op to be one of 'pipeline.unscheduled, pipeline.scheduled'}}
  %r = pipeline.latency 2 -> (i32) {
    %c = arith.constant 0 : i32
    pipeline.latency.return %c : i32
  }
  return
}

// -----

func.func @return_outside_latency(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency.return' op expects parent op 'pipeline.latency'}}
    pipeline.latency.return %a : i32
    pipeline.return %a : i32
  }
  return
}

// -----

// The generated invariants, in their order: the latency, the result types,
// the region; the implicit terminator is checked after the body.
func.func @missing_latency(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op requires attribute 'latency'}}
    %r = "pipeline.latency"() ({
      "pipeline.latency.return"(%a) : (i32) -> ()
    }) : () -> !token.token
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @token_result(%x: i32, %t: !token.token, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op result #1 must be variadic of any non-token type, but got '!token.token'}}
    %r:2 = "pipeline.latency"() <{latency = 1 : i32}> ({
    }) : () -> (i32, !token.token)
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @empty_region(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op region #0 ('body') failed to verify constraint: region with 1 blocks}}
    "pipeline.latency"() <{latency = 1 : i32}> ({
    }) : () -> ()
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @wrong_terminator(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op expects regions to end with 'pipeline.latency.return', found 'test.end'}}
    // expected-note @below {{in custom textual format, the absence of terminator implies 'pipeline.latency.return'}}
    "pipeline.latency"() <{latency = 1 : i32}> ({
      "test.end"() : () -> ()
    }) : () -> ()
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @zero_latency(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    %r = pipeline.latency 0 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %r : i32
  }
  return
}

// -----

// The 32-bit pattern 2^31 reads as a negative signed value.
func.func @latency_sign_bit(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    %r = pipeline.latency 2147483648 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %r : i32
  }
  return
}

// -----

// A latency in the attribute dictionary is checked while parsing.
func.func @latency_in_attr_dict(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 2 -> (i32) {
      pipeline.latency.return %a : i32
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    } {latency = 0 : i32}
    pipeline.return %r : i32
  }
  return
}

// -----

func.func @latency_not_integer(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @below {{invalid kind of attribute specified}}
    %r = pipeline.latency "two" -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %r : i32
  }
  return
}

// -----

func.func @return_missing_types(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 2 -> (i32) {
      // expected-error @below {{number of operands and types do not match: got 1 operands and 0 types}}
      pipeline.latency.return %a
    }
    pipeline.return %r : i32
  }
  return
}

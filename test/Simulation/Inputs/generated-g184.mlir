module {
  func.func @p0(%arg0: !seq.clock, %arg1: i1, %arg2: i1, %arg3: i1, %arg4: index, %arg5: i32) -> (i32, i32, i1, i1) {
    %0, %out, %_1abc, %done = pipeline.scheduled "a"(%s1_reg0 = %arg4 : index) stall(%arg3) clock(%arg0) reset(%arg2) go(%arg1) entryEn(%s0_enable)  {stallability = [false, true, true, false]} -> ("" : i32, out : i32, "1abc" : i1) {
      %1 = pipeline.latency 1 -> (i64) {
        %13 = arith.addi %s0_enable, %s0_enable : i1
        %c0_i64 = arith.constant 0 : i64
        pipeline.latency.return %c0_i64 : i64
      }
      pipeline.stage ^bb1  
    ^bb1(%s1_enable: i1):  // pred: ^bb0
      %2 = arith.addi %arg4, %arg4 : index
      %3 = pipeline.src %s0_enable : i1
      %4 = pipeline.src %s0_enable : i1
      %5 = pipeline.src %1 : i64
      pipeline.stage ^bb2  
    ^bb2(%s2_enable: i1):  // pred: ^bb1
      %6:2 = pipeline.latency 3 -> (index, i32) {
        pipeline.latency.return %arg4, %arg5 : index, i32
      }
      %7 = arith.addi %s2_enable, %s2_enable : i1
      %8 = pipeline.src %s1_reg0 : index
      pipeline.stage ^bb3  
    ^bb3(%s3_enable: i1):  // pred: ^bb2
      %9:3 = pipeline.latency 2 -> (index, i32, i32) {
        %c0_i32 = arith.constant 0 : i32
        pipeline.latency.return %arg4, %arg5, %c0_i32 : index, i32, i32
      }
      %10:3 = pipeline.latency 3 -> (i64, index, i8) {
        %13 = arith.addi %s3_enable, %s3_enable : i1
        %true = arith.constant true
        %c1_i64 = arith.constant 1 : i64
        %c1_i8 = arith.constant 1 : i8
        pipeline.latency.return %c1_i64, %arg4, %c1_i8 : i64, index, i8
      }
      pipeline.stage ^bb4  
    ^bb4(%s4_enable: i1):  // pred: ^bb3
      %11 = arith.addi %arg4, %arg4 : index
      %12 = pipeline.latency 4 -> (i32) {
        pipeline.latency.return %arg5 : i32
      }
      pipeline.return %arg5, %arg5, %s4_enable : i32, i32, i1
    }
    return %0, %out, %_1abc, %done : i32, i32, i1, i1
  }
}

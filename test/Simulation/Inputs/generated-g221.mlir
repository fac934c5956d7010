module {
  func.func @p0(%arg0: !seq.clock, %arg1: i1, %arg2: i1, %arg3: i1, %arg4: i32) -> (i32, index, i1) {
    %s1_reg0, %done, %done_0 = pipeline.scheduled() stall(%arg3) clock(%arg0) reset(%arg2) go(%arg1) entryEn(%s0_enable)  {stallability = [false, false, true, true, true, true]} -> (s1_reg0 : i32, done : index) {
      %c0_i8 = arith.constant 0 : i8
      %0 = arith.addi %c0_i8, %c0_i8 : i8
      %1 = pipeline.latency 1 -> (i64) {
        %6 = arith.addi %arg4, %arg4 : i32
        %c0_i64 = arith.constant 0 : i64
        pipeline.latency.return %c0_i64 : i64
      }
      pipeline.stage ^bb1  
    ^bb1(%s1_enable: i1):  // pred: ^bb0
      pipeline.stage ^bb2  
    ^bb2(%s2_enable: i1):  // pred: ^bb1
      %c0_i32 = arith.constant 0 : i32
      %2:3 = pipeline.latency 2 -> (i8, i32, i64) {
        %c1_i32 = arith.constant 1 : i32
        %6 = arith.addi %c1_i32, %c0_i32 : i32
        %c0_i8_1 = arith.constant 0 : i8
        %c0_i64 = arith.constant 0 : i64
        pipeline.latency.return %c0_i8_1, %c0_i32, %c0_i64 : i8, i32, i64
      }
      pipeline.stage ^bb3  
    ^bb3(%s3_enable: i1):  // pred: ^bb2
      %3 = arith.addi %arg4, %arg4 : i32
      pipeline.stage ^bb4  
    ^bb4(%s4_enable: i1):  // pred: ^bb3
      %4:3 = pipeline.latency 4 -> (i64, i1, index) {
        %c1_i64 = arith.constant 1 : i64
        %c0 = arith.constant 0 : index
        pipeline.latency.return %c1_i64, %s4_enable, %c0 : i64, i1, index
      }
      %5 = pipeline.src %1 : i64
      pipeline.stage ^bb5  
    ^bb5(%s5_enable: i1):  // pred: ^bb4
      pipeline.stage ^bb6  
    ^bb6(%s6_enable: i1):  // pred: ^bb5
      %c2 = arith.constant 2 : index
      pipeline.return %arg4, %c2 : i32, index
    }
    return %s1_reg0, %done, %done_0 : i32, index, i1
  }
}

module {
  func.func @p0(%arg0: !seq.clock, %arg1: i1, %arg2: i1, %arg3: i1, %arg4: i1, %arg5: i32) -> (index, i1) {
    %s1_reg0, %done = pipeline.scheduled(%s2_pass1 = %arg4 : i1) stall(%arg3) clock(%arg0) reset(%arg2) go(%arg1) entryEn(%s0_enable)  {stallability = [true, false, true, true]} -> (s1_reg0 : index) {
      %0 = arith.addi %s0_enable, %s2_pass1 : i1
      %1 = arith.addi %arg5, %arg5 : i32
      pipeline.stage ^bb1  
    ^bb1(%s1_enable: i1):  // pred: ^bb0
      %2 = pipeline.src %s0_enable : i1
      %3:2 = pipeline.latency 3 -> (i32, i32) {
        %c0_i32 = arith.constant 0 : i32
        %9 = arith.addi %arg4, %s1_enable : i1
        %c1_i32 = arith.constant 1 : i32
        pipeline.latency.return %arg5, %c1_i32 : i32, i32
      }
      pipeline.stage ^bb2  
    ^bb2(%s2_enable: i1):  // pred: ^bb1
      %4 = pipeline.src %s0_enable : i1
      %5 = arith.addi %arg5, %arg5 : i32
      %6 = pipeline.src %0 : i1
      %7 = arith.addi %4, %4 : i1
      %8 = pipeline.src %s0_enable : i1
      pipeline.stage ^bb3  
    ^bb3(%s3_enable: i1):  // pred: ^bb2
      pipeline.stage ^bb4  
    ^bb4(%s4_enable: i1):  // pred: ^bb3
      %c5 = arith.constant 5 : index
      pipeline.return %c5 : index
    }
    return %s1_reg0, %done : index, i1
  }
}

module {
  func.func @p0(%arg0: !seq.clock, %arg1: i1, %arg2: i1, %arg3: i1, %arg4: i32, %arg5: i32) -> (index, i8, index, i1) {
    %a.b, %s0_enable, %done, %done_0 = pipeline.scheduled(%a$b = %arg4 : i32) stall(%arg3) clock(%arg0) reset(%arg2) go(%arg1) entryEn(%s0_enable_1)  {stallability = [true, true, true, true, true]} -> (a.b : index, s0_enable : i8, done : index) {
      %0 = arith.addi %arg4, %arg4 : i32
      %c1_i8 = arith.constant 1 : i8
      %1 = pipeline.latency 1 -> (index) {
        %14 = arith.addi %a$b, %a$b : i32
        %c1_3 = arith.constant 1 : index
        pipeline.latency.return %c1_3 : index
      }
      %2:3 = pipeline.latency 2 -> (i64, i64, i64) {
        %c0_i64 = arith.constant 0 : i64
        %c1_i64 = arith.constant 1 : i64
        %c1_i64_3 = arith.constant 1 : i64
        pipeline.latency.return %c0_i64, %c1_i64, %c1_i64_3 : i64, i64, i64
      }
      pipeline.stage ^bb1  
    ^bb1(%s1_enable: i1):  // pred: ^bb0
      %3 = pipeline.src %0 : i32
      %4 = pipeline.src %1 : index
      %5 = arith.addi %arg5, %3 : i32
      %6 = pipeline.src %0 : i32
      pipeline.stage ^bb2  
    ^bb2(%s2_enable: i1):  // pred: ^bb1
      %c0_i32 = arith.constant 0 : i32
      pipeline.stage ^bb3  
    ^bb3(%s3_enable: i1):  // pred: ^bb2
      %7:3 = pipeline.latency 2 -> (i64, i32, i32) {
        %c1_i32 = arith.constant 1 : i32
        %c0_i64 = arith.constant 0 : i64
        pipeline.latency.return %c0_i64, %c1_i32, %c1_i32 : i64, i32, i32
      }
      %8 = arith.addi %arg5, %arg4 : i32
      %9 = pipeline.src %6 : i32
      pipeline.stage ^bb4  
    ^bb4(%s4_enable: i1):  // pred: ^bb3
      %10:3 = pipeline.latency 2 -> (i32, i64, i32) {
        %c1_i64 = arith.constant 1 : i64
        pipeline.latency.return %arg5, %c1_i64, %arg4 : i32, i64, i32
      }
      %11 = pipeline.src %0 : i32
      %12 = pipeline.src %4 : index
      %13 = pipeline.src %5 : i32
      pipeline.stage ^bb5  
    ^bb5(%s5_enable: i1):  // pred: ^bb4
      %c2 = arith.constant 2 : index
      %c1_i8_2 = arith.constant 1 : i8
      %c1 = arith.constant 1 : index
      pipeline.return %c2, %c1_i8_2, %c1 : index, i8, index
    }
    return %a.b, %s0_enable, %done, %done_0 : index, i8, index, i1
  }
}

//===- Compile.cpp - The instructions of a cycle as native code -----------===//
//
// Compiles the instructions of a prepared program into one function of
// straight-line machine code: each instruction becomes the
// `arith` operation it came from, at its own width, between a load of its
// operands and a store of its result (words in place; a wide value in the
// words of its APInt, which keeps them while its width stays); MLIR's lowering
// of `arith` and `func` to the LLVM dialect and its execution engine (LLVM's
// JIT) make the code, which `runCompiledCycle` calls. The operations keep
// their defined results only on IR whose edge cases the arith-results rewrite
// has made explicit (no division by zero, no shift past the width), which is
// what `pipeline-prepare` produces.
//
//===----------------------------------------------------------------------===//

#include "Program.h"

#include "mlir/Conversion/ArithToLLVM/ArithToLLVM.h"
#include "mlir/Conversion/FuncToLLVM/ConvertFuncToLLVMPass.h"
#include "mlir/Conversion/ReconcileUnrealizedCasts/ReconcileUnrealizedCasts.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Arith/Transforms/Passes.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/LLVMIR/LLVMDialect.h"
#include "mlir/ExecutionEngine/ExecutionEngine.h"
#include "mlir/ExecutionEngine/OptUtils.h"
#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Target/LLVMIR/Dialect/Builtin/BuiltinToLLVMIRTranslation.h"
#include "mlir/Target/LLVMIR/Dialect/LLVMIR/LLVMToLLVMIRTranslation.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/Support/TargetSelect.h"

#include <mutex>

using namespace mlir;

namespace quarn {
namespace pipeline {
namespace sim {
namespace detail {

struct CompiledCycle {
  std::unique_ptr<MLIRContext> context;
  std::unique_ptr<ExecutionEngine> engine;
};

/// The name of the `arith` operation behind `opcode`.
static StringRef getOperationName(Opcode opcode) {
  switch (opcode) {
  case Opcode::Copy:
    break;
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  case Opcode::OPCODE:                                                         \
    return arith::CLASS::getOperationName();
#include "pipeline/ArithOperations.def"
  }
  llvm_unreachable("a copy has no operation");
}

namespace {
/// Writes the function `cycle(words)` that executes the instructions.
class CycleWriter {
public:
  CycleWriter(OpBuilder &builder, Value words, Value wide)
      : builder(builder), words(words), wide(wide),
        loc(builder.getUnknownLoc()) {}

  void write(const Instruction &instruction);

private:
  /// The value of the place `index` of `placeWidth` bits, at `width` bits:
  /// loaded on first use.
  Value read(uint32_t index, unsigned placeWidth, unsigned width);
  void store(uint32_t index, unsigned placeWidth, Value value);
  /// The address of place `index` of `placeWidth` bits.
  Value pointer(uint32_t index, unsigned placeWidth);
  /// Converts `value` from its width to `width` bits, sign-extending when
  /// `isSigned`.
  Value resize(Value value, unsigned width, bool isSigned);

  OpBuilder &builder;
  Value words, wide;
  Location loc;
  /// The value of each place read or written so far, at the width it is
  /// stored at (64 bits for a word): words, then wide values.
  llvm::DenseMap<uint32_t, Value> knownWords, knownWide;
};
} // namespace

Value CycleWriter::pointer(uint32_t index, unsigned placeWidth) {
  auto pointerType = LLVM::LLVMPointerType::get(builder.getContext());
  if (placeWidth <= 64)
    return LLVM::GEPOp::create(builder, loc, pointerType, builder.getI64Type(),
                               words, ArrayRef<LLVM::GEPArg>{int32_t(index)});
  Value entry =
      LLVM::GEPOp::create(builder, loc, pointerType, pointerType, wide,
                          ArrayRef<LLVM::GEPArg>{int32_t(index)});
  return LLVM::LoadOp::create(builder, loc, pointerType, entry);
}

/// The width at which a place of `placeWidth` bits is stored: its words.
static unsigned getStoredWidth(unsigned placeWidth) {
  return placeWidth <= 64 ? 64 : llvm::alignTo(placeWidth, 64);
}

Value CycleWriter::resize(Value value, unsigned width, bool isSigned) {
  unsigned from = cast<IntegerType>(value.getType()).getWidth();
  Type type = builder.getIntegerType(width);
  if (from == width)
    return value;
  if (from > width)
    return arith::TruncIOp::create(builder, loc, type, value);
  if (isSigned)
    return arith::ExtSIOp::create(builder, loc, type, value);
  return arith::ExtUIOp::create(builder, loc, type, value);
}

Value CycleWriter::read(uint32_t index, unsigned placeWidth, unsigned width) {
  Value &stored = (placeWidth <= 64 ? knownWords : knownWide)[index];
  if (!stored)
    stored = LLVM::LoadOp::create(
        builder, loc, builder.getIntegerType(getStoredWidth(placeWidth)),
        pointer(index, placeWidth));
  return resize(stored, width, /*isSigned=*/false);
}

void CycleWriter::store(uint32_t index, unsigned placeWidth, Value value) {
  // Whole words, with the bits above the width clear, as APInt keeps them.
  Value stored = resize(value, getStoredWidth(placeWidth), /*isSigned=*/false);
  (placeWidth <= 64 ? knownWords : knownWide)[index] = stored;
  LLVM::StoreOp::create(builder, loc, stored, pointer(index, placeWidth));
}

void CycleWriter::write(const Instruction &instruction) {
  Opcode opcode = instruction.opcode;
  unsigned width = instruction.width, operandWidth = instruction.operandWidth;
  Value result;
  // The places an instruction reads have the widths the interpreter
  // fetches them at.
  auto operand = [&](uint32_t index, unsigned placeWidth) {
    return read(index, placeWidth, placeWidth);
  };
  if (opcode == Opcode::Copy) {
    result = resize(operand(instruction.a, operandWidth), width, false);
  } else if (opcode == Opcode::CastSigned || opcode == Opcode::CastUnsigned) {
    // Index casts on hardware widths: a sign or zero extension, or a
    // truncation.
    result = resize(operand(instruction.a, operandWidth), width,
                    opcode == Opcode::CastSigned);
  } else {
    OperationState state(loc, getOperationName(opcode));
    if (opcode == Opcode::Select) {
      state.addOperands({operand(instruction.a, 1),
                         operand(instruction.b, width),
                         operand(instruction.c, width)});
    } else {
      state.addOperands(operand(instruction.a, operandWidth));
      if (!isUnary(opcode))
        state.addOperands(operand(instruction.b, operandWidth));
    }
    if (opcode == Opcode::CmpI)
      state.addAttribute("predicate", arith::CmpIPredicateAttr::get(
                                          builder.getContext(),
                                          static_cast<arith::CmpIPredicate>(
                                              instruction.predicate)));
    state.addTypes(builder.getIntegerType(width));
    result = builder.create(state)->getResult(0);
  }
  store(instruction.dst, width, result);
}

/// The instructions of one compiled function.
static constexpr size_t kInstructionsPerPiece = 128;

static void initializeNativeTarget() {
  static std::once_flag once;
  std::call_once(once, [] {
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
  });
}

FailureOr<std::shared_ptr<CompiledCycle>>
compileInstructions(const std::vector<Instruction> &instructions,
                    std::vector<CycleFn> &functions) {
  initializeNativeTarget();
  auto compiled = std::make_shared<CompiledCycle>();
  DialectRegistry registry;
  registry.insert<arith::ArithDialect, func::FuncDialect, LLVM::LLVMDialect>();
  registerBuiltinDialectTranslation(registry);
  registerLLVMDialectTranslation(registry);
  compiled->context = std::make_unique<MLIRContext>(registry);
  MLIRContext *context = compiled->context.get();
  context->disableMultithreading();
  context->loadAllAvailableDialects();

  OpBuilder builder(context);
  OwningOpRef<ModuleOp> module = ModuleOp::create(builder.getUnknownLoc());
  auto pointerType = LLVM::LLVMPointerType::get(context);
  FunctionType type = builder.getFunctionType({pointerType, pointerType}, {});
  unsigned numPieces = 0;
  for (size_t begin = 0; begin < instructions.size();
       begin += kInstructionsPerPiece) {
    builder.setInsertionPointToEnd(module->getBody());
    auto piece =
        func::FuncOp::create(builder, builder.getUnknownLoc(),
                             "cycle" + std::to_string(numPieces++), type);
    Block *body = piece.addEntryBlock();
    builder.setInsertionPointToEnd(body);
    CycleWriter writer(builder, body->getArgument(0), body->getArgument(1));
    size_t end = std::min(instructions.size(), begin + kInstructionsPerPiece);
    for (size_t i = begin; i < end; ++i)
      writer.write(instructions[i]);
    func::ReturnOp::create(builder, builder.getUnknownLoc());
  }

  PassManager lowering(context);
  lowering.addPass(arith::createArithExpandOpsPass());
  lowering.addPass(createArithToLLVMConversionPass());
  lowering.addPass(createConvertFuncToLLVMPass());
  lowering.addPass(createReconcileUnrealizedCastsPass());
  if (failed(lowering.run(*module)))
    return failure();

  ExecutionEngineOptions options;
  // The code is straight-line already, with each value loaded once: LLVM's
  // optimizations gain no speed here, only compile time.
  auto transformer = makeOptimizingTransformer(/*optLevel=*/0,
                                               /*sizeLevel=*/0, nullptr);
  options.transformer = transformer;
  options.jitCodeGenOptLevel = llvm::CodeGenOptLevel::Default;
  options.enableGDBNotificationListener = false;
  llvm::Expected<std::unique_ptr<ExecutionEngine>> engine =
      ExecutionEngine::create(*module, options);
  if (!engine) {
    llvm::consumeError(engine.takeError());
    return failure();
  }
  for (unsigned i = 0; i < numPieces; ++i) {
    llvm::Expected<void *> address =
        (*engine)->lookup("cycle" + std::to_string(i));
    if (!address) {
      llvm::consumeError(address.takeError());
      return failure();
    }
    functions.push_back(reinterpret_cast<CycleFn>(*address));
  }
  compiled->engine = std::move(*engine);
  return compiled;
}

// Clang's -fsanitize=function checks an indirect call by reading a type
// signature from the 8 bytes before the callee's entry, where clang puts one
// in the functions it compiles. The JIT's code has none, and its entry can be
// the first byte of a fresh mapping: the check then reads the unmapped page
// below and faults. The calls into the compiled code, of the type `CycleFn` by
// construction, are exempt from that check; the rest of the sanitizer build
// keeps it.
#if defined(__clang__)
#define QUARN_NO_SANITIZE_FUNCTION __attribute__((no_sanitize("function")))
#else
#define QUARN_NO_SANITIZE_FUNCTION
#endif

QUARN_NO_SANITIZE_FUNCTION void
runCompiledCycle(llvm::ArrayRef<CycleFn> functions, uint64_t *words,
                 uint64_t *const *wide) {
  for (CycleFn function : functions)
    function(words, wide);
}

} // namespace detail
} // namespace sim
} // namespace pipeline
} // namespace quarn

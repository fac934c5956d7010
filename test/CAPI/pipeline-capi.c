/*===- pipeline-capi.c - Pipeline IR through MLIR's C API ---------*- C -*-===*\
|*                                                                            *|
|* Registers the dialects through their C handles, parses a scheduled         *|
|* pipeline, verifies and prints it, and checks that verifier errors reach a  *|
|* C diagnostic handler. Exits non-zero on the first mismatch.                *|
|*                                                                            *|
\*===----------------------------------------------------------------------===*/

#include "pipeline-c/Dialects.h"

#include "mlir-c/Diagnostics.h"
#include "mlir-c/Dialect/Func.h"
#include "mlir-c/IR.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A growing, NUL-terminated text buffer for the printing callbacks. */
typedef struct {
  char *data;
  size_t size;
} Buffer;

static void appendToBuffer(MlirStringRef text, void *userData) {
  Buffer *buffer = (Buffer *)userData;
  char *data = (char *)realloc(buffer->data, buffer->size + text.length + 1);
  if (!data)
    abort();
  memcpy(data + buffer->size, text.data, text.length);
  buffer->size += text.length;
  data[buffer->size] = '\0';
  buffer->data = data;
}

static void resetBuffer(Buffer *buffer) {
  free(buffer->data);
  buffer->data = NULL;
  buffer->size = 0;
}

static int failures = 0;

static void check(int condition, const char *what, const char *text) {
  if (condition)
    return;
  fprintf(stderr, "FAILED: %s\n%s\n", what, text ? text : "(no text)");
  ++failures;
}

static MlirContext createContext(void) {
  MlirContext ctx = mlirContextCreate();
  mlirDialectHandleRegisterDialect(mlirGetDialectHandle__pipeline__(), ctx);
  mlirDialectHandleRegisterDialect(mlirGetDialectHandle__seq__(), ctx);
  mlirDialectHandleRegisterDialect(mlirGetDialectHandle__func__(), ctx);
  return ctx;
}

static void printModule(MlirModule module, Buffer *buffer) {
  resetBuffer(buffer);
  mlirOperationPrint(mlirModuleGetOperation(module), appendToBuffer, buffer);
}

/* Each handle must register the dialect of its own namespace. */
static void testHandleNamespaces(void) {
  struct {
    MlirDialectHandle handle;
    const char *name;
  } cases[] = {{mlirGetDialectHandle__pipeline__(), "pipeline"},
               {mlirGetDialectHandle__seq__(), "seq"},
               {mlirGetDialectHandle__token__(), "token"}};
  MlirContext ctx = mlirContextCreate();
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    MlirDialect dialect = mlirDialectHandleLoadDialect(cases[i].handle, ctx);
    MlirStringRef ns = mlirDialectGetNamespace(dialect);
    check(ns.length == strlen(cases[i].name) &&
              !strncmp(ns.data, cases[i].name, ns.length),
          "dialect handle loads the dialect of its namespace", cases[i].name);
  }
  mlirContextDestroy(ctx);
}

static const char *const kPipeline =
    "func.func @mac(%a: i32, %b: i32, %clk: !seq.clock, %go: i1) -> i32 {\n"
    "  %sum, %done = pipeline.scheduled \"mac\"(%x = %a : i32, %y = %b : i32)\n"
    "      clock(%clk) go(%go) entryEn(%s0_enable) -> (sum : i32) {\n"
    "    pipeline.stage ^bb1 regs(\"x1\" = %x : i32 gated by [%go], %y : i32)\n"
    "  ^bb1(%p: i32, %q: i32, %s1_enable: i1):\n"
    "    pipeline.return %p : i32\n"
    "  }\n"
    "  return %sum : i32\n"
    "}\n";

/* Parses, verifies and prints a pipeline, then parses the printed text back
 * and expects the same text again. */
static void testParseVerifyPrint(void) {
  MlirContext ctx = createContext();
  Buffer first = {NULL, 0}, second = {NULL, 0};
  MlirModule module =
      mlirModuleCreateParse(ctx, mlirStringRefCreateFromCString(kPipeline));
  check(!mlirModuleIsNull(module), "the pipeline parses", kPipeline);
  if (mlirModuleIsNull(module)) {
    mlirContextDestroy(ctx);
    return;
  }
  check(mlirOperationVerify(mlirModuleGetOperation(module)),
        "the pipeline verifies", kPipeline);
  printModule(module, &first);

  const char *expected[] = {
      "%sum, %done = pipeline.scheduled \"mac\"(%x = %arg0 : i32, "
      "%y = %arg1 : i32) clock(%arg2) go(%arg3) entryEn(%s0_enable)  "
      "-> (sum : i32) {",
      "pipeline.stage ^bb1 regs(\"x1\" = %x : i32 gated by [%arg3], "
      "%y : i32)",
      "^bb1(%x1: i32, %s1_reg1: i32, %s1_enable: i1):",
      "pipeline.return %x1 : i32"};
  for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
    check(strstr(first.data, expected[i]) != NULL, expected[i], first.data);

  MlirModule reparsed =
      mlirModuleCreateParse(ctx, mlirStringRefCreateFromCString(first.data));
  check(!mlirModuleIsNull(reparsed), "the printed pipeline parses", first.data);
  if (!mlirModuleIsNull(reparsed)) {
    printModule(reparsed, &second);
    check(!strcmp(first.data, second.data),
          "the printed pipeline prints back the same", second.data);
    mlirModuleDestroy(reparsed);
  }

  resetBuffer(&first);
  resetBuffer(&second);
  mlirModuleDestroy(module);
  mlirContextDestroy(ctx);
}

static MlirLogicalResult collectDiagnostic(MlirDiagnostic diagnostic,
                                           void *userData) {
  Buffer *buffer = (Buffer *)userData;
  if (mlirDiagnosticGetSeverity(diagnostic) == MlirDiagnosticError) {
    mlirDiagnosticPrint(diagnostic, appendToBuffer, buffer);
    appendToBuffer(mlirStringRefCreateFromCString("\n"), buffer);
  }
  return mlirLogicalResultSuccess();
}

/* A verifier error fails the parse and reaches the C diagnostic handler with
 * the dialect's message. */
static void testVerifierErrorReachesHandler(void) {
  static const char *const kInvalid =
      "func.func @f(%a: i32, %clk: !seq.clock, %go: i1) {\n"
      "  %out, %done = pipeline.scheduled(%x = %a : i32) clock(%clk) go(%go)\n"
      "      entryEn(%s0_enable) {stallability = [true]} -> (out : i32) {\n"
      "    pipeline.stage ^bb1\n"
      "  ^bb1(%s1_enable: i1):\n"
      "    pipeline.return %a : i32\n"
      "  }\n"
      "  return\n"
      "}\n";
  MlirContext ctx = createContext();
  Buffer diagnostics = {NULL, 0};
  mlirContextAttachDiagnosticHandler(ctx, collectDiagnostic, &diagnostics,
                                     NULL);
  MlirModule module =
      mlirModuleCreateParse(ctx, mlirStringRefCreateFromCString(kInvalid));
  check(mlirModuleIsNull(module), "an invalid pipeline is rejected", kInvalid);
  if (!mlirModuleIsNull(module))
    mlirModuleDestroy(module);
  check(diagnostics.data &&
            !strcmp(diagnostics.data, "'pipeline.scheduled' op cannot "
                                      "specify stallability without a stall "
                                      "signal.\n"),
        "the handler receives exactly the verifier error", diagnostics.data);
  resetBuffer(&diagnostics);
  mlirContextDestroy(ctx);
}

int main(void) {
  testHandleNamespaces();
  testParseVerifyPrint();
  testVerifierErrorReachesHandler();
  if (failures)
    fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}

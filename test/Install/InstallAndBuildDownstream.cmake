# Installs the build tree into a fresh prefix, checks what the prefix holds,
# then configures, builds and runs examples/downstream against it.
#
# Run with cmake -P and these variables:
#   BUILD_DIR       the project's build tree
#   SOURCE_DIR      the project's source tree
#   WORK_DIR        scratch directory, emptied first
#   GENERATOR       CMake generator for the downstream build
#   CXX_COMPILER    C++ compiler of the project
#   CXX_FLAGS       extra C++ and link flags (sanitizers), may be empty
#   MLIR_TABLEGEN   mlir-tblgen
#   MLIR_INCLUDES   MLIR's include directories, separated by `|`
#   BINDIR, INCLUDEDIR, LIBDIR   the install layout, relative to the prefix

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "`${command}` failed (${status}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(downstream ${WORK_DIR}/downstream)
file(REMOVE_RECURSE ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# A sample of each kind of installed file; the builds below use the rest.
foreach(file
    ${LIBDIR}/cmake/QuarnPipeline/QuarnPipelineConfig.cmake
    ${INCLUDEDIR}/pipeline/PipelineOps.h
    ${INCLUDEDIR}/pipeline/PipelineOps.h.inc
    ${INCLUDEDIR}/pipeline/Passes.h.inc
    ${INCLUDEDIR}/seq/SeqTypes.h.inc
    ${INCLUDEDIR}/token/TokenTypes.h.inc
    ${INCLUDEDIR}/parsing_util/InitializerList.h
    ${INCLUDEDIR}/pipeline-c/Dialects.h
    ${LIBDIR}/libQuarnPipelineTransforms.so
    ${LIBDIR}/libQuarnPipelineCAPI.so
    ${BINDIR}/pipeline-lsp-server)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()

# The installed driver runs from the prefix alone.
run(${prefix}/${BINDIR}/pipeline-opt --verify-each
    ${SOURCE_DIR}/examples/multiply-accumulate.mlir)
if(NOT out MATCHES "pipeline.scheduled \"mac\"")
  message(FATAL_ERROR "installed pipeline-opt printed:\n${out}")
endif()

# The installed ODS files are self-contained for downstream tablegen.
string(REPLACE "|" ";" mlir_includes "${MLIR_INCLUDES}")
list(TRANSFORM mlir_includes PREPEND "-I")
run(${MLIR_TABLEGEN} -gen-op-decls -I ${prefix}/${INCLUDEDIR} ${mlir_includes}
    ${prefix}/${INCLUDEDIR}/pipeline/PipelineOps.td
    -o ${WORK_DIR}/PipelineOps.h.inc)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/downstream -B ${downstream}
    -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${downstream} -j 2)
run(${downstream}/build-pipeline)
run(${downstream}/run-passes)
message(STATUS "downstream output:\n${out}")

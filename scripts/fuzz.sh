#!/usr/bin/env bash
# Runs one fuzz target for a given time:
#   scripts/fuzz.sh TARGET SECONDS       TARGET: text, bytecode, structured,
#                                        stimulus, op-library or export
# Configures and builds the libFuzzer build when needed (clang-22, with
# AddressSanitizer and UndefinedBehaviorSanitizer), refreshes the seed
# corpus from the lit tests and examples, fuzzes, and prints libFuzzer's
# final statistics. Exits non-zero when the target crashed in the project's
# code; the inputs are kept in $BUILD_DIR/fuzz-artifacts/TARGET/.
# Fuzzing runs in libFuzzer's fork mode and goes on after a crash, an
# out-of-memory or a time-out; the crashes are triaged at the end.
# Environment: BUILD_DIR (default build-fuzz), FUZZ_JOBS (parallel fuzzing
# processes, default 1), FUZZ_ARGS (more libFuzzer options), FUZZ_BINARY (a
# prebuilt target to run instead of building one), CORPUS_OPT (a
# pipeline-opt to write the seed corpus with).
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether a replayed finding's report is the project's. A violated fuzz
# property is. Otherwise the innermost frame that says where the fault is
# decides: frames of the sanitizer runtime, libFuzzer, the C library and
# LLVM's fatal-error reporting are passed over, and so are the C library's
# allocation and string functions that the sanitizer intercepts and LLVM's,
# MLIR's and C++ headers inlined into our code (the caller decides). A frame
# in the project's sources (lib/, include/, fuzz/, tools/, also as the build
# directory names them, BUILD/../lib/...) or in the fuzz target without a
# symbol is the project's; a frame with a source file elsewhere, or in LLVM's
# or MLIR's libraries, is MLIR's own, even when our code called it. A report
# without any frame that decides cannot be attributed and counts as the
# project's.
libc_intercepted=' in (malloc|calloc|realloc|free|memalign|posix_memalign|aligned_alloc|valloc|mem[a-z]+|str[a-z]+) \('
is_ours() {
  local report=$1 root=$2 frame
  grep -q "fuzz property violated" <<<"$report" && return 0
  while IFS= read -r frame; do
    case "$frame" in
      *__sanitizer* | *__asan* | *__ubsan* | *__interceptor* | \
        *compiler-rt* | *"/libclang_rt"* | *" in operator new"* | \
        *" in operator delete"* | *" in fuzzer::"* | *"/libc.so"* | \
        *" in abort "* | *" in raise "* | *report_fatal_error* | \
        *" in llvm::sys::"*)
        continue ;;
      *"/usr/lib/llvm-"*"/include/"* | *"/usr/include/"*) continue ;;
    esac
    # The C library's allocation and string functions, which the sanitizer
    # intercepts inside the fuzz target: the caller decides.
    if grep -qE "$libc_intercepted" <<<"$frame"; then
      continue
    fi
    if grep -qE "$root/([^/ ]+/\.\./)?(lib|include|fuzz|tools)/" <<<"$frame"; then
      return 0
    fi
    # A frame with a source file elsewhere, or in LLVM's or MLIR's libraries.
    if grep -qE ' in .* /[^ ]+:[0-9]+|\(/usr/lib/llvm-[0-9]+/lib/lib(MLIR|LLVM)' \
        <<<"$frame"; then
      return 1
    fi
    if grep -qE '\([^)]*pipeline-fuzz-[^)+]*\+0x' <<<"$frame"; then
      return 0
    fi
  done < <(grep -E '^ *#[0-9]+ 0x[0-9a-f]+ ' <<<"$report")
  return 0
}

# `fuzz.sh --triage REPORT ROOT` prints how a saved report is filed.
if [ "${1:-}" = --triage ] && [ $# -eq 3 ]; then
  if is_ours "$(cat "$2")" "$3"; then echo ours; else echo theirs; fi
  exit 0
fi

if [ $# -ne 2 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
target=$1
seconds=$2
case "$target" in
  text | bytecode | structured | stimulus | op-library | export) ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
build=${BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-1}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-22 CXX=clang++-22 cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_FUZZERS=ON >/dev/null
fi
# The seed corpus is written by CORPUS_OPT when it names a pipeline-opt
# (the regular build's writes the same bytecode many times faster than the
# sanitized one), else by the fuzz build's own.
corpus_opt=${CORPUS_OPT:-}
if [ -z "$corpus_opt" ] || [ ! -x "$corpus_opt" ]; then
  corpus_opt="$build/bin/pipeline-opt"
fi
tools=("pipeline-fuzz-$target")
if [ "$corpus_opt" = "$build/bin/pipeline-opt" ]; then
  tools+=(pipeline-opt)
fi
binary=${FUZZ_BINARY:-}
if [ -z "$binary" ]; then
  cmake --build "$build" --target "${tools[@]}"
  binary="$build/bin/pipeline-fuzz-$target"
elif [ "${#tools[@]}" -gt 1 ]; then
  cmake --build "$build" --target pipeline-opt
fi

corpus="$build/fuzz-corpus"
python3 fuzz/make-corpus.py "$corpus" "$corpus_opt" "$target"
artifacts="$build/fuzz-artifacts/$target"
mkdir -p "$artifacts"

options=(-max_total_time="$seconds" -artifact_prefix="$artifacts/"
         -fork="$jobs" -max_len=8192 -timeout=20 -rss_limit_mb=3072
         -malloc_limit_mb=1024 -print_final_stats=1)
if [ "$target" = text ]; then
  options+=(-dict=fuzz/pipeline.dict)
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
stamp=$(mktemp)
status=0
# shellcheck disable=SC2086
"$binary" "${options[@]}" -ignore_crashes=1 ${FUZZ_ARGS:-} \
  "$corpus/$target" || status=$?

# Every crash, out-of-memory and time-out of this run is replayed. MLIR's own
# bytecode reader crashes, allocates without bound or loops on some corrupt
# files before any hand-written code of this project runs (a count too large
# for a vector, a corrupt attribute printed in its own error message), also
# when called from the reading code that ODS generates; such findings are
# listed but do not fail the run. A finding that is_ours files as the
# project's does.
replay() {
  timeout 120 "$binary" -timeout=20 -rss_limit_mb=3072 \
    -malloc_limit_mb=1024 "$1" 2>&1 || true
}
ours=0
theirs=0
for artifact in $(find "$artifacts" -newer "$stamp" -type f \
    \( -name 'crash-*' -o -name 'oom-*' -o -name 'timeout-*' \)); do
  report=$(replay "$artifact")
  # A time-out's stack is taken wherever the alarm finds the run, and the
  # unwinder sometimes finds none there; the replay is then repeated (at
  # most three times more) for a stack that says whose code it was.
  tries=1
  while [ "$tries" -le 3 ] && grep -q '<empty stack>' <<<"$report"; do
    report=$(replay "$artifact")
    tries=$((tries + 1))
  done
  # A time-out or out-of-memory that the replay does not reproduce (the
  # input ran to its end, as it may on a less loaded machine) says nothing
  # about whose code it was.
  if ! grep -qE 'ERROR|runtime error|fuzz property violated|ALARM|deadly signal' <<<"$report"; then
    echo "finding not reproduced on replay: $artifact"
    continue
  fi
  if is_ours "$report" "$PWD"; then
    echo "finding in the project's code: $artifact"
    ours=$((ours + 1))
  else
    echo "finding inside MLIR itself: $artifact: $(grep -m1 -E 'LLVM ERROR|ERROR:' <<<"$report")"
    theirs=$((theirs + 1))
  fi
done
rm -f "$stamp"
echo "fuzz $target: $ours finding(s) in the project's code, $theirs inside MLIR"
# In fork mode libFuzzer exits with the status of the last job it collected:
# 70 after a time-out and 71 after an out-of-memory, which were triaged
# above. Any other failure without a finding (the binary did not start, say)
# fails the run.
case "$status" in
  0 | 70 | 71) ;;
  *) if [ "$theirs" -eq 0 ]; then ours=$((ours + 1)); fi ;;
esac
if [ "$ours" -ne 0 ]; then
  exit 1
fi

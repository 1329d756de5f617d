#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, two at a time, each on a scratch copy of its seed
# corpus, and fails when any of them reports a crash, a leak, a timeout or a sanitizer finding.
#
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
#
# Inputs that libFuzzer finds go to BUILD_DIR/corpus/TARGET (copied afresh from fuzz/corpus each
# run, so the committed corpus never grows), logs to BUILD_DIR/logs, and the input behind a finding
# to BUILD_DIR/artifacts.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]}" && pwd)"
seconds="${2:-60}"
shift $(($# < 2 ? $# : 2))
targets=("$@")
# By default every target that the build made: fuzz/CMakeLists.txt alone lists them.
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/*_fuzzer; do
    [ -x "$binary" ] && targets+=("$(basename "$binary" _fuzzer)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzzing: $build/fuzz holds no fuzz target; build the target fuzz_targets first" >&2
  exit 1
fi
parallel=2
# The symbolizer of the toolchain that built the targets: /usr/bin/clang++-N leads to
# /usr/lib/llvm-N/bin, where llvm-N keeps it.
compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
symbolizer="$(dirname "$(readlink -f "$compiler")")/llvm-symbolizer"
if [ -x "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi

mkdir -p "$build/corpus" "$build/logs" "$build/artifacts"
# The crew target writes a database for every input: keep it in memory where possible.
scratch="$(mktemp -d /dev/shm/sampleapp-fuzz.XXXXXX 2>/dev/null || mktemp -d "$build/scratch.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

run_target() {
  local target="$1"
  local corpus="$build/corpus/$target"
  rm -rf "$corpus"
  cp -r "$root/fuzz/corpus/$target" "$corpus"
  local seeds=()
  local options=()
  case "$target" in
    json_reader)
      # The parser test suite as further seeds; its deepest files are cut to a length that still goes
      # past the nesting limit, so that they do not slow every mutation.
      seeds=("$root/tests/data/JSONTestSuite/test_parsing")
      options=(-dict="$root/fuzz/json.dict" -max_len=16384)
      ;;
    location | pass_time | people)
      options=(-dict="$root/fuzz/json.dict")
      ;;
  esac
  # libFuzzer adds what it finds to the first corpus folder only; the others are just read.
  TMPDIR="$scratch" UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${options[@]}" \
    "$corpus" "${seeds[@]}" >"$build/logs/$target.log" 2>&1
  echo $? >"$build/logs/$target.status"
}

running=0
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/${target}_fuzzer" ]; then
    echo "no such fuzz target: $target" >&2
    exit 2
  fi
  rm -f "$build/logs/$target.status"
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "fuzzing $target for ${seconds}s"
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  status="$(cat "$build/logs/$target.status" 2>/dev/null || echo missing)"
  log="$build/logs/$target.log"
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  echo "$target: status $status, ${executions:-?} executions, ${rate:-?} exec/s; ${done_line:-no final line}"
  if [ "$status" != 0 ]; then
    failed+=("$target")
    echo "---- $log (last 40 lines)"
    tail -n 40 "$log"
    echo "----"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts)" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, no findings"

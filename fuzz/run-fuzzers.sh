#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer and UBSan) and fuzzes
# each one for a bounded time, starting from the kept corpus in tests/corpus.
# Fails on the first crash, leak, timeout or broken promise and names the
# input that caused it.
#
#   fuzz/run-fuzzers.sh [SECONDS_PER_TARGET]   (default 18: six targets, 108 s)
#
# QF_FUZZ_BUILD names the build folder (default build-fuzz in the tree).
# QF_FUZZ_SANITIZE=bounds builds the targets for long runs (see the README),
# without AddressSanitizer; they then run with -entropic=0: with the kept
# corpus libFuzzer's entropic scheduler takes most of their time (the base
# targets ran 525 to 1,150 inputs/s with it, 2,500 to 3,700 without, and
# found more new inputs), while under AddressSanitizer the two made no
# difference that stood out from the noise.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QF_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-18}
targets=(config address date msg squish jam)

if ! command -v clang++ >/dev/null ||
  ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: installing clang"
  apt-get update -qq && apt-get install -y -qq clang libclang-rt-dev >/dev/null
fi

sanitize=${QF_FUZZ_SANITIZE:-address,undefined}
scheduler=()
if [ "$sanitize" = bounds ]; then scheduler=(-entropic=0); fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQF_FUZZ=ON -DQF_TESTS=OFF \
  -DQF_FUZZ_SANITIZE="$sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzzer}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
for target in "${targets[@]}"; do
  # New inputs go to a working copy, never into the kept corpus.
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  log=$work/$target/log
  status=0
  "$build/fuzz/${target}_fuzzer" "${scheduler[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "$root/tests/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: ${runs:-0} executions in ${seconds} s, no fault"
    passed=$((passed + 1))
  else
    echo "fuzz: $target: FAILED (status $status) after ${runs:-?} executions"
    grep -E -A40 '^==[0-9]+==ERROR|broken promise|runtime error|fuzz target exited|ALARM|out-of-memory' \
      "$log" | head -60 || tail -40 "$log"
    for artifact in "$work/$target/artifacts"/*; do
      [ -e "$artifact" ] || continue
      echo "fuzz: $target: reproducer (base64): $(base64 -w0 "$artifact")"
    done
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# CI step: the fuzz targets under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang). Every target starts from its committed
# corpus (fuzz/corpus/<target>, copied: new inputs are not kept) and runs for
# AACOUT_FUZZ_SECONDS seconds (default 30); a crash, leak, sanitizer report or
# failed property check fails the step and leaves the reproducer in the work
# directory. The gcc build replays the same corpus in the default test run.
#
#   AACOUT_FUZZ_SECONDS=600 scripts/ci/fuzz.sh      # a longer session
#   AACOUT_FUZZ_BUILD=build-fuzz scripts/ci/fuzz.sh  # keep the build
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
seconds=${AACOUT_FUZZ_SECONDS:-30}
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-fuzz.XXXXXX)
build=${AACOUT_FUZZ_BUILD:-$work/build}

. scripts/lib/packages.sh
install_missing_packages clang libclang-rt-14-dev

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
echo "fuzz: configure + build (clang, libFuzzer) in $build"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAACOUT_FUZZ_ENGINE=libfuzzer -DAACOUT_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
targets=(fuzz_settings fuzz_lifecycle)
# The WAV reader target exists when the command-line encoder is built (libsndfile).
help=$(cmake --build "$build" --target help 2>/dev/null || true)
case "$help" in *fuzz_wav_reader*) targets+=(fuzz_wav_reader) ;; esac
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >"$work/build.log" 2>&1 \
  || { tail -n 60 "$work/build.log"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  corpus=$work/corpus/$t
  mkdir -p "$corpus"
  cp "$src/fuzz/corpus/$t"/* "$corpus"/
  echo "fuzz: $t for ${seconds}s"
  if (cd "$work" && "$build/fuzz/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" >"$work/$t.log" 2>&1); then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$t.log" | sed 's/^/  /' || true
  else
    tail -n 40 "$work/$t.log"
    echo "fuzz: $t FAILED (log and reproducer in $work)"
    status=1
  fi
done
[ $status -eq 0 ] && [ -z "${AACOUT_FUZZ_BUILD:-}" ] && rm -rf "$work"
exit $status

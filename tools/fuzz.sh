#!/usr/bin/env bash
# Builds the libFuzzer targets of the state and preset readers with clang (AddressSanitizer, UBSan)
# into build-fuzz and runs each for a short bounded time over its seed corpus in tests/fuzz/corpus.
# VELMAR_FUZZ_SECONDS sets the time per target (default 12).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${VELMAR_FUZZ_SECONDS:-12}"
jobs="${VELMAR_JOBS:-$(nproc)}"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMAR_BUILD_FUZZ=ON -DVELMAR_SANITIZE=ON \
      -DVELMAR_BUILD_TESTS=OFF -DVELMAR_BUILD_BENCH=OFF -DVELMAR_BUILD_PLUGIN=OFF >/dev/null
cmake --build build-fuzz --target velmar_fuzz_state_reader velmar_fuzz_preset_reader -j"$jobs"

# The preset target writes its input to a temporary file; keep that and any user folder out of HOME.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

for target in state_reader preset_reader; do
    found="build-fuzz/corpus/$target"   # new inputs land here, never in the committed seeds
    mkdir -p "$found" build-fuzz/artifacts
    echo "fuzz: $target for ${seconds} s"
    HOME="$scratch" TMPDIR="$scratch" \
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/tests/fuzz/velmar_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
        "$found" "tests/fuzz/corpus/$target"
done

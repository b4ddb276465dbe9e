#!/usr/bin/env bash
# Builds everything and passes the tests: the release build with the plug-in formats, the host tests
# and the benchmarks' build, pluginval on the VST3, then the unit tests again under AddressSanitizer
# and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The built VST3 through pluginval at strictness 10 (its editor tests join with VELMAR_PLUGINVAL_GUI=1).
bash tools/pluginval.sh build

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_SANITIZE=ON \
      -DVELMAR_BUILD_PLUGIN=OFF -DVELMAR_BUILD_BENCH=OFF
cmake --build build-sanitize --target velmar_circuits_tests velmar_processor_tests -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs" -L unit)

# The state and preset readers take outside bytes: a short bounded fuzzing run over the seed corpus.
bash tools/fuzz.sh

#!/usr/bin/env bash
# Builds everything and passes the tests: the release build with the plug-in formats, the host tests
# (the editor among them in a real, virtual-display window) and the benchmarks' build, pluginval on the
# VST3 with its editor tests, then the unit tests and the editor-window tests again under
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The built VST3 through pluginval at strictness 10, its editor tests included (in a virtual display).
VELMAR_PLUGINVAL_GUI=1 bash tools/pluginval.sh build

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_SANITIZE=ON \
      -DVELMAR_BUILD_PLUGIN=ON -DVELMAR_BUILD_BENCH=OFF
cmake --build build-sanitize -j"$jobs" \
      --target velmar_circuits_tests velmar_processor_tests velmar_gui_tests velmar_host_tests
# The unit tests, then the editor and the preset bar's dialogs in real windows (the skin switch
# deletes and rebuilds every widget under the pointer, the knob and corner drags run through the
# plug-in's own event handling).
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs" -L unit)
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -R '^HostedEditorWindow\.|^presetbar_desktop_dialogs$')

# The state and preset readers take outside bytes: a short bounded fuzzing run over the seed corpus.
bash tools/fuzz.sh

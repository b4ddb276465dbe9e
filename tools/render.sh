#!/usr/bin/env bash
# The main job: builds the plug-in's offline host and renders the built-in test signal through the
# full plug-in at its default settings into velmar-render.wav. Extra arguments go to velmar_render.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target velmar_render -j"$(nproc)"
build/tools/velmar_render --out velmar-render.wav "$@"

#!/usr/bin/env bash
# Validates the built VST3 with pluginval (Tracktion's plug-in validator) at strictness 10.
# pluginval's source is not part of the project: it is read from the shared tools folder beside the
# repository (../shared/tools/pluginval, or VELMAR_PLUGINVAL_SOURCE) and built into BUILD_DIR/pluginval.
#   usage: tools/pluginval.sh [BUILD_DIR]        (default: build)
#   VELMAR_PLUGINVAL_GUI=1    also run its editor tests, in a virtual display (xvfb-run)
#   VELMAR_PLUGINVAL_SEED=n   repeat a run with the random seed it printed
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
source_dir="${VELMAR_PLUGINVAL_SOURCE:-../shared/tools/pluginval}"
vst3="$build/Velmar212_artefacts/Release/VST3/Velmar 212.vst3"

if [ ! -f "$source_dir/build.sh" ]; then
    echo "pluginval: its source is not at '$source_dir' (the shared tools folder beside the repository);" >&2
    echo "pluginval: put a copy there or point VELMAR_PLUGINVAL_SOURCE at one" >&2
    exit 1
fi
if [ ! -d "$vst3" ]; then
    echo "pluginval: no VST3 at '$vst3': build the project first" >&2
    exit 1
fi

echo "pluginval: building it into $build/pluginval"
binary="$(bash "$source_dir/build.sh" "$build/pluginval" | tail -n 1)"

args=(--strictness-level 10 --validate-in-process)
[ -n "${VELMAR_PLUGINVAL_SEED:-}" ] && args+=(--random-seed "$VELMAR_PLUGINVAL_SEED")
runner=()
if [ "${VELMAR_PLUGINVAL_GUI:-0}" = 1 ]; then
    command -v xvfb-run >/dev/null || { echo "pluginval: the editor tests need xvfb-run (apt-get install xvfb)" >&2; exit 1; }
    runner=(xvfb-run -a)
else
    args+=(--skip-gui-tests)
fi

# pluginval and the plug-in may write settings: keep them out of the real home folder.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
HOME="$scratch" "${runner[@]}" "$binary" "${args[@]}" --validate "$vst3"

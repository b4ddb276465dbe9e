#!/usr/bin/env bash
# Validates the built VST3 with pluginval (Tracktion's plug-in validator) at strictness 10.
# pluginval's source is not part of the project: it is read from the shared tools folder beside the
# checkout or beside the repository it was cloned from (../shared/tools/pluginval), or from
# VELMAR_PLUGINVAL_SOURCE, and built into BUILD_DIR/pluginval; without one the step says so and passes.
#   usage: tools/pluginval.sh [BUILD_DIR]        (default: build)
#   VELMAR_PLUGINVAL_GUI=1    also run its editor tests, in a virtual display (xvfb-run)
#   VELMAR_PLUGINVAL_SEED=n   repeat a run with the random seed it printed
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
vst3="$build/Velmar212_artefacts/Release/VST3/Velmar 212.vst3"

# The shared tools folder beside this checkout, or beside the repository it was cloned from.
candidates=("${VELMAR_PLUGINVAL_SOURCE:-}" ../shared/tools/pluginval)
origin="$(git remote get-url origin 2>/dev/null || true)"
[ -d "$origin" ] && candidates+=("$origin/../shared/tools/pluginval")
source_dir=""
for candidate in "${candidates[@]}"; do
    if [ -n "$candidate" ] && [ -f "$candidate/build.sh" ]; then
        source_dir="$candidate"
        break
    fi
done
if [ -z "$source_dir" ]; then
    echo "pluginval: skipped: its source is in none of ${candidates[*]:1} (the shared tools folder beside" >&2
    echo "pluginval: the repository); put a copy there or point VELMAR_PLUGINVAL_SOURCE at one" >&2
    exit 0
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

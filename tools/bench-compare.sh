#!/usr/bin/env bash
# Compares builds of the benchmark on a noisy machine: the binaries take turns, round after round,
# pinned to one core, so that a drift of the machine's speed falls on all of them alike. Prints each
# binary's best and median real-time factor per benchmark.
#
#   bash tools/bench-compare.sh [-r rounds] [-c core] [-f filter] BENCH...
#
# BENCH are velmar_bench binaries (say a copy built from an older commit and build/bench/velmar_bench).
set -euo pipefail

rounds=5
core=2
filter='^wholeProcessor/'
while getopts "r:c:f:" option; do
    case "$option" in
        r) rounds="$OPTARG" ;;
        c) core="$OPTARG" ;;
        f) filter="$OPTARG" ;;
        *) echo "usage: $0 [-r rounds] [-c core] [-f filter] BENCH..." >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ "$#" -eq 0 ]; then
    echo "usage: $0 [-r rounds] [-c core] [-f filter] BENCH..." >&2
    exit 2
fi

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
for index in $(seq 0 $(($# - 1))); do
    : > "$results/$index"
done

for _ in $(seq "$rounds"); do
    index=0
    for bench in "$@"; do
        taskset -c "$core" "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.3 2>/dev/null \
            | sed -nE 's/^([^ ]+) .*audio_s_per_s=([0-9.]+).*/\1 \2/p' >> "$results/$index"
        index=$((index + 1))
    done
done

index=0
for bench in "$@"; do
    echo "== $bench"
    # One line per benchmark: the best (highest) factor and the median of the rounds.
    sort -k1,1 -k2,2g "$results/$index" | awk '
        { name[NR] = $1; value[NR] = $2 }
        END {
            if (NR == 0) {
                print "  no benchmark matched the filter"
                exit
            }
            start = 1
            for (i = 1; i <= NR + 1; ++i)
                if (i > NR || name[i] != name[start]) {
                    n = i - start
                    median = n % 2 ? value[start + (n - 1) / 2] : (value[start + n / 2 - 1] + value[start + n / 2]) / 2
                    printf "  %-36s best %6.2f  median %6.2f  (%d rounds)\n", name[start], value[i - 1], median, n
                    start = i
                }
        }'
    index=$((index + 1))
done

#!/usr/bin/env bash
# Every version of the dispatched kernels must give the baseline's results to the bit, so none may
# hold a fused multiply-add: the build forbids contraction, but GCC's vectorizer can still fuse a
# product and a sum for instruction sets that have FMA. Lists the functions that hold one.
set -euo pipefail
binary="$1"
found=$(objdump -d --no-show-raw-insn -C "$binary" | awk '/^[0-9a-f]+ </ { f = $0 } /\tvfn?m(add|sub)/ { print f }' | sort -u)
if [ -n "$found" ]; then
    echo "fused multiply-adds in:"
    echo "$found"
    exit 1
fi
echo "no fused multiply-add in $binary"

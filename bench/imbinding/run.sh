#!/usr/bin/env bash
# Builds (Release, -DKESH_BENCH=ON) and runs the IM binding benchmarks:
#   bench/imbinding/run.sh [Google Benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$root/build-bench
cmake -S "$root" -B "$dir" -G Ninja -DKESH_BENCH=ON -DKESH_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target imbinding_bench
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} exec "$dir/bench/imbinding/imbinding_bench" "$@"

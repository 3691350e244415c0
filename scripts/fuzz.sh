#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one: scripts/fuzz.sh [target] [libFuzzer args...]
source "$(dirname "$0")/common.sh"
kesh_install_packages
command -v clang++ >/dev/null || { [ "$(id -u)" -eq 0 ] && apt-get install -y -qq clang libclang-rt-14-dev >/dev/null || sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null; }
target=${1:-codec_fuzzer}; shift || true
kesh_build "$KESH_ROOT/build-fuzz" -DKESH_FUZZ=ON -DKESH_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
mkdir -p "$KESH_ROOT/build-fuzz/corpus/$target"
exec "$KESH_ROOT/build-fuzz/fuzz/$target" "$KESH_ROOT/build-fuzz/corpus/$target" -max_total_time=60 "$@"

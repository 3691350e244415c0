#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite.
# --sanitize builds and runs it under AddressSanitizer and UndefinedBehaviorSanitizer.
source "$(dirname "$0")/common.sh"
kesh_install_packages
dir=$KESH_ROOT/build
opts=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=$KESH_ROOT/build-asan
  opts=(-DKESH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$KESH_ROOT/tests/support/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
kesh_build "$dir" "${opts[@]}"
cd "$dir"
ctest --output-on-failure --timeout 300 -j "$(nproc)"

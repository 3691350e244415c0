#!/usr/bin/env bash
# Installs what is needed, builds the test suite once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite. This is the CI build;
# scripts/run.sh makes the normal optimised build.
source "$(dirname "$0")/common.sh"
# A browser for the calls against one.
kesh_install_packages "$KESH_ROOT/scripts/test_packages.txt"
dir=${KESH_TEST_BUILD_DIR:-$KESH_ROOT/build-asan}
# The build lists the tests by running them, so the sanitizers are set up first.
# intercept_tls_get_addr=0: this compiler's runtime can take a dynamic TLS block
# of a loaded plugin for an old glibc layout and read a bogus range from it, and
# the leak checker then crashes at exit after the test itself has passed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$KESH_ROOT/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# -O0: a third less compile time than -O1, and the suite runs as fast (its time
# goes to the sanitizers' runtime and to Qt). -g1 gives the libraries' stack
# traces their lines at a fraction of the cost of full debug information; test
# programs have none (their failures name file and line themselves).
# Unity batches cut the compile time of a cold build to about a third; moc
# without the system headers takes a second less per class header.
kesh_build "$dir" -DKESH_SANITIZE=ON -DKESH_UNITY_BUILD=ON -DKESH_FAST_MOC=ON -DKESH_LEAN_TESTS=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1"
echo "CPU time so far (user, system) of this script, then of the build tools:"
times
cd "$dir"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"

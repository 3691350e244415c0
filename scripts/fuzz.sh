#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, the code under test instrumented,
# and nothing else of the project.
#   scripts/fuzz.sh TARGET [libFuzzer args...]   runs one target for a minute
#   scripts/fuzz.sh --smoke [SECONDS]            runs every target on its corpus (30 s each)
source "$(dirname "$0")/common.sh"
kesh_install_packages
command -v clang++ >/dev/null || { [ "$(id -u)" -eq 0 ] && apt-get install -y -qq clang libclang-rt-14-dev >/dev/null || sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null; }

build="$KESH_ROOT/build-fuzz"
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S "$KESH_ROOT" -B "$build" -G Ninja -DKESH_FUZZ=ON -DKESH_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
mapfile -t targets < "$build/fuzz_targets.txt"

# The corpus: the seeds kept in fuzz/corpus/<target>, grown in the build tree.
corpus() {
  mkdir -p "$build/corpus/$1"
  [ -d "$KESH_ROOT/fuzz/corpus/$1" ] && cp -n "$KESH_ROOT/fuzz/corpus/$1"/* "$build/corpus/$1"/ 2>/dev/null || true
  echo "$build/corpus/$1"
}

if [ "${1:-}" = "--smoke" ]; then
  seconds=${2:-30}
  cmake --build "$build" --target "${targets[@]}" -j "${KESH_JOBS:-4}"
  # Each target uses one core.
  smoke() {
    local t=$1 log="$build/$1.log"
    if ! "$build/fuzz/$t" "$(corpus "$t")" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/" >"$log" 2>&1; then
      grep -E "ERROR|SUMMARY|#[0-9]+ " "$log" | head -40
      echo "$t failed (log: $log)"
      return 1
    fi
    echo "== $t (${seconds} s): $(grep -E "stat::number_of_executed_units" "$log")"
  }
  # As many targets at a time as there are cores.
  failed=0
  running=()
  wait_running() {
    for pid in "${running[@]}"; do
      wait "$pid" || failed=1
    done
    running=()
  }
  for t in "${targets[@]}"; do
    smoke "$t" &
    running+=($!)
    [ ${#running[@]} -lt "$(nproc)" ] || wait_running
  done
  wait_running
  exit $failed
fi

target=${1:-codec_fuzzer}; shift || true
cmake --build "$build" --target "$target" -j "${KESH_JOBS:-4}"
exec "$build/fuzz/$target" "$(corpus "$target")" -max_total_time=60 -print_final_stats=1 "$@"

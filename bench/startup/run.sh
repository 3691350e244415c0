#!/usr/bin/env bash
# Start-up of the real bundle against a bare Qt Widgets window, in the same run,
# each under a virtual display with a fresh home folder: the time from launch to
# the first painted frame of the first real page (logged under "kesh.startup")
# and the resident memory 5 s later. Medians of the runs.
#
#   bench/startup/run.sh [build dir (default build-rel)] [runs (default 3)]
#
# The build dir needs the Kesh bundle and startup_bare_window (-DKESH_BENCH=ON).
# KESH_SERVER / KESH_CA_CERT are passed on when set (a development server for
# the home page with a remembered session).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-rel}
runs=${2:-3}
bundle=$build/Kesh.app/Contents/MacOS/Kesh
bare=$build/bench/startup/startup_bare_window
for program in "$bundle" "$bare"; do
  [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
done

display=$((100 + RANDOM % 400))
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

# measure PROGRAM: prints "<ms to first paint> <RSS KiB 5 s later>"
measure() {
  local program=$1 home log start painted pid rss
  home=$(mktemp -d)
  log=$home/out.log
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
  start=$(date +%s%3N)
  env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    QT_LOGGING_RULES="kesh.startup.info=true" ${KESH_SERVER:+KESH_SERVER=$KESH_SERVER} \
    ${KESH_CA_CERT:+KESH_CA_CERT=$KESH_CA_CERT} "$program" >"$log" 2>&1 &
  pid=$!
  painted=""
  for _ in $(seq 600); do
    painted=$(grep -o 'first page painted at [0-9]*' "$log" | grep -o '[0-9]*$' || true)
    [ -n "$painted" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  sleep 5
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  if [ -z "$painted" ]; then
    echo "no first paint from $program; its output:" >&2
    cat "$log" >&2
    rm -rf "$home"
    return 1
  fi
  rm -rf "$home"
  echo "$((painted - start)) $rss"
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

declare -A ms kib
for name in bare kesh; do
  program=$bare
  [ $name = kesh ] && program=$bundle
  times=(); mems=()
  for _ in $(seq "$runs"); do
    read -r t m < <(measure "$program")
    times+=("$t"); mems+=("$m")
  done
  ms[$name]=$(printf '%s\n' "${times[@]}" | median)
  kib[$name]=$(printf '%s\n' "${mems[@]}" | median)
  echo "$name: first page painted ${ms[$name]} ms after launch (runs: ${times[*]}), RSS ${kib[$name]} KiB 5 s later"
done
awk -v a="${ms[kesh]}" -v b="${ms[bare]}" -v c="${kib[kesh]}" -v d="${kib[bare]}" \
  'BEGIN { printf "kesh / bare Qt window: start-up %.2fx, resident memory %.2fx\n", a / b, c / d }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

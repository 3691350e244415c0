#!/usr/bin/env bash
# Start-up of the real bundle against a bare Qt Widgets window, in the same run,
# each under a virtual display with a fresh home folder: the time from launch to
# the first painted frame of the first real page (logged under "kesh.startup")
# and the resident memory 5 s later. The cases take turns in each round; the
# medians of the runs, and of each round's ratio to the bare window. The cases:
#   bare    the floor: a bare Qt Widgets window of the application window's size;
#   kesh    the bundle signed out (the sign-in page);
#   home    the bundle with a remembered session against the development server
#           (started here with --demo): in a fresh home folder,
#           startup_remember_session signs in once as the first demo account and
#           remembers the session as the application's sign-in does, then the
#           bundle starts once unmeasured (to the home page, then a few seconds to
#           fill its local store); each measured run starts from a copy of that
#           home folder.
#
#   bench/startup/run.sh [build dir (default build-rel)] [runs (default 3)]
#
# The build dir needs the Kesh bundle (targets Kesh and openimsdk) and
# startup_bare_window (-DKESH_BENCH=ON); the home case also needs
# startup_remember_session and kesh-devserver, and runs in a private keyring (scripts/with_keyring.sh),
# where the session's tokens are kept. KESH_STARTUP_CASES chooses the cases
# (default "bare kesh home"); KESH_STARTUP_SHOTS names a folder that receives a
# screenshot of the display at the memory reading of each run (<case>-<run>.xwd).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-rel}
runs=${2:-3}
bundle=$build/Kesh.app/Contents/MacOS/Kesh
bare=$build/bench/startup/startup_bare_window
server=$build/bin/kesh-devserver
remember=$build/bench/startup/startup_remember_session
cases=${KESH_STARTUP_CASES:-bare kesh home}
for program in "$bundle" "$bare" "$build/Kesh.app/Contents/Frameworks/libopenimsdk.so"; do
  [ -e "$program" ] || { echo "missing $program" >&2; exit 1; }
done
if [[ " $cases " == *" home "* ]]; then
  for program in "$server" "$remember"; do
    [ -x "$program" ] || { echo "missing $program (needed by the home case)" >&2; exit 1; }
  done
  # The session's tokens live only in a keyring: run in a private one.
  if [ "${KESH_PRIVATE_KEYRING:-}" != 1 ]; then
    exec "$root/scripts/with_keyring.sh" - "$0" "$build" "$runs"
  fi
fi

# A display of its own: the server picks a free number and writes it.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$displayfile"' EXIT
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  kill -0 $xvfb 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
display=$(tr -dc 0-9 <"$displayfile")
[ -n "$display" ] || { echo "Xvfb gave no display" >&2; exit 1; }

# in_home HOME COMMAND...: becomes the command (exec: call it in a subshell),
# with only that home folder's environment, the display and the session's services.
in_home() {
  local home=$1
  shift
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
  exec env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    QT_LOGGING_RULES="kesh.startup.info=true" ${KESH_SERVER:+KESH_SERVER=$KESH_SERVER} \
    ${KESH_CA_CERT:+KESH_CA_CERT=$KESH_CA_CERT} \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS} "$@"
}

# launch PROGRAM HOME LOG: starts the program in that home folder, prints its pid
# (the background subshell becomes the program).
launch() {
  in_home "$2" "$1" >"$3" 2>&1 &
  echo $!
}

# painted LOG [PAGE]: the epoch milliseconds of the first painted page (of that
# class when given) in the log, or nothing.
painted() {
  grep -o "page painted at [0-9]* ms since the epoch${2:+: $2}" "$1" 2>/dev/null | head -1 | grep -o '[0-9][0-9]*' || true
}

# stop PID: ends a launched program and waits (bounded) until it is gone.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$1" 2>/dev/null || true
}

# measure PROGRAM [HOME TEMPLATE] [PAGE]: prints "<ms to first paint> <RSS KiB 5 s later>"
measure() {
  local program=$1 template=${2:-} page=${3:-} home log start at pid rss
  home=$(mktemp -d)
  [ -n "$template" ] && cp -a "$template/." "$home/"
  log=$home/out.log
  start=$(date +%s%3N)
  pid=$(launch "$program" "$home" "$log")
  at=""
  for _ in $(seq 600); do
    at=$(painted "$log")
    [ -n "$at" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  sleep 5
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  [ -n "${KESH_STARTUP_SHOTS:-}" ] && xwd -root -silent -display ":$display" >"$KESH_STARTUP_SHOTS/$shot.xwd"
  stop "$pid"
  if [ -z "$at" ] || { [ -n "$page" ] && [ -z "$(painted "$log" "$page")" ]; }; then
    echo "no first paint${page:+ of $page} from $program; its output:" >&2
    cat "$log" >&2
    rm -rf "$home"
    return 1
  fi
  rm -rf "$home"
  echo "$((at - start)) $rss"
}

# remember_session HOME: signs in once in that fresh home folder as the first
# demo account, then starts the bundle there once, unmeasured, to the home page.
remember_session() {
  local home=$1 log=$1.log pid ok=""
  (in_home "$home" "$remember" "$demo_user" "$demo_password") >"$log" 2>&1 || {
    echo "signing in as $demo_user failed:" >&2
    cat "$log" >&2
    return 1
  }
  pid=$(launch "$bundle" "$home" "$log")
  for _ in $(seq 600); do
    [ -n "$(painted "$log" kesh::ui::home::HomePage)" ] && { ok=1; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  # Time to fetch and store the account's data, as after a sign-in.
  sleep 5
  stop "$pid"
  # What a session's runtime folder holds ends with it.
  rm -rf "${home:?}/runtime"
  if [ -z "$ok" ]; then
    echo "the remembered session did not reach the home page; the bundle's output:" >&2
    cat "$log" >&2
    return 1
  fi
}

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

if [[ " $cases " == *" home "* ]]; then
  data=$(mktemp -d)
  remembered=$(mktemp -d)
  "$server" --port 0 --data "$data" --demo >"$data/stdout.log" 2>&1 &
  devserver=$!
  trap 'kill $xvfb $devserver 2>/dev/null || true; rm -rf "$displayfile" "$data" "$remembered" "$remembered.log"' EXIT
  for _ in $(seq 300); do
    grep -q '^KESH_CA_CERT=' "$data/stdout.log" 2>/dev/null && break
    kill -0 $devserver 2>/dev/null || { cat "$data/stdout.log" >&2; exit 1; }
    sleep 0.1
  done
  export "$(grep -m1 '^KESH_SERVER=' "$data/stdout.log")"
  export "$(grep -m1 '^KESH_CA_CERT=' "$data/stdout.log")"
  demo_password=$(sed -n 's/^Demo accounts (password "\(.*\)"):$/\1/p' "$data/stdout.log" | head -1)
  demo_user=$(sed -n '/^Demo accounts/{n;p;q}' "$data/stdout.log" | awk '{print $1}')
  [ -n "$demo_user" ] && [ -n "$demo_password" ] || { echo "no demo account in the server's output" >&2; exit 1; }
  remember_session "$remembered"
fi

# The cases take turns within each round, so a drift of the machine's speed
# weighs on all of them alike; each round's ratios to the bare window are kept.
declare -A times mems ratios
for run in $(seq "$runs"); do
  declare -A this_round=()
  for name in $cases; do
    program=$bundle; template=""; page=""
    case $name in
      bare) program=$bare ;;
      kesh) page=kesh::ui::AuthPage ;;
      home) template=$remembered; page=kesh::ui::home::HomePage ;;
    esac
    shot=$name-$run
    result=$(measure "$program" "$template" "$page") || exit 1
    read -r t m <<<"$result"
    times[$name]+="$t "; mems[$name]+="$m "
    this_round[$name]=$t
  done
  if [ -n "${this_round[bare]:-}" ]; then
    for name in $cases; do
      [ "$name" = bare ] && continue
      ratios[$name]+="$(awk -v a="${this_round[$name]}" -v b="${this_round[bare]}" 'BEGIN { printf "%.3f", a / b }') "
    done
  fi
done
declare -A ms kib
for name in $cases; do
  ms[$name]=$(printf '%s\n' ${times[$name]} | median)
  kib[$name]=$(printf '%s\n' ${mems[$name]} | median)
  echo "$name: first page painted ${ms[$name]} ms after launch (runs: ${times[$name]% }), RSS ${kib[$name]} KiB 5 s later"
done
if [ -n "${ms[bare]:-}" ]; then
  for name in $cases; do
    [ "$name" = bare ] && continue
    ratio=$(printf '%s\n' ${ratios[$name]} | median)
    awk -v n="$name" -v r="$ratio" -v c="${kib[$name]}" -v d="${kib[bare]}" -v all="${ratios[$name]% }" \
      'BEGIN { printf "%s / bare Qt window: start-up %.2fx (median of the rounds: %s), resident memory %.2fx\n", n, r, all, c / d }'
  done
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# A group video call held by the three demo accounts, each in a Kesh process
# of its own on a virtual display of its own, against the development server,
# with test sources (KESH_MEDIA=test). Prints the frames per second each tile
# paints and each remote camera's frames its connection decoded, as the
# application logs them ("kesh.gcalls.frames"), and the CPU each process
# used over the measured time.
#   bench/gcalls/app_call.sh [build folder (build)] [seconds measured (60)]
# Needs Xvfb and xdotool; KEEP=1 keeps the work folder (logs, screenshots).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
kesh=$build/Kesh.app/Contents/MacOS/Kesh
server=$build/bin/kesh-devserver
[ -x "$kesh" ] && [ -x "$server" ] || { echo "build Kesh and kesh-devserver in $build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kesh-gcall-bench.XXXXXX")
groups=()  # process groups started here

cleanup() {
  for g in "${groups[@]}"; do kill -- "-$g" 2>/dev/null || true; done
  sleep 1
  for g in "${groups[@]}"; do kill -9 -- "-$g" 2>/dev/null || true; done
  if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Starts a command in a process group of its own, logging to the file.
start() {
  local log=$1
  shift
  setsid "$@" > "$log" 2>&1 &
  groups+=($!)
}

free_display() {
  local d=$1
  while [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
  echo "$d"
}

# CPU seconds (user and system) of a process so far.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"; }

# The development server with its demo accounts on a free port.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start "$work/server.log" "$server" --port "$port" --data "$work/server" --demo
server_pid=${groups[-1]}
for _ in $(seq 100); do
  grep -q '^KESH_CA_CERT=' "$work/server.log" && break
  sleep 0.1
done
export "$(grep -m1 '^KESH_SERVER=' "$work/server.log")"
export "$(grep -m1 '^KESH_CA_CERT=' "$work/server.log")"
password=$(sed -n 's/^Demo accounts (password "\(.*\)"):$/\1/p' "$work/server.log")
users=(demo_ann demo_bob demo_cai)

# One Kesh per account, each on a display of its own, with a keyring of its own.
displays=()
clients=()
d=140
for i in 0 1 2; do
  d=$(free_display "$d")
  start "$work/xvfb-$i.log" Xvfb ":$d" -screen 0 1280x800x24 -nolisten tcp
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
  displays+=("$d")
  mkdir -p "$work/client-$i"
  chmod 700 "$work/client-$i"
  start "$work/client-$i.log" env HOME="$work/client-$i" DISPLAY=":$d" KESH_MEDIA=test \
    QT_LOGGING_RULES="kesh.gcalls.frames.debug=true" "$root/scripts/with_keyring.sh" "$work/client-$i/keyring" "$kesh"
  clients+=("${groups[-1]}")
  d=$((d + 1))
done

# xdotool on client i's display, against its window.
on() {
  local i=$1
  shift
  DISPLAY=":${displays[$i]}" xdotool "$@"
}
window_of() {
  DISPLAY=":${displays[$1]}" xdotool search --sync --onlyvisible --name '.' 2>/dev/null | tail -1
}
click() {  # client x y
  local w
  w=$(window_of "$1")
  on "$1" mousemove --window "$w" "$2" "$3" click 1
  sleep 0.5
}
shot() {  # client name
  DISPLAY=":${displays[$1]}" import -window root "$work/$2.png"
}
kesh_pid() { pgrep -g "${clients[$1]}" -x Kesh | head -1; }

# Where the widgets are, in the window moved to the display's top left
# corner (the sign-in page is 1100 wide, centred on its 760 tall window).
sign_in() {  # client user password
  local w
  w=$(window_of "$1")
  on "$1" windowmove "$w" 0 0
  sleep 1
  click "$1" 550 287
  on "$1" type --delay 20 "$2"
  click "$1" 530 337
  on "$1" type --delay 20 "$3"
  on "$1" key Return
}
start_call() {  # client: the demo group (first in the list), the title's call menu, "Video call"
  click "$1" 150 160
  sleep 3
  click "$1" 998 47
  sleep 1
  click "$1" 1050 118
}
answer() {  # client: the ringing page's accept button
  shot "$1" "ring-$1"
  click "$1" "${ACCEPT_X:-594}" "${ACCEPT_Y:-650}"
}

# Each client signs in with its demo account on the sign-in page.
for i in 0 1 2; do
  window_of "$i" > /dev/null
  sleep 3
  sign_in "$i" "${users[$i]}" "$password"
done
sleep 12

# Ann opens the demo group and starts a video call from its title; the others answer.
start_call 0
for i in 1 2; do
  answer "$i"
done

# Everyone's tiles paint; then the measured time.
sleep 15
shot 0 call-ann
declare -A lines cpu
for i in 0 1 2; do
  lines[$i]=$(wc -l < "$work/client-$i.log")
  cpu[$i]=$(cpu_of "$(kesh_pid "$i")")
done
cpu[server]=$(cpu_of "$server_pid")
sleep "$seconds"
echo "A group video call of three Kesh processes, ${seconds} s measured, load $(cut -d' ' -f1 /proc/loadavg)"
for i in 0 1 2; do
  used=$(echo "$(cpu_of "$(kesh_pid "$i")") - ${cpu[$i]}" | bc -l)
  printf '%s: CPU %.0f %%\n' "${users[$i]}" "$(echo "100 * $used / $seconds" | bc -l)"
  # Frames per second per tile, every 5 s: the lowest and the mean.
  tail -n +"$((lines[$i] + 1))" "$work/client-$i.log" | { grep 'kesh.gcalls.frames:' || true; } |
    awk '{ if ($3 == "decoded" || $3 == "encoded") { k = $2 " " $3; v = $4 } else { k = $2 " painted"; v = $3 }
           n[k]++; s[k] += v; if (!(k in lo) || v < lo[k]) lo[k] = v }
         END { for (k in n) printf "  tile %s: mean %.1f, lowest %.1f frames/s over %d readings\n", k, s[k] / n[k], lo[k], n[k] }' | sort
done
used=$(echo "$(cpu_of "$server_pid") - ${cpu[server]}" | bc -l)
printf 'server: CPU %.0f %%\n' "$(echo "100 * $used / $seconds" | bc -l)"

# Everyone leaves (the overlay's leave button): the call ends and its record
# shows in the group chat (KEEP=1 keeps the screenshot).
for i in 2 1 0; do
  click "$i" 718 681
done
sleep 5
shot 0 record-ann

#!/bin/sh
# Runs a command in a private D-Bus session whose Secret Service is a GNOME
# keyring of its own, unlocked with a password made for this run and removed
# afterwards:  with_keyring.sh <command> [arguments...]
set -eu
if [ "${KESH_PRIVATE_KEYRING:-}" != "1" ]; then
  KESH_PRIVATE_KEYRING=1 exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'kill "${GNOME_KEYRING_PID:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/run"
chmod 700 "$home/run"
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The keyring keeps its files and control socket in the temporary folder, apart
# from any keyring of the desktop.
eval "$(printf '%s' "$password" \
  | XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" gnome-keyring-daemon --daemonize --unlock --components=secrets \
  | sed 's/^/export /')"
"$@"

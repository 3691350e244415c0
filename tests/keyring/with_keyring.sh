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
export XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$home/run}"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
eval "$(printf '%s' "$password" | gnome-keyring-daemon --daemonize --unlock --components=secrets | sed 's/^/export /')"
"$@"

#!/bin/sh
# Runs a command in a private D-Bus session whose Secret Service is a GNOME
# keyring kept in a folder of its own (0700), unlocked with a random password
# kept beside it (0600), so that a later run opens the same keyring:
#   with_keyring.sh <folder> <command> [arguments...]
# A folder of "-" is a temporary one, removed afterwards (a keyring for one run).
# The command gets XDG_RUNTIME_DIR, when none is set, in the folder as well.
set -eu
folder=$1
shift
if [ "${KESH_PRIVATE_KEYRING:-}" != "1" ]; then
  KESH_PRIVATE_KEYRING=1 exec dbus-run-session -- "$0" "$folder" "$@"
fi
umask 077
if [ "$folder" = - ]; then
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder/data" "$folder/run"
chmod 700 "$folder" "$folder/data" "$folder/run"
password=$folder/password
if [ ! -s "$password" ]; then
  od -An -N16 -tx1 /dev/urandom | tr -d ' \n' > "$password"
fi
chmod 600 "$password"
# The keyring's files stay in the folder, apart from any keyring of the
# desktop; the command reaches it on the private bus, and it ends with the bus.
XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$folder/run" \
  gnome-keyring-daemon --daemonize --unlock --components=secrets < "$password" > /dev/null
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$folder/run}"
"$@"

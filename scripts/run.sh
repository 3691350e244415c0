#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled development server (with
# its demo accounts) and runs Kesh against it.
#   KESH_DEMO=0       start the server without demo data
#   KESH_HOME=<dir>   the client's home folder (default: build/client-1): its
#                     settings, caches and, without a desktop keyring, its keyring
#   KESH_SERVER=<host:port> KESH_CA_CERT=<file>
#                     a second client as another user, against the server a
#                     first run.sh started (these two are what it printed)
source "$(dirname "$0")/common.sh"

# Whether a Secret Service runs on the session bus (one that could only be
# activated may have no unlocked keyring and nobody to ask for its password).
secret_service_answers() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  local names
  names=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames 2>/dev/null) || return 1
  [[ $names == *'"org.freedesktop.secrets"'* ]]
}

second=""
if [ -n "${KESH_SERVER:-}" ]; then
  second=1
  : "${KESH_HOME:?set KESH_HOME to a folder of its own for the second client, e.g. KESH_HOME=$KESH_ROOT/build/client-2}"
  : "${KESH_CA_CERT:?set KESH_CA_CERT to what the first run.sh printed}"
fi
export KESH_HOME=${KESH_HOME:-$KESH_ROOT/build/client-1}
mkdir -p "$KESH_HOME"
KESH_HOME=$(cd "$KESH_HOME" && pwd)
chmod 700 "$KESH_HOME"

kesh_install_packages

# Sign-in tokens live only in a keyring. Without a Secret Service on the
# session bus (a bare desktop, a virtual display), and for a second client,
# run again in a private D-Bus session with a keyring of this client's own,
# kept in its home folder and unlocked by a password kept beside it: the next
# run.sh opens it again and finds the session.
if [ "${KESH_PRIVATE_KEYRING:-}" != 1 ] && { [ -n "$second" ] || ! secret_service_answers; }; then
  exec "$KESH_ROOT/scripts/with_keyring.sh" "$KESH_HOME/keyring" "$0" "$@"
fi

# The application, its libraries and the server; the tests are scripts/test.sh's.
kesh_build_quietly "$KESH_ROOT/build" -DKESH_TESTS=OFF

# The client's own home: its settings, data and caches.
run_client() {
  export HOME=$KESH_HOME
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
  "$KESH_ROOT/build/Kesh.app/Contents/MacOS/Kesh" "$@"
}

if [ -n "$second" ]; then
  echo "Kesh in $KESH_HOME, against $KESH_SERVER"
  run_client "$@"
  exit
fi

data=${KESH_DEVSERVER_DATA:-$KESH_ROOT/build/devserver-data}
mkdir -p "$data"
log=$data/stdout.log
demo=()
[ "${KESH_DEMO:-1}" = 1 ] && demo=(--demo)
"$KESH_ROOT/build/bin/kesh-devserver" --port "${KESH_PORT:-8787}" --data "$data" "${demo[@]}" > "$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 100); do
  grep -q '^KESH_CA_CERT=' "$log" 2>/dev/null && break
  kill -0 $server 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
export "$(grep -m1 '^KESH_SERVER=' "$log")"
export "$(grep -m1 '^KESH_CA_CERT=' "$log")"
echo "Development server at $KESH_SERVER (its log: $log)"
sed -n '/^Demo accounts/,/^KESH_SERVER=/p' "$log" | grep -v '^KESH_SERVER='
echo "Kesh in $KESH_HOME. A second client as another user, in another terminal:"
echo "  KESH_HOME=$KESH_ROOT/build/client-2 KESH_SERVER=$KESH_SERVER KESH_CA_CERT=$KESH_CA_CERT $KESH_ROOT/scripts/run.sh"
run_client "$@"

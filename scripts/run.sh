#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled development server (with
# its demo accounts) and runs Kesh against it.
#   KESH_DEMO=0       start the server without demo data
#   KESH_HOME=<dir>   a second client as another user: its own home folder and
#                     keyring, against the server a first run.sh started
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

kesh_install_packages

# Tokens live only in the system keyring. Without a Secret Service (a bare
# desktop, a virtual display), or for a second client, run again in a private
# D-Bus session with a keyring unlocked for this run (sign in again next time).
if [ "${KESH_PRIVATE_KEYRING:-}" != 1 ] && { [ -n "${KESH_HOME:-}" ] || ! secret_service_answers; }; then
  echo "Starting a private keyring for this run."
  exec "$KESH_ROOT/scripts/with_keyring.sh" "$0" "$@"
fi

# The application, its libraries and the server; the tests are scripts/test.sh's.
kesh_build "$KESH_ROOT/build" -DKESH_TESTS=OFF

if [ -n "${KESH_HOME:-}" ]; then
  # A second client: the first run.sh's server, another home folder.
  : "${KESH_SERVER:?set KESH_SERVER and KESH_CA_CERT to what the first run.sh printed}"
  : "${KESH_CA_CERT:?set KESH_CA_CERT to what the first run.sh printed}"
  mkdir -p "$KESH_HOME"
  export HOME=$KESH_HOME
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
  exec "$KESH_ROOT/build/Kesh.app/Contents/MacOS/Kesh" "$@"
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
echo "Development server at $KESH_SERVER"
sed -n '/^Demo accounts/,/^KESH_SERVER=/p' "$log" | grep -v '^KESH_SERVER='
echo "A second client as another user, in another terminal:"
echo "  KESH_HOME=/tmp/kesh-second KESH_SERVER=$KESH_SERVER KESH_CA_CERT=$KESH_CA_CERT scripts/run.sh"
"$KESH_ROOT/build/Kesh.app/Contents/MacOS/Kesh" "$@"

#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled development server and
# runs Kesh against it.
source "$(dirname "$0")/common.sh"
kesh_install_packages
kesh_build "$KESH_ROOT/build"

data=${KESH_DEVSERVER_DATA:-$KESH_ROOT/build/devserver-data}
mkdir -p "$data"
log=$data/stdout.log
"$KESH_ROOT/build/bin/kesh-devserver" --port "${KESH_PORT:-8787}" --data "$data" > "$log" 2>&1 &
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
"$KESH_ROOT/build/Kesh.app/Contents/MacOS/Kesh" "$@"

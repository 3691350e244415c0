#!/usr/bin/env bash
# Installs what is needed, builds, and runs Kesh.
source "$(dirname "$0")/common.sh"
kesh_install_packages
kesh_build "$KESH_ROOT/build"
exec "$KESH_ROOT/build/Kesh.app/Contents/MacOS/Kesh" "$@"

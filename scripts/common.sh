# Shared by the setup, run and test scripts.
set -euo pipefail
KESH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Clones in other folders share the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$KESH_ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# Installs the Debian packages the project needs, when any is missing; the
# arguments name more package lists (one package a line) than scripts/packages.txt.
kesh_install_packages() {
  local missing=()
  while read -r pkg; do
    [ -z "$pkg" ] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < <(cat "$KESH_ROOT/scripts/packages.txt" "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# kesh_build DIR [cmake options...]
kesh_build() {
  local dir=$1; shift
  cmake -S "$KESH_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

# kesh_build_quietly DIR [cmake options...]: the same, with one line before
# and one after instead of the build's progress (a failure shows its output).
kesh_build_quietly() {
  local dir=$1; shift
  local start=$SECONDS
  echo "Building in $dir (a first build takes a while)..."
  cmake -S "$KESH_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -- --quiet
  echo "Built in $((SECONDS - start)) s."
}

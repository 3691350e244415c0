#!/usr/bin/env bash
# The bundle layout after a build, and the bridge library's exports and links.
set -euo pipefail
build=$1
# "sanitized": the sanitizer runtimes each library links are allowed too.
runtimes='^(libc\.so|ld-linux)'
[ "${2:-}" = sanitized ] && runtimes='^(libc\.so|ld-linux|libasan\.so|libubsan\.so)'
contents=$build/Kesh.app/Contents
status=0
for f in MacOS/Kesh Frameworks/libkesh_runtime.so Frameworks/libkesh_bridge.so Frameworks/App.so Resources/assets/kesh_notify.wav \
    Resources/assets/stickers/rariza/hello.png Resources/assets/stickers/vaz/home.png; do
  if [ ! -f "$contents/$f" ]; then echo "missing: $contents/$f"; status=1; fi
done
bridge=$contents/Frameworks/libkesh_bridge.so
exports=$(nm -D --defined-only "$bridge" | awk '$2 ~ /^[TtDdBbRr]$/ {print $3}' | sort)
expected=$(printf '%s\n' kesh_init_port_api kesh_set_ports kesh_set_event_port kesh_base_cb kesh_send_cb \
  kesh_event_cb_{0..7} | sort)
if [ "$exports" != "$expected" ]; then
  echo "libkesh_bridge exports differ:"; diff <(echo "$expected") <(echo "$exports") || true; status=1
fi
# Only the C library.
needed=$(readelf -d "$bridge" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -E "$runtimes" || true)
if [ -n "$needed" ]; then echo "libkesh_bridge links more than the C library: $needed"; status=1; fi
[ $status = 0 ] && echo "bundle ok: 13 exports, links only libc"
exit $status

#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present), and says
# how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
start=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# A header that gains Q_OBJECT after a pull changes a library's moc list,
# but Ninja's moc step only looks at its stamp: drop the stamps older than
# the list the configure just wrote, so moc runs again where it must.
find build -path '*/CMakeFiles/*_autogen.dir/AutogenInfo.json' -print0 |
  while IFS= read -r -d '' info; do
    target=$(basename "$(dirname "$info")" .dir)
    stamp="$(dirname "$(dirname "$(dirname "$info")")")/${target}/timestamp"
    if [[ -e "$stamp" && "$info" -nt "$stamp" ]]; then rm -f "$stamp"; fi
  done
echo "time: configure $((SECONDS - start)) s"
start=$SECONDS
ninja -C build -j "$jobs"
echo "time: build $((SECONDS - start)) s"

#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present), and says
# how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
start=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
echo "time: configure $((SECONDS - start)) s"
start=$SECONDS
ninja -C build -j "$jobs"
echo "time: build $((SECONDS - start)) s"

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Tests that
# need a server (Xvfb, nginx, a fake web service) start it on loopback
# themselves and stop it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --test
bash scripts/build.sh
# The benchmarks are run by hand; compiling them here keeps them building.
ninja -C build -j "$(nproc)" bench_check
cd build
ctest --output-on-failure --timeout 600 -j "$(nproc)"

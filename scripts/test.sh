#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Tests that
# need a server (Xvfb, nginx, a fake web service) start it on loopback
# themselves and stop it at the end. Each step says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/deps.sh --test
echo "time: deps $((SECONDS - start)) s"
bash scripts/build.sh
# The benchmarks are run by hand; compiling them here keeps them building.
start=$SECONDS
ninja -C build -j "$(nproc)" bench_check
echo "time: bench_check $((SECONDS - start)) s"
start=$SECONDS
cd build
status=0
# Most tests wait on servers, pictures or time-outs rather than compute (on
# two cores the whole suite keeps them a third busy), so four more run at
# once than there are cores; the ones that need the machine alone say so
# (cmake/TestSchedule.cmake).
ctest --output-on-failure --timeout 600 -j "$(($(nproc) + 4))" || status=$?
# Whoever reads only the end of the log still sees why a test failed.
if [ "$status" != 0 ]; then
  python3 ../scripts/failed-output.py Testing/Temporary/LastTest.log || true
fi
echo "time: tests $((SECONDS - start)) s"
exit $status

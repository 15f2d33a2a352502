#!/usr/bin/env bash
# Goes live on this machine alone and shows what came out.
#
# usage: scripts/golive-local.sh [seconds] [level]
#   seconds  how long the broadcast runs (10)
#   level    the quality level by its settings file's suffix: hd (the
#            default), high, med, normal, mobile, or a multi-quality one
#            such as hdmedmob; or by its number
#
# The program's own start-up builds its whole node tree; a private X server
# with a moving bar and a frame counter on its screen is the source, a fake
# of the web service names a fake RTMP ingest (on 127.0.x.1:1935 in a
# private network namespace, so nothing leaves the machine) and the start
# and stop are posted as the main window posts them. Needs root for the
# network namespace. Every server it starts is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
level=${2:-hd}
case "$seconds" in ''|*[!0-9]*) echo "seconds: a whole number, not '$seconds'" >&2; exit 2 ;; esac

bash scripts/deps.sh --test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$(nproc)" test_golive >/dev/null

out="$PWD/build/golive-local/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
echo "Live for ${seconds} s at level '${level}' ..."
status=0
QUILLON_GOLIVE_OUT="$out" QUILLON_GOLIVE_SECONDS="$seconds" QUILLON_GOLIVE_LEVEL="$level" \
    QT_QPA_PLATFORM=offscreen \
    tests/support/netns_run.sh build/tests/test_golive \
    --gtest_also_run_disabled_tests --gtest_filter=GoLive.DISABLED_Demonstration >"$out/run.log" 2>&1 || status=$?

grep -E '^(stream |recording: |message: )' "$out/run.log" || true
if grep -q '^\[  SKIPPED \]' "$out/run.log"; then
    grep -A1 'Skipped' "$out/run.log" | tail -1
    echo "Not run: see $out/run.log" >&2
    exit 1
fi
for file in "$out"/*.flv "$out"/*.mp4; do
    [ -e "$file" ] || continue
    echo
    echo "== $file"
    ffprobe -v error -show_entries format=duration,size:stream=codec_name,width,height,avg_frame_rate,sample_rate,channels \
        -of default=noprint_wrappers=1 "$file" || true
done
echo
echo "The program's log: $out/run.log"
exit "$status"

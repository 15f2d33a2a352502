#!/usr/bin/env bash
# The program live against ffmpeg on the same screen and sound, and the
# three-profile level against the single profile. Prints a table.
#
# usage: bench/golive_vs_ffmpeg.sh [seconds] [rounds]
#   seconds  the length of one measured run (15)
#   rounds   how many times the runs take turns (2)
#
# A private X server (1920x1080, a moving bar and a frame counter painted
# 60 times a second) and a private PulseAudio with a sine source feed both.
# The program goes live at the High level (1280x720, 30 fps, one profile)
# through its own start-up, to a fake RTMP ingest; ffmpeg grabs the same
# screen (x11grab) and sine source (pulse), encodes with libx264 at the
# level's preset, bitrate and key interval plus AAC, and publishes FLV to
# the same kind of ingest. The runs take turns so that the machine's load
# falls on both alike.
#   CPU        user + system seconds per stream second, from /proc, past a
#              2 s settling time (the program's painter thread left out)
#   peak RSS   VmHWM, reset before each of the program's runs
#   latency    arrival at the ingest minus the time the counter read from
#              the received picture was painted (median)
# Needs root for the network namespace (the ingest listens on 1935).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
rounds=${2:-2}
for n in "$seconds" "$rounds"; do
    case "$n" in ''|*[!0-9]*) echo "a whole number, not '$n'" >&2; exit 2 ;; esac
done

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build test_golive >/dev/null

log=$(mktemp /tmp/golive_vs_ffmpeg.XXXXXX.log)
status=0
QUILLON_BENCH_SECONDS="$seconds" QUILLON_BENCH_ROUNDS="$rounds" QT_QPA_PLATFORM=offscreen \
    tests/support/netns_run.sh build/tests/test_golive \
    --gtest_also_run_disabled_tests --gtest_filter=GoLive.DISABLED_VersusFfmpeg >"$log" 2>&1 || status=$?
if ! grep -q '^bench| ' "$log"; then
    grep -E '^\[  (SKIPPED|FAILED)' -A2 "$log" | head -20 >&2 || true
    echo "no figures: see $log" >&2
    exit 1
fi
sed -n 's/^bench| //p' "$log"
[ "$status" -eq 0 ] && rm -f "$log" || echo "the run reported failures: see $log" >&2
exit "$status"

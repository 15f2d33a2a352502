#!/usr/bin/env bash
# The program live against ffmpeg on the same screen and sound, the HD
# level's latency, and the three-profile level against the single profile.
# Prints a table.
#
# usage: taskset -c 4-7 bench/golive_vs_ffmpeg.sh [seconds] [rounds]
#   seconds  the length of one measured run (15)
#   rounds   how many times the runs take turns (2)
# Pin it: the machine is shared, and the table says its load.
#
# A private X server (1920x1080, a moving bar and a frame counter painted
# 60 times a second) and a private PulseAudio feed both; the sound is a
# tone played in real time into its null sink and heard through the sink's
# monitor, which hands it on in the 20 ms blocks its listeners ask for.
# The program is build/bin/"Tolvane Quillon" itself, a process of its own
# on that screen and sound with a private settings copy (the level, the
# whole screen as the source, no recording, 4 x264 threads): it logs in
# from its command line against a fake web service and is taken live and
# stopped through its own windows (xdotool), publishing to fake RTMP
# ingests. A fair pair: the program at the High level (1280x720, 30 fps,
# one profile) and ffmpeg grabbing the same screen (x11grab) and sound
# (pulse, each input on its own thread with a deep queue so that neither
# holds up the other, the sound stamped on arrival as the program stamps
# it), shrinking the screen with box filtering as the program does; both
# use x264 with the level's preset, profile, level, bitrate, buffer and key
# interval and 4 threads, AAC 44.1 kHz stereo 128k; neither records. A
# round in which either side received fewer than 29 pictures a second is
# refused. Then the program at the HD level (1920x1080) for the latency,
# at HD + Medium + Mobile, and x264 and AAC alone on raw pictures and
# sound (Medium and Mobile also at HD's rate and key interval, as the
# layered three-profile encode runs them). The runs take turns so that the machine's load falls on all alike.
#   CPU        user + system seconds per stream second of the program's
#              process, from /proc, past a 2 s settling time; "kids": the
#              same for the processes it started (the web engine's)
#   memory     VmRSS at the main window before the start (logged in, every
#              node made), VmHWM while live, VmRSS 2 s and 10 s after the
#              stop with the program still running; RssAnon beside; the
#              started processes' VmRSS idle / VmHWM live beside; at High
#              a second, shorter broadcast in the same process, VmRSS 10 s
#              after its stop against 10 s after the first
#   latency    arrival at the ingest minus the time the counter read from
#              the received picture was painted (median)
#   repeats    received pictures that show the counter of the one before,
#              past the first second (as the latency and the rate)
#   wakes      the program's context switches a second at the main window
#   gap ms     the painter's longest pause between two paints while
#              measured: past a picture period the screen itself stood
#              still, and received pictures look repeated
# ffmpeg's peak memory counts only in rounds where it kept up (latency at
# most 0.2 s): behind, its grab queue holds raw screens.
# Needs root for the network namespace (the ingest listens on 1935).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
rounds=${2:-2}
for n in "$seconds" "$rounds"; do
    case "$n" in ''|*[!0-9]*) echo "a whole number, not '$n'" >&2; exit 2 ;; esac
done

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build test_golive TolvaneQuillon >/dev/null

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

#!/usr/bin/env bash
# Builds with AddressSanitizer (+UBSan) into build-asan/ or ThreadSanitizer
# into build-tsan/ and runs the tests matching a ctest pattern (all without
# one). Targets after the pattern are built instead of everything
# (CTEST_PARALLEL_LEVEL sets how many tests run at once):
#   bash scripts/sanitize.sh tsan 'PreviewTest|PreviewChain' test_Commanders_video
# A sanitizer report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
pattern=${2:-.}
case "$kind" in
  asan) option=-DQUILLON_SANITIZE=ON ;;
  tsan) option=-DQUILLON_TSAN=ON ;;
  *) echo "usage: $0 asan|tsan [ctest pattern] [ninja targets...]" >&2; exit 2 ;;
esac
shift $(($# < 2 ? $# : 2))
dir=build-$kind
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$option" -DQUILLON_BUILD_BENCH=OFF >/dev/null
# The build runs tools of its own (the artwork painter): not under test.
ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0 ninja -C "$dir" -j "$(nproc)" "$@"

# Races are looked for in the code built with the sanitizer, and in no
# other: Qt (its wait conditions, futex mutexes and thread pool), glibc (its
# time-zone cache), libpulse (its own threads and lock-free lists) and Mesa
# reach the detector only through its hooks (malloc, memcpy, close), ordered
# by locks it cannot see, so what those hooks do for them is not checked
# (ignore_noninstrumented_modules); their pthread locks still order our code.
# Suppressions, each with its reason:
supp=$PWD/$dir/tsan.supp
printf '%s\n' \
  'thread:libQt6WebEngineCore.so.6' `# Qt WebEngine's browser threads end with the process, unjoined` \
  >"$supp"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$supp}
cd "$dir"
ctest -R "$pattern" --output-on-failure --timeout 900

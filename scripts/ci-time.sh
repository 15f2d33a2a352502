#!/usr/bin/env bash
# Times the README's test command (scripts/test.sh) as CI meets it: on a
# fresh clone of this commit in a temporary folder, first with no compiler
# cache (CCACHE_DISABLE=1), then on a second clone in another folder with a
# warm cache, as a kept machine's next run would be. Runs on the cores it is
# given:
#   taskset -c 0,1 bash scripts/ci-time.sh
# Prints the wall time of each phase (dependencies, configure, build, tests)
# and the ten slowest tests of each run. Not a test: it takes as long as two
# or three builds.
#
# The warm run's cache is the user's own (~/.cache/ccache unless CCACHE_DIR
# says otherwise). The cold run leaves it untouched, so before the warm run
# the first clone is built again with the cache on ("cache fill"), which is
# quick when the cache already holds this commit.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
if [[ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]]; then
  echo "note: uncommitted changes are not timed; this times $commit" >&2
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-ci-time.XXXXXX")
echo "commit $commit, $(nproc) cores, in $tmp"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

clone() {
  git clone -q --no-local "$repo" "$1"
  git -C "$1" checkout -q "$commit"
}

# run <name> <folder> [env...]: the test command, its output kept in
# $tmp/<name>.log; prints its phases and slowest tests.
run() {
  local name=$1 dir=$2
  shift 2
  local start=$SECONDS status=0
  (cd "$dir" && env "$@" bash scripts/test.sh) >"$tmp/$name.log" 2>&1 || status=$?
  local total=$((SECONDS - start))
  local deps configure build bench tests
  deps=$(phase deps "$name") configure=$(phase configure "$name") build=$(phase build "$name")
  bench=$(phase bench_check "$name") tests=$(phase tests "$name")
  printf '%-6s deps %5s  configure %5s  build %5s (+ benchmarks compiled %s)  tests %5s  total %s\n' \
    "$name" "$(mmss "$deps")" "$(mmss "$configure")" "$(mmss "$build")" "$(mmss "$bench")" \
    "$(mmss "$tests")" "$(mmss "$total")"
  grep -E '^[0-9]+% tests passed' "$tmp/$name.log" | sed "s/^/$name   /" || true
  if ((status != 0)); then
    echo "$name   the test command failed ($status): $tmp/$name.log"
    grep -A40 'The following tests FAILED' "$tmp/$name.log" | sed "s/^/$name   /" || true
  fi
  echo "$name   slowest tests:"
  # head ends the pipe early: under pipefail sort's broken pipe would end
  # the whole script.
  grep -E 'Test +#[0-9]+: .* sec$' "$tmp/$name.log" |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
    sort -rn | head -10 | awk -v n="$name" '{ printf "%s     %7.2f s  %s\n", n, $1, $2 }' || true
}

# phase <step> <run>: the seconds the test command reported for one step.
phase() {
  sed -n -E "s/^time: $1 ([0-9]+) s$/\\1/p" "$tmp/$2.log" | tail -1
}

mmss() {
  if [[ -z "$1" ]]; then echo "-"; else printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); fi
}

clone "$tmp/cold"
run cold "$tmp/cold" CCACHE_DISABLE=1

start=$SECONDS
(cd "$tmp/cold" && rm -rf build && bash scripts/build.sh >"$tmp/fill.log" 2>&1 &&
  ninja -C build bench_check >>"$tmp/fill.log" 2>&1)
echo "cache fill (the cold clone built again with the cache on): $(mmss $((SECONDS - start)))"

clone "$tmp/warm"
run warm "$tmp/warm"

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "logs and clones: $tmp (remove when done)"

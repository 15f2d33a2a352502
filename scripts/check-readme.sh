#!/usr/bin/env bash
# Keeps the README a page a newcomer reads on one screen or two: the set-up
# commands first, short lines, under 1,000 words, and every page it links
# present. Details belong in docs/. Prints each fault and exits 1 on any.
set -uo pipefail
cd "$(dirname "$0")/.."
readme=${1:-README.md}
status=0
fail() { echo "$readme: $*"; status=1; }

# The first code block holds the two set-up commands and nothing else.
first_block=$(awk '/^```/{if (inside) exit; inside=1; next} inside' "$readme")
expected='bash scripts/run.sh    # installs what is missing, builds, and starts Tolvane Quillon
bash scripts/test.sh   # installs what is missing, builds, and runs every test'
[[ "$first_block" == "$expected" ]] || fail "the first code block is not the two set-up commands"

while IFS=: read -r line length; do
  fail "line $line has $length characters (at most 200)"
done < <(awk 'length > 200 {print NR ":" length}' "$readme")

words=$(wc -w < "$readme")
(( words < 1000 )) || fail "$words words (under 1,000 wanted; move details to docs/)"

# Relative links only; a link's #anchor is not checked.
while read -r target; do
  [[ -e "$(dirname "$readme")/${target%%#*}" ]] || fail "links to $target, which does not exist"
done < <(grep -oE '\]\([^)#:]+(#[^)]*)?\)' "$readme" | sed -E 's/^\]\(//; s/\)$//')

exit $status

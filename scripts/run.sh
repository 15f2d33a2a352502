#!/usr/bin/env bash
# Builds Tolvane Quillon and starts it. Without a display it runs on Qt's
# offscreen platform and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
program="build/bin/Tolvane Quillon"
if [[ ! -x "$program" ]]; then
  echo "Built the libraries and tests; the program itself is not part of this build yet."
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found: running on the offscreen platform (nothing is shown; quit with Ctrl+C)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$program" "$@"

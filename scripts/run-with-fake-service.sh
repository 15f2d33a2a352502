#!/usr/bin/env bash
# Runs Tolvane Quillon on this desk against local fakes only: the loopback
# fake of the web service (the scenario of tests/golive/desk_scenario.json,
# over https with a CA made for this run) and the fake RTMP ingest on
# 127.0.0.1:1935. The program runs on a private copy of build/Resources/
# whose developer settings point at the fake; everything it streams stays on
# this machine, and it records into the run's own work folder. Both fakes
# stop when the program ends; the script then prints where the log, the
# recording and what the ingest received are.
#
# usage: scripts/run-with-fake-service.sh [program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --test # python3 and openssl for the fakes
if [[ ! -d build/Resources ]]; then
  bash scripts/build.sh
fi
if (exec 3<>/dev/tcp/127.0.0.1/1935) 2>/dev/null; then
  echo "127.0.0.1:1935 is taken: stop what listens there (an RTMP server?) and try again." >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fakes.XXXXXX")
chmod 700 "$work"
service_pid=""
ingest_pid=""
cleanup() {
  exec 6>&- 7>&- 2>/dev/null || true
  [[ -n "$ingest_pid" ]] && kill "$ingest_pid" 2>/dev/null && wait "$ingest_pid" 2>/dev/null
  [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  true
}
trap cleanup EXIT

# The service: commands go to its standard input, its answers come on fd 8.
mkdir -p "$work/service"
mkfifo "$work/service.in" "$work/service.out"
python3 tests/support/fake_web_service.py --dir "$work/service" <"$work/service.in" >"$work/service.out" &
service_pid=$!
exec 7>"$work/service.in" 8<"$work/service.out"
read -r -t 30 word http https untrusted <&8 || { echo "the fake web service did not start" >&2; exit 1; }
[[ "$word" == ports ]] || { echo "the fake web service said: $word" >&2; exit 1; }
host="127.0.0.1:$https"
sed "s/@SERVICE@/$host/g" tests/golive/desk_scenario.json >"$work/scenario.json"
echo "scenario $work/scenario.json" >&7
read -r -t 10 answer <&8 && [[ "$answer" == ok ]] || { echo "the fake web service took no scenario" >&2; exit 1; }

# The ingest runs while its standard input stays open (fd 6).
mkdir -p "$work/ingest"
mkfifo "$work/ingest.in"
python3 tests/support/rtmp_ingest.py "$work/ingest/port" listen=127.0.0.1:1935 login=pub-Secret-93 <"$work/ingest.in" &
ingest_pid=$!
exec 6>"$work/ingest.in"
for _ in $(seq 50); do [[ -s "$work/ingest/port" ]] && break; sleep 0.1; done
[[ -s "$work/ingest/port" ]] || { echo "the fake ingest did not start" >&2; exit 1; }

# The program's own resources folder, every service address on the fake and
# the recordings in the work folder, not in the user's own videos folder.
cp -r build/Resources "$work/Resources"
mkdir -p "$work/recordings"
python3 - "$work/Resources/quillon_global.xml" "https://$host" "$work/recordings" <<'EOF'
import base64
import sys
import xml.etree.ElementTree as ET
path, base, recordings = sys.argv[1], sys.argv[2], sys.argv[3]
tree = ET.parse(path)
glob = tree.getroot().find("global")
def put(key, text):
    item = glob.find(key)
    if item is None:
        item = ET.SubElement(glob, key)
    item.text = text
for key in ("DApiServer", "DOAuthServer", "ContentServer", "IpCheckServer", "ShortLinkServer", "AnalyticsServer"):
    put(key, base)
# The program keeps this folder as base64 of its UTF-8 text.
put("video_save_folder", base64.b64encode(recordings.encode()).decode())
tree.write(path, xml_declaration=True)
EOF

export QUILLON_RESOURCES_DIR="$work/Resources"
export QUILLON_EXTRA_CA_FILE="$work/service/ca.pem"
echo "The fake web service listens on https://$host; the fake ingest on 127.0.0.1:1935."
echo "Recordings go to $work/recordings/."
echo "Log in with the e-mail address ann@example.com and any password."
status=0
bash scripts/run.sh "$@" || status=$?
echo
echo "The program's log: $work/Resources/qt.log"
recordings=$(find "$work/recordings" -type f -name '*.mp4' | sort)
if [[ -n "$recordings" ]]; then
  echo "The recording:"
  echo "$recordings"
else
  echo "Nothing was recorded (its folder: $work/recordings/)."
fi
if [[ -s "$work/ingest/out.flv" ]]; then
  # One file per published connection: a multi-quality broadcast has one
  # per quality.
  echo "What the ingest received, one file per connection:"
  ls -1 "$work"/ingest/conn*.flv
else
  echo "The ingest received no stream (its files: $work/ingest/)."
fi
exit "$status"

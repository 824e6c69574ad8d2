#!/usr/bin/env bash
# Times the static report pages (-cm ghf) of a database built from a generated combined log:
# the database is built once, then the page set is written three times; prints the median wall
# time, the page count and pages per second.
#
# usage: bench/static_pages.sh [LINES] [PROGRAM]
#   LINES    lines of the generated log (default 1000000)
#   PROGRAM  the program to run (default build/vantrel6, the release build)
# Run it pinned for stable figures, e.g. taskset -c 2,3 bench/static_pages.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lines=${1:-1000000}
program=$(realpath "${2:-$here/build/vantrel6}")
w=$(mktemp -d); trap 'rm -rf "$w"' EXIT
export VORIVIREZIREVAVDIR=$w/data
mkdir -p "$w/data/Configs"
python3 /work/shared/bench/make-log.py "$lines" "$w/access.log"
cat >"$w/data/Configs/bench" <<EOF
config_name "bench"
log_source_url "$w/access.log"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
count_hits true
count_page_views true
count_bandwidth true
log_field_info
  standard
  "hostname" "host" 1 0 "." false false false collapsed
  "ident" "flat" 2 0 "" false false false collapsed
  "authuser" "flat" 3 0 "" false false false collapsed
  "date/time" "date/time" 4 0 "" false false false collapsed
  "method" "flat" 5 1 "" false false false collapsed
  "page" "page" 5 2 "/?" true true true collapsed
  "protocol" "flat" 5 3 "" false false false collapsed
  "server response" "response" 6 0 "" false false false collapsed
  "bytes" "size" 7 0 "" false false false collapsed
  "referrer" "url" 8 0 "/" true true true collapsed
  "agent" "agent" 9 0 "" false false true collapsed
  field_end
database_field_info
  standard
  "hostname" 0 0 false collapsed
  "date/time" 0 0 false collapsed
  "page" 0 0 false collapsed
  "referrer" 0 0 false collapsed
  "agent" 0 0 false collapsed
  "server response" 0 0 false collapsed
  field_end
cross_reference_groups
  hostname xref_group_end
  date/time page xref_group_end
  referrer xref_group_end
  agent xref_group_end
  "server response" page xref_group_end
xref_groups_end
EOF
cd "$w"
/usr/bin/time -f "%e" -o "$w/build-time" "$program" -rfcf bench -cm cd -v e >/dev/null
echo "log: $lines lines; database built in $(cat "$w/build-time") s"
for round in 1 2 3; do
  /usr/bin/time -f "%e %M" -o "$w/t" "$program" -rfcf bench -cm ghf -v e >/dev/null 2>"$w/err" ||
    { echo "ghf failed:" >&2; tail -5 "$w/err" >&2; exit 1; }
  cat "$w/t"
done | sort -n | sed -n 2p >"$w/median"
read -r wall rss <"$w/median"
pages=$(ls "$w/data/Offline/bench" | grep -cE '^[0-9a-f]{20}\.html$' || true)
echo "static pages: $pages pages in $wall s (median of 3), peak RSS $((rss / 1024)) MB"
awk -v p="$pages" -v s="$wall" 'BEGIN { if (s > 0) printf "%.1f pages/s\n", p / s }'

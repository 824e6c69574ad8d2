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
$(cat "$here/bench/combined_log_fields.conf")
count_hits true
count_page_views true
count_bandwidth true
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

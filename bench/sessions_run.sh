#!/usr/bin/env bash
# Visitor sessions on a generated combined log: builds the database with session tracking on (the
# host as visitor id; date/time down to days, as the format library has it, so the raw session
# data is one file a day), then writes the sessions summary, the paths tree and the entry pages,
# each in a fresh process as a browser request gets it (raw session data read and split, then
# the page). Prints wall time and peak RSS of each.
#
# usage: bench/sessions_run.sh [LINES] [PROGRAM]
#   LINES    lines of the generated log (default 1000000: about 50k visitors)
#   PROGRAM  the program to run (default build/vantrel6, the release build)
# Environment: BENCH_LOG names a log to use instead of generating one; MAKE_LOG another copy of
# make-log.py; KEEP=1 keeps the work directory. Run it pinned for stable figures, e.g. taskset -c 2,3 bench/sessions_run.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lines=${1:-1000000}
program=$(realpath "${2:-$here/build/vantrel6}")
make_log=${MAKE_LOG:-$here/../shared/bench/make-log.py}
[ -e "$make_log" ] || make_log=/work/shared/bench/make-log.py
w=$(mktemp -d); [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$w"' EXIT
export VORIVIREZIREVAVDIR=$w/data
mkdir -p "$w/data/Configs"
log=${BENCH_LOG:-$w/access.log}
[ -n "${BENCH_LOG:-}" ] || python3 "$make_log" "$lines" "$log"
cat >"$w/data/Configs/bench" <<CONF
config_name "bench"
log_source_url "$log"
$(cat "$here/bench/combined_log_fields.conf")
count_hits true
count_page_views true
count_visitors true
track_session_information true
maximum_session_memory_usage "500M"
database_field_info
  standard
  "hostname" 0 0 false collapsed
  "date/time" 0 3 false collapsed
  "page" 0 0 false collapsed
  "visitor id" 0 0 false collapsed
  field_end
cross_reference_groups
  hostname xref_group_end
  date/time page xref_group_end
xref_groups_end
log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
view_info standard
  "Summary" inherit collapsed
    "Summary" "sessions_summary" "inherit" t t page_views (defaults) 10 20 0 collapsed subview_end
  "Paths" inherit collapsed
    "Paths" "session_paths" "inherit" t t page_views (defaults) 10 20 0 collapsed subview_end
  "Entry" inherit collapsed
    "Entry" "entry_pages" "inherit" t t page_views (defaults) 10 20 0 collapsed subview_end
view_end
CONF

timed() { # label, then the program's arguments
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$w/time" "$program" "$@" >"$w/out" 2>"$w/err" || { cat "$w/err"; exit 1; }
    read -r wall rss <"$w/time"
    printf '%-26s %7s s wall %6d MB peak\n' "$label" "$wall" $((rss / 1024))
}

echo "log: $log ($(wc -l <"$log") lines)"
timed "database (cd)" -rfcf bench -cm cd
echo "raw session data: $(du -sh "$w/data/Databases/bench/RawSessionData" | cut -f1)," \
     "$(ls "$w/data/Databases/bench/RawSessionData" | wc -l) files"
timed "sessions summary page" -rfcf bench -cm vs -asv Summary
grep -q "Total sessions" "$w/out" || { echo "no summary in the page" >&2; exit 1; }
echo "  $(sed 's/<[^>]*>/ /g' "$w/out" | tr -s ' \n' ' ' | grep -oE '(Total unique hosts|Total sessions|Median visits per visitor): [0-9.,]+' | tr '\n' ' ')"
timed "session paths page" -rfcf bench -cm vs -asv Paths
grep -q "sessions entered the site" "$w/out" || { echo "no paths tree in the page" >&2; exit 1; }
timed "entry pages page" -rfcf bench -cm vs -asv Entry

#!/usr/bin/env bash
# Whole-program runs on a combined log: builds the database, updates it with no new data and
# with appended lines, and compares one-thread and pipelined builds. Prints wall time, peak RSS
# and the totals of each run (the totals of runs over the same data must be equal).
#
# usage: whole_run.sh PROGRAM LOG [WORKDIR]
#   PROGRAM  the release vantrel6 (build/vantrel6)
#   LOG      a combined log, e.g. from make-log.py (shared/bench); 1% of its lines are held back
#            for the update with new data
#   STAGE_THREADS (environment, optional): more pipelined builds, each given as the threads of
#            the parse, filter, feeding and consolidating stages, separated by commas
#            (e.g. STAGE_THREADS="1 2 4 4,2 2 4 2")
# Pin it for figures: taskset -c 0,1 bash bench/whole_run.sh build/vantrel6 access.log
# The same configuration serves peers.sh: whole_run.sh writes it and prints the command line.
set -euo pipefail
program=$(realpath "$1"); log=$(realpath "$2"); work=${3:-$(mktemp -d)}
bench=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/data/Configs"
export VORIVIREZIREVAVDIR="$work/data"
lines=$(wc -l <"$log"); held=$((lines / 100))
head -n $((lines - held)) "$log" >"$work/base.log"

# The combined log's fields; every field in a group of its own (the default groups); the
# visitor id is the host, as the combined formats' filters set it.
config() { # name, log path, extra options
  cat >"$work/data/Configs/$1" <<EOF
config_name "$1"
log_source_url "$2"
$(cat "$bench/combined_log_fields.conf")
count_hits true
count_page_views true
count_bandwidth true
count_visitors true
use_progress_bar false
database_field_info
  standard
  "hostname" 0 0 false collapsed
  "date/time" 0 0 false collapsed
  "page" 0 0 false collapsed
  "referrer" 0 0 false collapsed
  "agent" 0 0 false collapsed
  "server response" 0 0 false collapsed
  "visitor id" 0 0 false collapsed
  field_end
cross_reference_groups
xref_groups_end
log_filters
  standard
  do_b
    "" "" "" "" ""
    copy_field "" "" "visitor id" hostname
    goto_next_filter "" "" "" ""
    ""
  filter_end
$3
EOF
}

timed() { # label, args...: one run, its wall time, CPU time and peak RSS
  local label=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$program" "$@" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  read -r wall user sys rss <"$work/time"
  printf '%-28s %8s s %6d MB  (%s s user, %s s sys)\n' "$label" "$wall" $((rss / 1024)) "$user" "$sys"
}

totals() { # name: the totals of the whole database
  "$program" -rfcf "$1" -gh t 2>&1 | grep -oE '(Hits|Page views|Bytes|Visitors): [0-9.e+]+' | tr '\n' ' '
  echo
}

threads="multithread_log_reading true
log_parsing_threads 4
log_filtering_threads 4
database_feeding_threads 4
database_consolidating_threads 4"

config one "$work/base.log" ""
timed "cd, one thread" -rfcf one -cm cd
echo "  totals: $(totals one)"
timed "ud, no new data" -rfcf one -cm ud
cp "$work/base.log" "$work/base.log.saved"
cat "$log" >"$work/base.log"
timed "ud, 1% new lines" -rfcf one -cm ud
echo "  totals: $(totals one)"
mv "$work/base.log.saved" "$work/base.log"

config piped "$work/base.log" "$threads"
timed "cd, 4 threads per stage" -rfcf piped -cm cd
echo "  totals: $(totals piped)"
IFS=, read -ra stage_sets <<<"${STAGE_THREADS:-}"
for set in "${stage_sets[@]}"; do
  read -r p f d c <<<"$set"
  config staged "$work/base.log" "multithread_log_reading true
log_parsing_threads $p
log_filtering_threads $f
database_feeding_threads $d
database_consolidating_threads $c"
  timed "cd, threads $p/$f/$d/$c" -rfcf staged -cm cd
  echo "  totals: $(totals staged)"
done
echo "peers: VORIVIREZIREVAVDIR=$work/data bash peers.sh $log -- $program -rfcf one -cm cd"

#!/usr/bin/env bash
# The full ApacheCombined definition of the format library (its derived fields, database fields
# and log filters) on a combined log: makes the configuration as the README's newcomer commands
# do, a second one with the pipeline threads, builds the database with each and prints wall time,
# CPU time, peak RSS and the totals (equal for both), then the peers.sh command line.
#
# usage: apache_combined_run.sh PROGRAM LOG [WORKDIR] [PARSE FILTER FEED CONSOLIDATE]
#   PROGRAM  the release vantrel6 (build/vantrel6)
#   LOG      a combined log, e.g. from make-log.py (shared/bench)
#   the four numbers: threads per stage of the second configuration (default 1 3 4 2)
# Pin it for figures: taskset -c 4-7 bash bench/apache_combined_run.sh build/vantrel6 access.log
set -euo pipefail
program=$(realpath "$1"); log=$(realpath "$2"); work=${3:-$(mktemp -d)}
parse=${4:-1} filter=${5:-3} feed=${6:-4} consolidate=${7:-2}
mkdir -p "$work"
export VORIVIREZIREVAVDIR="$work/data"
configs="$VORIVIREZIREVAVDIR/Configs"
mkdir -p "$configs"

# The README's commands: list the formats (writes LogFormats/), then read the definition with the
# log source and the totals to count, and write it as a configuration.
"$program" -ho docs-logformats >"$work/formats.html"
"$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$log" -ch t -cb t \
    -wtcf "$configs/mysite" >/dev/null
"$program" -rfcf mysite -mlr t -lpt "$parse" -lft "$filter" -dft "$feed" -dct "$consolidate" \
    -wtcf "$configs/mysite_threads" >/dev/null

timed() { # label, configuration
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$program" -rfcf "$2" -cm cd >"$work/out" 2>&1 ||
        { cat "$work/out"; exit 1; }
    read -r wall user sys rss <"$work/time"
    printf '%-34s %7s s wall %7s s user %6s s sys %5d MB\n' "$1" "$wall" "$user" "$sys" $((rss / 1024))
    echo "  totals: $("$program" -rfcf "$2" -gh t 2>&1 | grep -oE '(Hits|Page views|Bytes): [0-9.e+]+' | tr '\n' ' ')"
}

echo "log: $log ($(wc -l <"$log") lines)"
timed "cd, one thread" mysite
timed "cd, threads $parse/$filter/$feed/$consolidate per stage" mysite_threads
echo "peers: VORIVIREZIREVAVDIR=$VORIVIREZIREVAVDIR bash peers.sh $log -- $program -rfcf mysite -cm cd"
echo "       (and -rfcf mysite_threads for the threaded configuration)"

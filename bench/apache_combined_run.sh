#!/usr/bin/env bash
# The full ApacheCombined definition of the format library (its derived fields, database fields
# and log filters) on a combined log: makes the configuration as the README's newcomer commands
# do (the pipeline, its thread counts fitted to the processors), a second one that reads on one
# thread, and, when four numbers are given, a third with those threads per stage; builds the
# database with each and prints wall time, CPU time, peak RSS and the totals (equal for all),
# then the peers.sh command line.
#
# usage: apache_combined_run.sh PROGRAM LOG [WORKDIR] [PARSE FILTER FEED CONSOLIDATE]
#   PROGRAM  the release vantrel6 (build/vantrel6)
#   LOG      a combined log, e.g. from make-log.py (shared/bench)
# The processors it may use are the ones counted: taskset -c 0,1 bash bench/apache_combined_run.sh
# build/vantrel6 access.log times what a two-core machine gets.
set -euo pipefail
program=$(realpath "$1"); log=$(realpath "$2"); work=${3:-$(mktemp -d)}
parse=${4:-} filter=${5:-} feed=${6:-} consolidate=${7:-}
mkdir -p "$work"
export VORIVIREZIREVAVDIR="$work/data"
configs="$VORIVIREZIREVAVDIR/Configs"
mkdir -p "$configs"

# The README's commands: list the formats (writes LogFormats/), then read the definition with the
# log source, the totals to count and the pipeline, and write it as a configuration.
"$program" -ho docs-logformats >"$work/formats.html"
"$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$log" -ch t -cb t -mlr t \
    -wtcf "$configs/mysite" >/dev/null
"$program" -rfcf mysite -mlr f -wtcf "$configs/mysite_one" >/dev/null
if [ -n "$consolidate" ]; then
    "$program" -rfcf mysite -lpt "$parse" -lft "$filter" -dft "$feed" -dct "$consolidate" \
        -wtcf "$configs/mysite_threads" >/dev/null
fi

timed() { # label, configuration
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$program" -rfcf "$2" -cm cd >"$work/out" 2>&1 ||
        { cat "$work/out"; exit 1; }
    read -r wall user sys rss <"$work/time"
    printf '%-34s %7s s wall %7s s user %6s s sys %5d MB\n' "$1" "$wall" "$user" "$sys" $((rss / 1024))
    echo "  totals: $("$program" -rfcf "$2" -gh t 2>&1 | grep -oE '(Hits|Page views|Bytes): [0-9.e+]+' | tr '\n' ' ')"
}

echo "log: $log ($(wc -l <"$log") lines), $(nproc) processors to use"
timed "cd, the README's configuration" mysite
timed "cd, one thread" mysite_one
if [ -n "$consolidate" ]; then timed "cd, threads $parse/$filter/$feed/$consolidate per stage" mysite_threads; fi
echo "peers: VORIVIREZIREVAVDIR=$VORIVIREZIREVAVDIR bash peers.sh $log -- $program -rfcf mysite -cm cd"
echo "       (and -rfcf mysite_one for one thread)"

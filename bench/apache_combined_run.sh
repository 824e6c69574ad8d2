#!/usr/bin/env bash
# The full ApacheCombined definition of the format library (its derived fields, database fields
# and log filters) on a combined log: makes the README's configuration as its newcomer commands
# do (hits, bytes and visitors counted, the pipeline with its thread counts fitted to the
# processors), the same read on one thread, the same without visitors (beside it), and, when
# four numbers are given, one with those threads per stage; builds the database with each and
# prints wall time, CPU time, peak RSS and the totals (equal for all configurations that count
# the same), then the peers.sh command line. With SYSCALLS=1 (and strace installed) each build
# is run once more under strace -c -f and the calls that touch the disk are counted
# (renames are the buffer files completed plus the files replaced).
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
"$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$log" -ch t -cb t -cv t -mlr t \
    -wtcf "$configs/mysite" >/dev/null
"$program" -rfcf mysite -mlr f -wtcf "$configs/mysite_one" >/dev/null
"$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$log" -ch t -cb t -mlr t \
    -wtcf "$configs/mysite_hits" >/dev/null
"$program" -rfcf mysite_hits -mlr f -wtcf "$configs/mysite_hits_one" >/dev/null
if [ -n "$consolidate" ]; then
    "$program" -rfcf mysite -lpt "$parse" -lft "$filter" -dft "$feed" -dct "$consolidate" \
        -wtcf "$configs/mysite_threads" >/dev/null
fi

timed() { # label, configuration
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$program" -rfcf "$2" -cm cd >"$work/out" 2>&1 ||
        { cat "$work/out"; exit 1; }
    read -r wall user sys rss <"$work/time"
    printf '%-34s %7s s wall %7s s user %6s s sys %5d MB\n' "$1" "$wall" "$user" "$sys" $((rss / 1024))
    echo "  totals: $("$program" -rfcf "$2" -gh t 2>&1 | grep -oE '(Hits|Page views|Bytes|Visitors): [0-9.e+]+' | tr '\n' ' ')"
    if [ "${SYSCALLS:-0}" = 1 ] && command -v strace >/dev/null; then
        strace -c -f -o "$work/strace" "$program" -rfcf "$2" -cm cd >/dev/null 2>&1
        echo "  calls: $(awk 'NF >= 5 && $NF ~ /^(fsync|fdatasync|syncfs|rename|renameat|renameat2|unlink|unlinkat|openat)$/ {
            printf "%s %s%s  ", $NF, $4, (NF == 6 ? " (" $5 " failed)" : "") }' "$work/strace")"
    fi
}

echo "log: $log ($(wc -l <"$log") lines), $(nproc) processors to use"
timed "cd, the README's configuration" mysite
timed "cd, one thread" mysite_one
timed "cd, without visitors" mysite_hits
timed "cd, without visitors, one thread" mysite_hits_one
if [ -n "$consolidate" ]; then timed "cd, threads $parse/$filter/$feed/$consolidate per stage" mysite_threads; fi
echo "peers: VORIVIREZIREVAVDIR=$VORIVIREZIREVAVDIR bash peers.sh $log -- $program -rfcf mysite -cm cd"
echo "       (and -rfcf mysite_one for one thread, mysite_hits and mysite_hits_one without visitors)"

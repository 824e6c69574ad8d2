#!/usr/bin/env bash
# Expiry against a build: builds the README's configuration with every field per day (-tafdbd t,
# so that every group can be expired) on a generated log of DAYS days, then expires all but the
# last KEEP days (-cm ed -edd with the last expired day's date) and checks the totals left against
# a build of the kept days' lines alone. Prints the build's and the expiry's wall time and their
# ratio, for a month of 50,000 lines a day and for three weeks of 600,000 lines in all.
#
# usage: bench/expiry_run.sh [PROGRAM]
#   PROGRAM  the program to run (default build/vantrel6, the release build)
# Environment: RUNS picks the runs ("30x50000 21x28572" by default: DAYSxLINES_PER_DAY each);
# KEEP the days kept (7); KEEP_WORK=1 keeps the work directory. Run it pinned for stable figures,
# e.g. taskset -c 4,5 bench/expiry_run.sh
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/vantrel6}")
keep=${KEEP:-7}
w=$(mktemp -d); [ "${KEEP_WORK:-0}" = 1 ] || trap 'rm -rf "$w"' EXIT
export VORIVIREZIREVAVDIR=$w/data
mkdir -p "$w/data/Configs"
"$program" -ho docs-logformats >/dev/null 2>&1

seconds() { # command...: runs it, prints its wall seconds; its output goes to $w/out
    local start=$EPOCHREALTIME
    "$@" >"$w/out" 2>&1 || { cat "$w/out"; exit 1; }
    python3 -c "print($EPOCHREALTIME - $start)"
}
totals() { "$program" -rfcf "$1" -gh t 2>/dev/null; }
configure() { # name, log
    "$program" -lff "Apache/NCSA Combined Log Format" -lsu "$2" -ch t -cb t -cv t -mlr t -tafdbd t \
        -wtcf "$VORIVIREZIREVAVDIR/Configs/$1" >/dev/null 2>&1
}

for run in ${RUNS:-30x50000 21x28572}; do
    days=${run%x*} per_day=${run#*x}
    lines=$((days * per_day))
    log=$w/$run.log
    python3 "$here/bench/make_scaled_log.py" "$lines" "$log" --scale 1 --per-day "$per_day"
    # The log starts on 1 January 2026; its last day may be a day short of DAYS.
    last_day=$(tail -n 1 "$log" | sed -E 's/^[^[]*\[([^:]*):.*/\1/')
    last=$(date -u -d "$(echo "$last_day" | tr / ' ')" +%s)
    cutoff_day=$(date -u -d "@$((last - keep * 86400))" +%d/%b/%Y)
    first_kept=$(date -u -d "@$((last - (keep - 1) * 86400))" +%d/%b/%Y)
    kept_log=$w/$run.kept.log
    tail -n +"$(grep -n -m 1 -F "[$first_kept:" "$log" | cut -d: -f1)" "$log" >"$kept_log"
    configure "all$run" "$log"
    configure "kept$run" "$kept_log"
    sync
    build=$(seconds "$program" -rfcf "all$run" -cm cd)
    expiry=$(seconds "$program" -rfcf "all$run" -cm ed -edd "$cutoff_day")
    "$program" -rfcf "kept$run" -cm cd >/dev/null 2>&1
    if [ "$(totals "all$run")" = "$(totals "kept$run")" ]; then exact="exact"; else exact="DIFFERENT"; fi
    printf '%s: %d lines over %d days; build %.1f s, expiry up to %s (keeping %d days, %d lines) %.1f s, ratio %.2f; kept totals %s\n' \
        "$run" "$lines" "$days" "$build" "$cutoff_day" "$keep" "$(wc -l <"$kept_log")" "$expiry" \
        "$(python3 -c "print($expiry / $build)")" "$exact"
    [ "$exact" = exact ] || { diff <(totals "all$run") <(totals "kept$run") || true; }
    rm -rf "$VORIVIREZIREVAVDIR/Databases/all$run" "$VORIVIREZIREVAVDIR/Databases/kept$run" "$log" "$kept_log"
done

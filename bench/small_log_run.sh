#!/usr/bin/env bash
# A real-log-sized build: the README's configuration (hits, bytes and visitors counted) read on
# one thread from a small log, built first into an empty data directory and then again over the
# database it made (what a nightly rebuild does). Each build runs ROUNDS times (default 5); prints
# the wall and CPU time, peak RSS and minor page faults of every run (a first touch of a page is
# dear on a virtual machine), the best wall time of each kind, and, when strace is installed,
# the calls that touch the disk in one build over a database (counted with strace -c -f).
#
# usage: small_log_run.sh PROGRAM LOG [WORKDIR]
#   PROGRAM  the release vantrel6 (build/vantrel6)
#   LOG      e.g. python3 make-log.py --seed 1 10000 k10.log (shared/bench)
# Run it under taskset to choose the processors; compare CPU time (user + sys) on a busy machine.
set -euo pipefail
program=$(realpath "$1"); log=$(realpath "$2"); work=${3:-$(mktemp -d)}
rounds=${ROUNDS:-5}
mkdir -p "$work"
export VORIVIREZIREVAVDIR="$work/data"
configs="$VORIVIREZIREVAVDIR/Configs"
mkdir -p "$configs"

"$program" -ho docs-logformats >"$work/formats.html" 2>/dev/null
"$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$log" -ch t -cb t -cv t -mlr f \
    -wtcf "$configs/small" >/dev/null

best_first=999 best_again=999
timed() { # kind
    /usr/bin/time -f "%e %U %S %M %R" -o "$work/time" "$program" -rfcf small -cm cd >"$work/out" 2>&1 ||
        { cat "$work/out"; exit 1; }
    read -r wall user sys rss faults <"$work/time"
    printf '%-26s %6s s wall %6s s user %6s s sys %4d MB %6d faults  load %s\n' "$1" "$wall" "$user" "$sys" \
        $((rss / 1024)) "$faults" "$(cut -d' ' -f1 /proc/loadavg)"
    last_wall=$wall
}
echo "log: $log ($(wc -l <"$log") lines), $(nproc) processors to use"
for ((i = 0; i < rounds; i++)); do
    rm -rf "$VORIVIREZIREVAVDIR/Databases/small"
    timed "cd, a first build"
    best_first=$(awk -v a="$best_first" -v b="$last_wall" 'BEGIN { print (b < a ? b : a) }')
    timed "cd over the database"
    best_again=$(awk -v a="$best_again" -v b="$last_wall" 'BEGIN { print (b < a ? b : a) }')
done
echo "best wall: first build $best_first s, over the database $best_again s"
echo "totals: $("$program" -rfcf small -gh t 2>&1 | grep -oE '(Hits|Page views|Bytes|Visitors): [0-9.e+]+' | tr '\n' ' ')"
if command -v strace >/dev/null; then
    strace -c -f -o "$work/strace" "$program" -rfcf small -cm cd >/dev/null 2>&1
    echo "calls over the database: $(awk 'NF >= 5 && $NF ~ /^(fsync|fdatasync|syncfs|rename|renameat2|unlink|unlinkat|openat|linkat|newfstatat|mkdir|rmdir)$/ {
        printf "%s %s%s  ", $NF, $4, (NF == 6 ? " (" $5 " failed)" : "") }' "$work/strace")"
fi

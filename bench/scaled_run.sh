#!/usr/bin/env bash
# Ten times the data: builds the README's configuration (hits, bytes and visitors counted, the
# pipeline fitted to the processors) on a large log, updates it with nothing new and then with a
# later log appended, and times the overview and a field table of the result (the fastest of five
# warm runs). Prints wall time, CPU time, peak RSS and the peak disk the database directories
# took (sampled every 0.1 s) of each run, and the totals after the build and after the update.
# With WITHOUT_VISITORS=1 the same configuration without visitors is built beside it.
#
# usage: scaled_run.sh PROGRAM BIG_LOG NEW_LOG [WORKDIR]
#   PROGRAM  the release vantrel6 (build/vantrel6)
#   BIG_LOG  e.g. python3 bench/make_scaled_log.py 10000000 big.log --scale 10
#   NEW_LOG  lines after it: python3 bench/make_scaled_log.py 1000000 new.log --scale 10 --seed 2 --start-day 400
# Compare with a 1M-line build of apache_combined_run.sh on the same machine.
set -euo pipefail
program=$(realpath "$1"); big=$(realpath "$2"); new=$(realpath "$3"); work=${4:-$(mktemp -d)}
mkdir -p "$work"
export VORIVIREZIREVAVDIR="$work/data"
mkdir -p "$VORIVIREZIREVAVDIR/Configs"
# The source grows by the new log for the update: a copy of its own.
cp "$big" "$work/site.log"

"$program" -ho docs-logformats >"$work/formats.html"
"$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$work/site.log" -ch t -cb t -cv t -mlr t \
    -wtcf "$VORIVIREZIREVAVDIR/Configs/big" >/dev/null
"$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$work/site.log" -ch t -cb t -mlr t \
    -wtcf "$VORIVIREZIREVAVDIR/Configs/big_hits" >/dev/null

timed() { # label, args...
    local label=$1; shift
    sync  # the copied log's writeback would otherwise land in the timed run
    local before; before=$(du -sk "$VORIVIREZIREVAVDIR/Databases" 2>/dev/null | cut -f1)
    (peak=0; while :; do d=$(du -sk "$VORIVIREZIREVAVDIR/Databases" 2>/dev/null | cut -f1)
        [ "${d:-0}" -gt "$peak" ] && { peak=$d; echo "$peak" >"$work/disk"; }; sleep 0.1; done) &
    local sampler=$!
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$program" "$@" >"$work/out" 2>&1 || { kill $sampler; cat "$work/out"; exit 1; }
    kill $sampler; wait $sampler 2>/dev/null || true
    read -r wall user sys rss <"$work/time"
    printf '%-30s %8s s wall %7s s user %6s s sys %6d MB, disk %d MB at most (%d MB before)\n' "$label" "$wall" "$user" "$sys" \
        $((rss / 1024)) $(($(cat "$work/disk" 2>/dev/null || echo 0) / 1024)) $((${before:-0} / 1024))
    rm -f "$work/disk"
}
totals() { "$program" -rfcf "$1" -gh t 2>&1 | grep -oE '(Hits|Page views|Bytes|Visitors): [0-9.e+]+' | tr '\n' ' '; echo; }

echo "build: $(wc -l <"$big") lines; update: $(wc -l <"$new") lines; $(nproc) processors to use"
timed "cd" -rfcf big -cm cd
echo "  totals: $(totals big)"
if [ "${WITHOUT_VISITORS:-0}" = 1 ]; then
    timed "cd, without visitors" -rfcf big_hits -cm cd
    echo "  totals: $(totals big_hits)"
fi
timed "ud, nothing new" -rfcf big -cm ud
cat "$new" >>"$work/site.log"
timed "ud, the new log" -rfcf big -cm ud
echo "  totals: $(totals big)"
# Warm: each answer once before it is timed, then the fastest of five (other work on the machine
# only ever adds to a run).
best_of_five() { # label, args...
    local label=$1 best="" line; shift
    "$program" "$@" >/dev/null 2>&1
    for _ in 1 2 3 4 5; do
        line=$(timed "$label" "$@")
        if [[ -z $best ]] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x, " +s wall"); split(b, y, " +s wall");
            n = split(x[1], p, " "); m = split(y[1], q, " "); exit !(p[n] + 0 < q[m] + 0) }'; then best=$line; fi
    done
    echo "$best"
}
best_of_five "overview (-gh t), warm" -rfcf big -gh t
best_of_five "hostname table (evt), warm" -rfcf big -cm evt -asv hostname

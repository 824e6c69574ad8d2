#!/usr/bin/env bash
# Builds the README's configuration under a limit on address space (ulimit -v), as a shared host
# or a service manager may set one: every item table must still get room to grow, and the totals
# must be those of the log. Under limits too small for the build, whatever runs out (a table, a
# thread's stack) ends the run with the one out-of-memory error, never a crash.
#
# usage: limited_address_space.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VORIVIREZIREVAVDIR=$work/data
mkdir -p "$VORIVIREZIREVAVDIR/Configs"

# 20,000 lines, nearly every host, page and referrer new: each field's table grows past its
# first segments.
log=$work/access.log
awk 'BEGIN {
    for (n = 0; n < 20000; n++)
        printf "10.%d.%d.%d - - [%02d/Mar/2026:%02d:%02d:%02d +0000] \"GET /section%d/page%d.html HTTP/1.1\" 200 %d \"http://example.org/from%d\" \"Agent/%d\"\n",
            int(n / 65536) % 256, int(n / 256) % 256, n % 256 + 1, 1 + n % 28, n % 24, n % 60, n % 59, n % 97, n, 100 + n, n, n % 50
}' >"$log"

"$program" -lff "Apache/NCSA Combined Log Format" -lsu "$log" -ch t -cb t -cv t -mlr t \
    -wtcf "$VORIVIREZIREVAVDIR/Configs/mysite" >/dev/null
# 8 GB: far more than the build uses, far less than every table's whole capacity.
if ! (ulimit -v 8000000 && "$program" -rfcf mysite -cm cd) >"$work/build.out" 2>&1; then
    grep -v "called from" "$work/build.out" | tail -5 >&2
    echo "FAIL: the build under ulimit -v failed" >&2
    exit 1
fi
totals=$("$program" -rfcf mysite -gh t 2>&1)
for expected in "Hits: 20000" "Visitors: 20000"; do
    grep -q "$expected\$" <<<"$totals" || { echo "FAIL: expected \"$expected\" in:" >&2; echo "$totals" >&2; exit 1; }
done

# Limits in KB, from below what the build needs to what suffices: each run either builds or
# ends with the out-of-memory error (exit 255), and a failed build leaves the database as it was.
before=$(find "$VORIVIREZIREVAVDIR/Databases/mysite" -type f -exec md5sum {} + | sort)
for limit in 60000 80000 100000 120000 150000 200000 300000; do
    set +e
    (ulimit -v "$limit" && exec "$program" -rfcf mysite -cm cd) >"$work/limit.out" 2>&1
    code=$?
    set -e
    if [ "$code" -ne 0 ]; then
        if [ "$code" -ne 255 ] || ! grep -q "run out of memory" "$work/limit.out"; then
            echo "FAIL: under ulimit -v $limit the build ended with exit $code and not the out-of-memory error:" >&2
            grep -v "called from" "$work/limit.out" | tail -5 >&2
            exit 1
        fi
        after=$(find "$VORIVIREZIREVAVDIR/Databases/mysite" -type f -exec md5sum {} + | sort)
        [ "$before" = "$after" ] || { echo "FAIL: the failed build under ulimit -v $limit changed the database" >&2; exit 1; }
    else
        before=$(find "$VORIVIREZIREVAVDIR/Databases/mysite" -type f -exec md5sum {} + | sort)
    fi
done
totals=$("$program" -rfcf mysite -gh t 2>&1)
grep -q "Hits: 20000\$" <<<"$totals" || { echo "FAIL: the totals after the limited builds:" >&2; echo "$totals" >&2; exit 1; }

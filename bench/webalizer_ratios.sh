#!/usr/bin/env bash
# The README's configuration beside Webalizer (and GoAccess), each comparison one run of the
# shared peers.sh (three rounds each, the median kept): a million lines on one core (read on one
# thread, -mlr f) and on two cores (the pipeline, -mlr t), and a 10,000-line log, the start-up
# and small-log case, on one core and on two. With TEN_MILLION=1 it also times ten million lines
# against the million on the two cores (our program alone, the sizes in turn, median of three
# each) and prints the factor. Prints every peers.sh report, then one line per comparison with
# its ratio.
#
# usage: webalizer_ratios.sh PROGRAM [PEERS] [WORKDIR]
#   PROGRAM  the release vantrel6 (scripts/build_release.sh builds build/vantrel6)
#   PEERS    the shared peers.sh (or the environment's PEERS); make-log.py beside it makes the
#            logs (seed 1), kept in WORKDIR for later runs
#   ONE, TWO (environment) the processors of the one-core and two-core runs (default 0 and 0,1)
set -euo pipefail
program=$(realpath "$1")
peers=$(realpath "${2:-${PEERS:?give peers.sh as the second argument or PEERS}}")
work=${3:-$(mktemp -d)}
one=${ONE:-0} two=${TWO:-0,1}
make_log=$(dirname "$peers")/make-log.py
mkdir -p "$work"
work=$(realpath "$work")
export VORIVIREZIREVAVDIR="$work/data"
configs="$VORIVIREZIREVAVDIR/Configs"
mkdir -p "$configs"

log_of() { # lines: the generated log's path, made once
    [ -s "$work/l$1.log" ] || python3 "$make_log" --seed 1 "$1" "$work/l$1.log" >/dev/null
    echo "$work/l$1.log"
}
configure() { # lines: the README's configuration of that log, pipelined (p$lines) and on one thread (o$lines)
    local log; log=$(log_of "$1")
    "$program" -lff "Apache/NCSA Combined Log Format" -lsu "$log" -ch t -cb t -cv t -mlr t \
        -wtcf "$configs/p$1" >/dev/null
    "$program" -lff "Apache/NCSA Combined Log Format" -lsu "$log" -ch t -cb t -cv t -mlr f \
        -wtcf "$configs/o$1" >/dev/null
}
results=()
compare() { # label, processors, lines, configuration
    echo "== $1 (taskset -c $2)"
    taskset -c "$2" bash "$peers" "$(log_of "$3")" -- "$program" -rfcf "$4" -cm cd | tee "$work/peers.out"
    results+=("$(printf '%-34s %s' "$1" "$(grep -o 'ours/webalizer [0-9.]*' "$work/peers.out")")")
}
totals() { # configuration
    "$program" -rfcf "$1" -gh t 2>&1 | grep -oE '(Hits|Page views|Visitors): [0-9.e+]+' | tr '\n' ' '
}
wall() { # processors, configuration: our wall time of one build
    /usr/bin/time -f %e -o "$work/t" taskset -c "$1" "$program" -rfcf "$2" -cm cd >/dev/null 2>&1
    cat "$work/t"
}
median() { sort -n | sed -n 2p; }

configure 1000000
configure 10000
compare "1M lines, one core, one thread" "$one" 1000000 o1000000
echo "totals: $(totals o1000000)"
compare "1M lines, two cores, pipeline" "$two" 1000000 p1000000
echo "totals: $(totals p1000000)"
compare "10k lines, one core, one thread" "$one" 10000 o10000
compare "10k lines, two cores, pipeline" "$two" 10000 p10000
if [ "${TEN_MILLION:-0}" = 1 ]; then
    configure 10000000
    # The two sizes take turns, three rounds: a drift of the machine's speed while they run then
    # falls on both, not on whichever ran second.
    for i in 1 2 3; do
        echo "$(wall "$two" p1000000) $(wall "$two" p10000000)"
    done >"$work/pairs"
    small=$(cut -d' ' -f1 "$work/pairs" | median) large=$(cut -d' ' -f2 "$work/pairs" | median)
    results+=("$(printf '%-34s %s s / %s s = %s' "10M against 1M, two cores" "$large" "$small" \
        "$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.2fx", a / b }')")")
fi
echo "== ratios (median of the rounds)"
printf '%s\n' "${results[@]}"

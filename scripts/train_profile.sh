#!/usr/bin/env bash
# The training run of a profiling build: builds a database from a generated combined log in the
# quick start's configuration (hits, bytes and visitors) with the pipeline fitted to the processors
# and with one thread, then updates it with a later log.
# usage: train_profile.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
bench=$(realpath "$(dirname "$0")/../bench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VORIVIREZIREVAVDIR="$work/data"
mkdir -p "$VORIVIREZIREVAVDIR/Configs"
python3 "$bench/make_scaled_log.py" 200000 "$work/site.log" --scale 1 >/dev/null
python3 "$bench/make_scaled_log.py" 20000 "$work/later.log" --scale 1 --seed 2 --start-day 40 >/dev/null
"$program" -ho docs-logformats >/dev/null
for threads in t f; do
  "$program" -rfcf "$VORIVIREZIREVAVDIR/LogFormats/ApacheCombined" -lsu "$work/site.log" -ch t -cb t -cv t \
    -mlr "$threads" -wtcf "$VORIVIREZIREVAVDIR/Configs/site_$threads" >/dev/null
  "$program" -rfcf "site_$threads" -cm cd >/dev/null
done
cat "$work/later.log" >>"$work/site.log"
"$program" -rfcf site_t -cm ud >/dev/null
"$program" -rfcf site_t -gh t >/dev/null

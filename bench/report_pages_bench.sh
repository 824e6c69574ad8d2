#!/usr/bin/env bash
# Report pages through the built-in web server on a database of a generated log: milliseconds per
# page for the overview and the pages table, the first request (cold) and the median of the next
# ones (warm). With BENCH_GRAPHS=1 the pages are the overview and a date graph view, and the graph
# page's warm time is printed as a multiple of the overview's.
#
# usage: report_pages_bench.sh PROGRAM [LINES] [ROUNDS]
#   PROGRAM  the release build's vantrel6
#   LINES    lines of the generated log (default 1000000), made by make-log.py of the shared
#            bench folder beside the repository (MAKE_LOG names another copy)
#   ROUNDS   warm requests per page (default 9)
# Environment: BENCH_LOG names a log to use instead of generating one; BENCH_CPUS the cores for
# taskset (default "2,3"); KEEP=1 keeps the work directory.
set -euo pipefail
program=$(realpath "$1")
lines=${2:-1000000}
rounds=${3:-9}
cpus=${BENCH_CPUS:-2,3}
here=$(cd "$(dirname "$0")" && pwd)
make_log=${MAKE_LOG:-$here/../../shared/bench/make-log.py}
work=$(mktemp -d /tmp/vantrel-pages-bench-XXXXXX)
data=$work/data
server=
cleanup() {
  [ -n "$server" ] && kill -- -"$server" 2>/dev/null || true
  [ "${KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT
launch=(taskset -c "$cpus")
echo "cores $cpus"
source "$here/bench_server.sh"

views=(Overview Pages)
if [ "${BENCH_GRAPHS:-0}" = 1 ]; then
  # The standard date graph element as a view of its own; the configuration is read per request.
  sed -i 's/^view_end$/  "Graphs" inherit collapsed\n    "Graphs" "date_graph" "inherit" t t chronologically (defaults) 10 20 0 collapsed subview_end\nview_end/' \
    "$data/Configs/bench"
  views=(Overview Graphs)
fi

declare -A warm_ms
for view in "${views[@]}"; do
  url="?rfcf+%22bench%22+cm+vs+asv+$view"
  cold=$(request "$url")
  warm=$(for _ in $(seq "$rounds"); do request "$url"; done | sort -n | sed -n "$(((rounds + 1) / 2))p")
  warm_ms[$view]=$warm
  printf '%-9s cold %8.1f ms   warm (median of %d) %8.1f ms\n' "$view" "$cold" "$rounds" "$warm"
done
if [ "${BENCH_GRAPHS:-0}" = 1 ]; then
  grep -q 'usemap="#linegraph-' "$work/page.html" || { echo "the graphs page shows no date graph" >&2; exit 1; }
  awk -v g="${warm_ms[Graphs]}" -v o="${warm_ms[Overview]}" 'BEGIN { printf "graphs / overview (warm): %.2f\n", g / o }'
fi

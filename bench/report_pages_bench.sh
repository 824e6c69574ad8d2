#!/usr/bin/env bash
# Report pages through the built-in web server on a database of a generated log: milliseconds per
# page for the overview and the pages table, the first request (cold) and the median of the next
# ones (warm).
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
mkdir -p "$data/Configs"

log=${BENCH_LOG:-$work/access.log}
[ -n "${BENCH_LOG:-}" ] || python3 "$make_log" "$lines" "$log"

# The combined log's fields, hosts as visitors, one view per page measured.
cat > "$data/Configs/bench" <<EOF
config_name "bench"
entry_name "hit"
log_source_url "$log"
$(cat "$here/combined_log_fields.conf")
count_hits true
count_page_views true
count_bandwidth true
count_visitors true
statistics_server_directory "$data/WebServerRoot/"
database_field_info
  standard
  "hostname" 0 0 false collapsed
  "date/time" 0 0 false collapsed
  "page" 0 0 false collapsed
  "agent" 0 0 false collapsed
  "visitor id" 0 0 false collapsed
  field_end
cross_reference_groups
  hostname xref_group_end
  date/time page xref_group_end
  date/time visitor id xref_group_end
  agent xref_group_end
xref_groups_end
log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
view_info standard
  "Overview" inherit collapsed
    "Overview" "overview" "inherit" t t page_views (defaults) 10 20 0 collapsed subview_end
  "Pages" inherit collapsed
    "Pages" "field:page" "inherit" t t page_views (defaults) 10 20 0 collapsed subview_end
view_end
EOF
echo -n 0123456789abcdef0123456789abcdef > "$data/AdminPassword"
export VORIVIREZIREVAVDIR=$data
echo "log: $(wc -l < "$log") lines; cores $cpus; load: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
taskset -c "$cpus" "$program" -rfcf bench -cm cd > "$work/build.out" 2>&1
echo "database built in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setsid taskset -c "$cpus" "$program" -ws t -sh 127.0.0.1 -wsp "$port" > "$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do [ -e "$data/IPC/ServerHostname" ] && break; sleep 0.1; done

# ms of one request; fails unless the page came whole.
request() {
  local out
  out=$(curl -s -m 600 -o "$work/page.html" -w '%{http_code} %{time_total}' "http://127.0.0.1:$port/$1")
  [ "${out%% *}" = 200 ] && grep -q '</html>' "$work/page.html" || { echo "request $1 failed: $out" >&2; exit 1; }
  awk -v s="${out##* }" 'BEGIN { printf "%.1f\n", s * 1000 }'
}
for view in Overview Pages; do
  url="?rfcf+%22bench%22+cm+vs+asv+$view"
  cold=$(request "$url")
  warm=$(for _ in $(seq "$rounds"); do request "$url"; done | sort -n | sed -n "$(((rounds + 1) / 2))p")
  printf '%-9s cold %8.1f ms   warm (median of %d) %8.1f ms\n' "$view" "$cold" "$rounds" "$warm"
done

# Sourced by the server benchmarks: writes the "bench" configuration over a generated (or given)
# combined log, builds its database and starts the built-in web server on a free port.
# Expects: program, lines, make_log, here, work, data; launch (an array: the words that start
# the program, e.g. taskset and its cores, or empty). Sets: log, port, server (the server's
# process group, for the caller's clean-up) and the function request.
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
echo "log: $(wc -l < "$log") lines; load: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
"${launch[@]}" "$program" -rfcf bench -cm cd > "$work/build.out" 2>&1
echo "database built in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setsid "${launch[@]}" "$program" -ws t -sh 127.0.0.1 -wsp "$port" > "$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do [ -e "$data/IPC/ServerHostname" ] && break; sleep 0.1; done

# ms of one request; fails unless the page came whole.
request() {
  local out
  out=$(curl -s -m 600 -o "$work/page.html" -w '%{http_code} %{time_total}' "http://127.0.0.1:$port/$1")
  [ "${out%% *}" = 200 ] && grep -q '</html>' "$work/page.html" || { echo "request $1 failed: $out" >&2; exit 1; }
  awk -v s="${out##* }" 'BEGIN { printf "%.1f\n", s * 1000 }'
}

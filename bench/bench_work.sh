# Sourced by the server benchmarks before bench_server.sh: a work directory of their own (work,
# data) that goes at the exit unless KEEP=1, after the server's process group (server) and any
# other process the benchmark started (the pids in also_end) have been ended.
# Expects: here, and the directory's name prefix as $1.
work=$(mktemp -d "/tmp/$1-XXXXXX")
data=$work/data
server=
also_end=()
cleanup() {
  for pid in "${also_end[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$server" ] && kill -- -"$server" 2>/dev/null || true
  # Request children still finishing their pages write into the directory for a moment.
  if [ "${KEEP:-0}" != 1 ]; then
    for _ in $(seq 50); do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  fi
}
trap cleanup EXIT

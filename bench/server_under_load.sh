#!/usr/bin/env bash
# The built-in web server under load: wrk keeps CONNECTIONS connections on a report page while six
# clients ask for a large file and never read it; meanwhile a 1 KB picture is asked for again and
# again. Prints the report page's time alone, wrk's latency figures under the load, and the
# picture's p50/p99/max under it.
#
# usage: server_under_load.sh PROGRAM [LINES] [SECONDS] [CONNECTIONS]
#   PROGRAM      the release build's vantrel6
#   LINES        lines of the generated log (default 20000), made by make-log.py of the shared
#                bench folder beside the repository (MAKE_LOG names another copy)
#   SECONDS      length of the load (default 20)
#   CONNECTIONS  wrk's connections on the report page (default 64)
# Environment: BENCH_LOG names a log to use instead of generating one; KEEP=1 keeps the work
# directory. Needs wrk, curl and python3.
set -euo pipefail
program=$(realpath "$1")
lines=${2:-20000}
seconds=${3:-20}
connections=${4:-64}
here=$(cd "$(dirname "$0")" && pwd)
make_log=${MAKE_LOG:-$here/../../shared/bench/make-log.py}
source "$here/bench_work.sh" vantrel-load-bench
launch=()
source "$here/bench_server.sh"

mkdir -p "$data/WebServerRoot/picts"
head -c 1024 /dev/urandom > "$data/WebServerRoot/picts/small.gif"
head -c $((64 << 20)) /dev/zero > "$data/WebServerRoot/big.csv"
page="?rfcf+%22bench%22+cm+vs+asv+Overview"

request "$page" > /dev/null
alone=$(for _ in 1 2 3 4 5; do request "$page"; done | sort -n | sed -n 3p)
echo "report page alone (median of 5): $alone ms; workers: 4"

# Six clients that ask for the large file and never read it.
python3 - "$port" > /dev/null <<'PY' &
import socket, sys, time
held = []
for _ in range(6):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", int(sys.argv[1])))
    s.sendall(b"GET /big.csv HTTP/1.0\r\n\r\n")
    held.append(s)
time.sleep(3600)
PY
also_end+=($!)
sleep 1

wrk -t 4 -c "$connections" -d "${seconds}s" --timeout 60s --latency "http://127.0.0.1:$port/$page" > "$work/wrk.out" &
load=$!
sleep 2
# The picture, once every 50 ms while the load runs: latency in ms of each answer.
python3 - "$port" "$((seconds - 3))" <<'PY'
import socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
times, failed, end = [], 0, time.time() + seconds
while time.time() < end:
    start = time.time()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"GET /picts/small.gif HTTP/1.0\r\n\r\n")
        got = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            got += piece
        s.close()
        if got.startswith(b"HTTP/1.0 200") and len(got.split(b"\r\n\r\n", 1)[1]) == 1024:
            times.append((time.time() - start) * 1000)
        else:
            failed += 1
    except OSError:
        failed += 1
    time.sleep(0.05)
times.sort()
pick = lambda q: times[min(len(times) - 1, int(q * len(times)))]
if times:
    print("picture under load: %d answers, %d failed; p50 %.1f ms, p99 %.1f ms, max %.1f ms"
          % (len(times), failed, pick(0.50), pick(0.99), times[-1]))
else:
    print("picture under load: no answer, %d failed" % failed)
PY
wait "$load"
echo "report page under wrk ($connections connections, ${seconds} s):"
grep -E "Latency|50%|75%|90%|99%|Requests/sec|requests in|Non-2xx|Socket errors" "$work/wrk.out" | sed 's/^/  /'

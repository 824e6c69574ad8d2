#!/usr/bin/env bash
# Password guessing against the built-in web server: first 20 wrong administrator passwords in a
# row from one address (how long they took in all, and how many were refused with 429); then
# GUESSERS clients, each from an address of its own, send wrong passwords as fast as they are
# answered while another client fetches a report page every half second. Prints the report
# page's time alone and its p50/max under the guessing, with the guesses' answers by status.
#
# usage: login_guessing.sh PROGRAM [LINES] [SECONDS] [GUESSERS]
#   PROGRAM   the release build's vantrel6
#   LINES     lines of the generated log (default 20000), made by make-log.py of the shared
#             bench folder beside the repository (MAKE_LOG names another copy)
#   SECONDS   length of the guessing (default 20)
#   GUESSERS  clients guessing at once (default 16)
# Environment: BENCH_LOG names a log to use instead of generating one; KEEP=1 keeps the work
# directory. Needs curl and python3; the clients use the loopback addresses 127.0.0.2-127.0.0.40.
set -euo pipefail
program=$(realpath "$1")
lines=${2:-20000}
seconds=${3:-20}
guessers=${4:-16}
here=$(cd "$(dirname "$0")" && pwd)
make_log=${MAKE_LOG:-$here/../../shared/bench/make-log.py}
source "$here/bench_work.sh" vantrel-login-bench
launch=()
source "$here/bench_server.sh"
echo "cores: $(nproc)"

page="?rfcf+%22bench%22+cm+vs+asv+Overview"
request "$page" > /dev/null
alone=$(for _ in 1 2 3 4 5; do request "$page"; done | sort -n | sed -n 3p)
echo "report page alone (median of 5): $alone ms"

python3 - "$port" "$seconds" "$guessers" "$page" <<'PY'
import collections, http.client, sys, threading, time, urllib.parse
port, seconds, guessers, page = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

def ask(source, method, path, body=None):
    """Status and seconds of one request sent from the given loopback address."""
    start = time.time()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(source, 0))
    headers = {"Content-Type": "application/x-www-form-urlencoded"} if body else {}
    connection.request(method, path, body=body, headers=headers)
    answer = connection.getresponse()
    text = answer.read()
    connection.close()
    return answer.status, time.time() - start, text

def guess(n):
    return urllib.parse.urlencode({"cgionly_authentication_username": "default_admin",
                                   "cgionly_authentication_password": "wrong-%d" % n})

# Twenty wrong passwords in a row from one address.
start, statuses = time.time(), collections.Counter()
for n in range(20):
    status, _, _ = ask("127.0.0.3", "POST", "/", guess(n))
    statuses[status] += 1
print("20 wrong passwords from one address: %.2f s in all; answers %s"
      % (time.time() - start, dict(sorted(statuses.items()))))

answers, lock, stop = collections.Counter(), threading.Lock(), time.time() + seconds
def guesser(k):
    n = 0
    while time.time() < stop:
        try:
            status, _, _ = ask("127.0.0.%d" % (10 + k), "POST", "/", guess(n))
        except OSError:
            status = "failed"
        with lock:
            answers[status] += 1
        n += 1
threads = [threading.Thread(target=guesser, args=(k,)) for k in range(guessers)]
for thread in threads:
    thread.start()
time.sleep(1)
times, failed = [], 0
while time.time() < stop - 1:
    status, took, text = ask("127.0.0.2", "GET", "/" + page)
    if status == 200 and b"</html>" in text:
        times.append(took * 1000)
    else:
        failed += 1
    time.sleep(0.5)
for thread in threads:
    thread.join()
times.sort()
print("guesses by %d clients in %.0f s: %s" % (guessers, seconds, dict(sorted(answers.items(), key=str))))
if times:
    print("report page while they guess: %d answers, %d failed; p50 %.1f ms, max %.1f ms"
          % (len(times), failed, times[len(times) // 2], times[-1]))
else:
    print("report page while they guess: no answer, %d failed" % failed)
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Password guessing against the built-in web server: first 20 wrong administrator passwords in a
# row from one address (how long they took in all, and how many were refused with 429); then
# GUESSERS clients, each from an address of its own, send wrong passwords as fast as they are
# answered while another client fetches a report page every half second. Prints the report
# page's time alone and its p50/max under the guessing, with the guesses' answers by status.
# Last, MANY clients (127.0.0.10 on) send wrong passwords without pause while, from 127.0.0.250,
# a browser with no cookie logs in with the right password three times, five seconds apart:
# prints each login's answer and time (the administrator should get in at least 2 times of 3
# within a few seconds each), then one login of a browser that logged in before.
#
# usage: login_guessing.sh PROGRAM [LINES] [SECONDS] [GUESSERS] [MANY]
#   PROGRAM   the release build's vantrel6
#   LINES     lines of the generated log (default 20000), made by make-log.py of the shared
#             bench folder beside the repository (MAKE_LOG names another copy)
#   SECONDS   length of the guessing (default 20)
#   GUESSERS  clients guessing at once (default 16)
#   MANY      clients guessing while the administrator logs in (default 100)
# Environment: BENCH_LOG names a log to use instead of generating one; KEEP=1 keeps the work
# directory. Needs curl and python3; the clients use the loopback addresses 127.0.0.2-127.0.0.250.
set -euo pipefail
program=$(realpath "$1")
lines=${2:-20000}
seconds=${3:-20}
guessers=${4:-16}
many=${5:-100}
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
# The administrator's password, known here: an old-style digest, which the first login turns
# into the salted slow hash that every later check pays for.
echo -n "right-password" | md5sum | cut -c1-32 | tr -d '\n' > "$data/AdminPassword"
python3 - "$port" "$many" "$data" <<'PY'
import http.client, sys, threading, time, urllib.parse
port, many, data = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

def login(source, password, cookie=None):
    """Status, seconds and the Set-Cookie lines of one login try from the address."""
    start = time.time()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(source, 0))
    body = urllib.parse.urlencode({"cgionly_authentication_username": "default_admin",
                                   "cgionly_authentication_password": password})
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    if cookie:
        headers["Cookie"] = cookie
    try:
        connection.request("POST", "/", body=body, headers=headers)
        answer = connection.getresponse()
        answer.read()
        cookies = answer.msg.get_all("Set-Cookie") or []
        status = answer.status
    except OSError as error:
        status, cookies = "failed (%s)" % error.__class__.__name__, []
    connection.close()
    return status, time.time() - start, cookies

def logged_in(cookies):
    return any(c.startswith("authsession=") and not c.startswith("authsession=;") for c in cookies)

status, took, cookies = login("127.0.0.250", "right-password")
print("first login (turns the digest into the slow hash): %s in %.2f s" % (status, took))
known = "; ".join(c.split(";")[0] for c in cookies if c.startswith("authknown="))
with open(data + "/AdminPassword") as f:
    print("stored now: %s..." % f.read()[:4])

answers, lock, stop = {}, threading.Lock(), [False]
def guesser(k):
    n = 0
    while not stop[0]:
        status, _, _ = login("127.0.0.%d" % (10 + k), "wrong-%d" % n)
        with lock:
            answers[status] = answers.get(status, 0) + 1
        n += 1
threads = [threading.Thread(target=guesser, args=(k,), daemon=True) for k in range(many)]
start = time.time()
for thread in threads:
    thread.start()
time.sleep(10)
got_in = 0
for n in range(3):
    status, took, cookies = login("127.0.0.250", "right-password")
    ok = status == 200 and logged_in(cookies)
    got_in += ok and took <= 5
    print("administrator's login %d at %.0f s of guessing: %s in %.2f s%s"
          % (n + 1, time.time() - start, status, took, "" if ok else " (not logged in)"))
    time.sleep(5)
status, took, cookies = login("127.0.0.250", "right-password", known)
print("administrator's login from a browser that logged in before: %s in %.2f s%s"
      % (status, took, "" if logged_in(cookies) else " (not logged in)"))
stop[0] = True
elapsed = time.time() - start
for thread in threads:
    thread.join(70)
print("guesses by %d clients in %.0f s: %s" % (many, elapsed, dict(sorted(answers.items(), key=str))))
print("administrator got in within 5 s: %d of 3" % got_in)
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

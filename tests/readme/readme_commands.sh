#!/usr/bin/env bash
# Runs the README's command-line blocks (those marked for this script) as written, one after the
# other in one shell, in a new directory with a new data directory and generated logs in place of
# /var/log, and checks that each command did what its comment says.
#
# usage: readme_commands.sh PROGRAM [README]
set -euo pipefail
program=$(realpath "$1")
readme=${2:-$(dirname "$0")/../../README.md}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program where the README's commands find it ("$PWD/build" on the PATH), a home directory
# for "$HOME", and the logs.
mkdir -p "$work/build" "$work/home" "$work/log/apache2"
ln -s "$program" "$work/build/vantrel6"

# An Apache combined log: 12 hosts over three days, pages and pictures; the last two hosts ask
# only for pictures, so they are visitors only when hits are counted.
pages=(/index.html /about.html /blog/first.html /blog/second.html /contact.html)
{
    n=0
    for host in $(seq 1 12); do
        for k in $(seq 0 $((host % 4 + 1))); do
            if [ "$host" -gt 10 ] || [ $((k % 3)) -eq 2 ]; then request=/img/logo$((k % 2)).png; else request=${pages[$(((host + k) % 5))]}; fi
            printf '192.0.2.%d - - [%02d/Mar/2026:%02d:%02d:07 +0000] "GET %s HTTP/1.1" 200 %d "-" "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0"\n' \
                "$host" $((2 + n % 3)) $((n % 24)) $((n % 60)) "$request" $((300 + 97 * n))
            n=$((n + 1))
        done
    done
} >"$work/log/apache2/access.log"
log="$work/log/apache2/access.log"
hits=$(wc -l <"$log")
page_views=$(grep -c '\.html ' "$log")
bytes=$(awk '{ s += $10 } END { print s }' "$log")
hosts=$(awk '{ print $1 }' "$log" | sort -u | wc -l)

# An authentication log as rsyslog writes it: sshd, sudo, su, cron and logind lines.
cat >"$work/log/auth.log" <<'EOF'
Mar  2 06:25:01 web1 CRON[2211]: pam_unix(cron:session): session opened for user root(uid=0) by (uid=0)
Mar  2 06:25:01 web1 CRON[2211]: pam_unix(cron:session): session closed for user root
Mar  2 08:14:22 web1 sshd[3120]: Accepted publickey for alice from 203.0.113.5 port 50122 ssh2: ED25519 SHA256:Zm9vYmFyYmF6cXV4
Mar  2 08:14:22 web1 sshd[3120]: pam_unix(sshd:session): session opened for user alice(uid=1000) by (uid=0)
Mar  2 08:14:22 web1 systemd-logind[512]: New session 14 of user alice.
Mar  2 08:15:03 web1 sudo:    alice : TTY=pts/0 ; PWD=/home/alice ; USER=root ; COMMAND=/usr/bin/apt update
Mar  2 08:15:03 web1 sudo: pam_unix(sudo:session): session opened for user root(uid=0) by alice(uid=1000)
Mar  2 08:15:09 web1 sudo: pam_unix(sudo:session): session closed for user root
Mar  2 09:02:47 web1 sshd[3301]: Invalid user admin from 192.0.2.77 port 41822
Mar  2 09:02:49 web1 sshd[3301]: Failed password for invalid user admin from 192.0.2.77 port 41822 ssh2
Mar  2 09:02:51 web1 sshd[3301]: Connection closed by invalid user admin 192.0.2.77 port 41822 [preauth]
Mar  2 11:40:33 web1 sshd[3120]: Received disconnect from 203.0.113.5 port 50122:11: disconnected by user
Mar  2 11:40:33 web1 sshd[3120]: pam_unix(sshd:session): session closed for user alice
Mar  3 10:11:05 web1 sshd[4520]: Accepted password for bob from 198.51.100.23 port 60011 ssh2
Mar  3 10:30:41 web1 su: (to root) bob on pts/1
Mar  3 10:30:41 web1 su: pam_unix(su-l:session): session opened for user root(uid=0) by bob(uid=1001)
EOF

# A newcomer meets the first command and the first report near the top.
first_command=$(grep -n '^    bash scripts/run.sh' "$readme" | head -1 | cut -d: -f1)
first_report=$(grep -n '^    vantrel6 .*-cm ghf' "$readme" | head -1 | cut -d: -f1)
[ -n "$first_command" ] && [ "$first_command" -le 15 ] || fail "the set-up command is not within the README's first 15 lines"
[ -n "$first_report" ] && [ "$first_report" -le 30 ] || fail "the first report is not within the README's first 30 lines"

# The marked blocks: the indented lines after each marker, without their indent.
awk '/^<!-- tests\/readme\/readme_commands.sh runs this block -->$/ { inside = 1; blocks++; next }
     inside && /^    / { print substr($0, 5); next }
     { inside = 0 }
     END { if (blocks < 3) exit 1 }' "$readme" >"$work/blocks.sh" || fail "the README has fewer than three marked blocks"
grep -q 'vantrel6 ' "$work/blocks.sh" || fail "no vantrel6 command in the marked blocks"
sed -i "s#/var/log/#$work/log/#g" "$work/blocks.sh"

(cd "$work" && env -u VORIVIREZIREVAVDIR HOME="$work/home" bash -euo pipefail blocks.sh) >"$work/out" 2>"$work/err" ||
    { cat "$work/err" >&2; fail "a command of the README's blocks failed"; }

data="$work/build/VorIvirezirEvav"
expect_out() { grep -qF -- "$1" "$work/out" || { cat "$work/out" >&2; fail "no \"$1\" in what the commands printed"; }; }

# The quick start: the configuration written, its database built, the report pages to open.
[ -f "$data/Configs/mysite" ] || fail "Configs/mysite was not written"
[ -d "$data/Databases/mysite" ] || fail "the database of mysite was not built"
report="$work/home/mysite-report"
[ -f "$report/index.html" ] || fail "no index.html in ~/mysite-report"
first=$(grep -oE 'URL=[0-9a-f]+\.html' "$report/index.html" | cut -d= -f2)
[ -n "$first" ] && [ -f "$report/$first" ] || fail "index.html leads to no page"
grep -q "/blog/first.html" "$report"/*.html || fail "the report pages show no page of the log"

# Any log: the formats page gives each format's file; the authentication log is counted by program.
grep -qF '<li>Network Syslog Log Format (network daemons) (file <tt>NetworkSyslog</tt>)' "$work/formats.html" ||
    fail "formats.html does not give the file of the syslog format"
grep -qF '<li>Apache/NCSA Combined Log Format (file <tt>ApacheCombined</tt>)' "$work/formats.html" ||
    fail "formats.html does not give the file of the combined format"
[ -d "$data/Databases/auth" ] || fail "the database of auth was not built"
[ -f "$work/home/auth-report/index.html" ] || fail "no index.html in ~/auth-report"
grep -q "sshd" "$work/home/auth-report"/*.html || fail "the auth report pages show no program of the log"
for program_lines in sshd,8, sudo,3, CRON,2, su,2, systemd-logind,1,; do expect_out "$program_lines"; done
[ -f "$data/Configs/custom" ] || fail "Configs/custom was not written"

# What a run gives: the totals, exact in the overview's CSV, and a view's table.
expect_out "Hits: $hits"
expect_out "Page views: $page_views"
expect_out "Visitors: $hosts"
expect_out "Bytes: $bytes"
expect_out "Total bytes transferred,$bytes"
expect_out "Total visitors,$hosts"
expect_out "Page,Page views,"
echo "the README's blocks did what they say: $hits hits, $page_views page views, $bytes bytes, $hosts visitors"

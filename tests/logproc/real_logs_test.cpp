// Real logs of a few common kinds, as a new user meets them: the first lines of each are
// detected as one format (the one a user would pick), the configuration is made from it as the
// setup wizard makes it, and the real program's database build counts every entry. Syslog-wrapped
// device logs: the syslog server's format goes to its own list and the device format adds to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/run_program.h"
#include "format_fixture.h"
#include "logproc/scan_log_formats.h"

namespace {

namespace fs = std::filesystem;

// An OpenSSH server's messages in the system log (auth.log).
const char* openssh_log =
    "Jan  5 10:20:30 gw sshd[2345]: Accepted password for bob from 192.0.2.7 port 40022 ssh2\n"
    "Jan  5 10:20:30 gw sshd[2345]: pam_unix(sshd:session): session opened for user bob by (uid=0)\n"
    "Jan  5 10:21:02 gw sshd[2351]: Failed password for invalid user admin from 198.51.100.23 port 51234 ssh2\n"
    "Jan  5 10:21:05 gw sshd[2351]: Connection closed by 198.51.100.23 port 51234 [preauth]\n"
    "Jan  5 10:23:44 gw sshd[2360]: Accepted publickey for carol from 192.0.2.8 port 40100 ssh2: RSA "
    "SHA256:Zm9vYmFyYmF6cXV4\n"
    "Jan  5 10:25:10 gw sshd[2345]: Received disconnect from 192.0.2.7 port 40022:11: disconnected by user\n"
    "Jan  5 10:25:10 gw sshd[2345]: pam_unix(sshd:session): session closed for user bob\n";

// Squid's native access.log: time, elapsed, client, code/status, bytes, method, URL, user,
// hierarchy/peer, type.
const char* squid_log =
    "1073298030.123    250 192.0.2.7 TCP_MISS/200 2048 GET http://www.example.com/a.html - DIRECT/198.51.100.9 "
    "text/html\n"
    "1073298031.456     12 192.0.2.7 TCP_HIT/200 5120 GET http://www.example.com/logo.png - NONE/- image/png\n"
    "1073298032.789    430 192.0.2.8 TCP_MISS/404 512 GET http://www.example.org/missing - DIRECT/198.51.100.10 "
    "text/html\n"
    "1073298040.001      0 192.0.2.9 TCP_DENIED/403 1520 CONNECT mail.example.net:443 - NONE/- text/html\n"
    "1073298045.300   1200 192.0.2.7 TCP_MISS/200 10240 POST http://www.example.com/form.cgi bob "
    "DIRECT/198.51.100.9 text/html\n";

// Postfix in the mail log: two messages, three deliveries.
const char* postfix_log =
    "Jan  5 10:20:29 mail postfix/smtpd[2201]: connect from host.example.com[192.0.2.7]\n"
    "Jan  5 10:20:29 mail postfix/smtpd[2201]: 3F1A2B4C5D: client=host.example.com[192.0.2.7]\n"
    "Jan  5 10:20:29 mail postfix/cleanup[2205]: 3F1A2B4C5D: message-id=<20040105102029.1@example.com>\n"
    "Jan  5 10:20:30 mail postfix/qmgr[1187]: 3F1A2B4C5D: from=<alice@example.com>, size=2048, nrcpt=2 "
    "(queue active)\n"
    "Jan  5 10:20:31 mail postfix/smtp[2210]: 3F1A2B4C5D: to=<bob@example.org>, relay=mx.example.org[192.0.2.9]:25, "
    "delay=1.2, delays=0.1/0/0.5/0.6, dsn=2.0.0, status=sent (250 2.0.0 Ok: queued as 9B8C7D)\n"
    "Jan  5 10:20:31 mail postfix/smtp[2210]: 3F1A2B4C5D: to=<carol@example.org>, relay=mx.example.org[192.0.2.9]:25, "
    "delay=1.2, delays=0.1/0/0.5/0.6, dsn=2.0.0, status=sent (250 2.0.0 Ok: queued as 9B8C7E)\n"
    "Jan  5 10:20:31 mail postfix/qmgr[1187]: 3F1A2B4C5D: removed\n"
    "Jan  5 10:20:32 mail postfix/smtpd[2201]: disconnect from host.example.com[192.0.2.7]\n"
    "Jan  5 10:22:00 mail postfix/pickup[1190]: 7A8B9C0D1E: uid=1000 from=<carol>\n"
    "Jan  5 10:22:00 mail postfix/cleanup[2205]: 7A8B9C0D1E: message-id=<20040105102200.2@mail.example.com>\n"
    "Jan  5 10:22:00 mail postfix/qmgr[1187]: 7A8B9C0D1E: from=<carol@mail.example.com>, size=512, nrcpt=1 "
    "(queue active)\n"
    "Jan  5 10:22:01 mail postfix/local[2220]: 7A8B9C0D1E: to=<dave@mail.example.com>, orig_to=<dave>, relay=local, "
    "delay=0.5, delays=0.1/0/0/0.4, dsn=2.0.0, status=sent (delivered to mailbox)\n"
    "Jan  5 10:22:01 mail postfix/qmgr[1187]: 7A8B9C0D1E: removed\n";

// Packets logged by netfilter's LOG target (with a rule's prefix) in the kernel log.
const char* iptables_log =
    "Jan  5 10:20:30 gw kernel: [12345.678901] DROP IN=eth0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 "
    "SRC=192.0.2.7 DST=198.51.100.9 LEN=60 TOS=0x00 PREC=0x00 TTL=64 ID=12345 DF PROTO=TCP SPT=1025 DPT=22 "
    "WINDOW=5840 RES=0x00 SYN URGP=0\n"
    "Jan  5 10:20:31 gw kernel: [12346.100000] DROP IN=eth0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 "
    "SRC=203.0.113.50 DST=198.51.100.9 LEN=40 TOS=0x00 PREC=0x00 TTL=50 ID=0 PROTO=UDP SPT=53 DPT=33434 LEN=20\n"
    "Jan  5 10:20:35 gw kernel: [12350.000001] ACCEPT IN=eth1 OUT=eth0 SRC=192.0.2.20 DST=198.51.100.20 LEN=84 "
    "TOS=0x00 PREC=0x00 TTL=63 ID=0 DF PROTO=ICMP TYPE=8 CODE=0 ID=1234 SEQ=1\n"
    "Jan  5 10:21:00 gw kernel: [12375.500000] DROP IN=eth0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 "
    "SRC=192.0.2.7 DST=198.51.100.9 LEN=60 TOS=0x00 PREC=0x00 TTL=64 ID=12346 DF PROTO=TCP SPT=1026 DPT=23 "
    "WINDOW=5840 RES=0x00 SYN URGP=0\n";

std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A program sandbox whose data directory is also this process's, so that the configuration
// made here is the one the program reads.
struct wizard_sandbox : program_sandbox {
    sstring saved = get_vorivirezirevav_dir();
    wizard_sandbox() {
        set_vorivirezirevav_dir(sstring((data_dir() + "/").c_str()));
        forget_language_modules();
    }
    ~wizard_sandbox() {
        set_vorivirezirevav_dir(saved);
        forget_language_modules();
    }
};

// The formats the wizard's detection run finds in the log's first twenty lines.
struct detected {
    std::vector<std::string> formats, syslog;
};
detected detect_log(format_task& task, const char* log) {
    const detected_log_formats result = detect_log_formats(task.t, log);
    EXPECT_FALSE(task.t->error_flag) << error_message_text(task.t);
    detected found;
    for (const sstring& name : result.formats) found.formats.emplace_back(name.view());
    for (const sstring& name : result.syslog_formats) found.syslog.emplace_back(name.view());
    return found;
}

// The number after "<label>: " in the program's totals.
int64_t total_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label + ": ");
    if (at == std::string::npos) return -1;
    return std::atoll(text.c_str() + at + label.size() + 2);
}

// Makes the configuration as the wizard does from what detection found (the syslog server's
// format first when the device format is read through it), with the log, a name, hits counted
// and the extra settings; then builds the database with the real program and gives its hits.
int64_t build_and_count(wizard_sandbox& box, format_task& task, const std::string& name, const char* log,
                        const std::string& format, const char* syslog, const std::string& extra = "") {
    const std::string log_path = box.work_dir() + "/" + name + ".log";
    std::ofstream(log_path) << log;
    if (syslog) {
        task.apply(syslog);
        EXPECT_FALSE(task.t->error_flag) << task.error();
    }
    task.apply(format.c_str());
    EXPECT_FALSE(task.t->error_flag) << task.error();
    const std::string settings =
        "log_source_url \"" + log_path + "\"\nconfig_name " + name + "\ncount_hits true\n" + extra;
    parse_config_text(task.t, settings.c_str(), "(wizard)", CONFIG_MODE_INTERNAL);
    copy_config_to_settings(task.t);
    EXPECT_FALSE(task.t->error_flag) << task.error();
    fs::create_directories(box.data_dir() + "/Configs");
    EXPECT_TRUE(write_config_file(task.t, (box.data_dir() + "/Configs/" + name).c_str())) << task.error();

    const program_result built = box.run({"-rfcf", name, "-cm", "cd"});
    EXPECT_EQ(built.exit_code, 0) << built.out << built.err;
    const program_result totals = box.run({"-rfcf", name, "-gh", "t"});
    EXPECT_EQ(totals.exit_code, 0) << totals.out << totals.err;
    const int64_t hits = total_after(totals.out + totals.err, "Hits");
    EXPECT_GE(hits, 0) << totals.out << totals.err;
    return hits;
}

TEST(RealLogs, EachIsDetectedAsOneFormatAndEveryEntryIsCounted) {
    struct Case {
        const char* kind;
        const char* log;
        const char* format;  // the one ordinary format detected
        const char* syslog;  // the syslog format detected with it, if any
        int64_t entries;
    };
    const Case cases[] = {
        {"OpenSSH", openssh_log, "Network Syslog Log Format (network daemons)", "Unix Syslog", 7},
        {"Squid", squid_log, "Squid Access Log Format", nullptr, 5},
        // One entry per delivery, gathered from the lines of its message.
        {"Postfix", postfix_log, "Postfix Log Format", "Unix Syslog", 3},
        {"iptables", iptables_log, "iptables (netfilter) Log Format", "Unix Syslog", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        wizard_sandbox box;
        format_task task;
        const detected found = detect_log(task, c.log);
        EXPECT_EQ(found.formats, std::vector<std::string>{c.format});
        EXPECT_EQ(found.syslog, c.syslog ? std::vector<std::string>{c.syslog} : std::vector<std::string>{});
        if (found.formats.size() != 1) continue;
        // None of these is a device log read through the syslog server's format.
        EXPECT_EQ(build_and_count(box, task, c.kind, c.log, found.formats[0], nullptr), c.entries);
    }
}

// Entries that the parsing filters gather from several lines are counted the same on the
// pipeline's threads.
TEST(RealLogs, GatheredEntriesAreCountedByThePipelineThreads) {
    wizard_sandbox box;
    format_task task;
    EXPECT_EQ(build_and_count(box, task, "Postfix", postfix_log, "Postfix Log Format", nullptr,
                              "multithread_log_reading true\nlog_parsing_threads 2\nlog_filtering_threads 2\n"
                              "database_feeding_threads 2\n"),
              3);
}

// A firewall that logs through a syslog server: its lines carry the server's prefix. The
// server's format is detected in its own list, the device's alone in the ordinary one; the
// device's fields and filters add to the server's.
TEST(RealLogs, SyslogWrappedDeviceLogAddsToTheSyslogFormat) {
    const char* pix_log =
        "Jan  5 10:20:30 fw1 %PIX-6-302013: Built outbound TCP connection 1234 for outside:198.51.100.9/80 "
        "(198.51.100.9/80) to inside:192.0.2.7/1025 (203.0.113.5/1025)\n"
        "Jan  5 10:20:41 fw1 %PIX-6-302014: Teardown TCP connection 1234 for outside:198.51.100.9/80 to "
        "inside:192.0.2.7/1025 duration 0:00:11 bytes 4096 TCP FINs\n"
        "Jan  5 10:21:02 fw1 %PIX-4-106023: Deny tcp src outside:203.0.113.50/4455 dst inside:192.0.2.10/445 by "
        "access-group \"outside_access_in\"\n";
    wizard_sandbox box;
    format_task task;
    const detected found = detect_log(task, pix_log);
    EXPECT_EQ(found.formats, std::vector<std::string>{"Cisco PIX/IOS Log Format"});
    EXPECT_EQ(found.syslog, std::vector<std::string>{"Unix Syslog"});

    task.apply("Unix Syslog");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    task.apply("Cisco PIX/IOS Log Format");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    for (const char* field : {"date", "time", "logging device", "action", "source IP", "destination port"})
        EXPECT_GE(find_log_field_index(task.t, field), 0) << field;

    format_task wizard;
    EXPECT_EQ(build_and_count(box, wizard, "PIX", pix_log, found.formats[0], found.syslog[0].c_str()), 3);
}

}  // namespace

namespace {

// A plain Linux system log: the tags of its programs in every shape, and lines without one.
const char* linux_syslog =
    "Jan  5 10:00:01 host CRON[1234]: (root) CMD (command -v debian-sa1 > /dev/null && debian-sa1 1 1)\n"
    "Jan  5 10:00:02 host kernel: [    1.234567] Linux version 6.1.0-13-amd64\n"
    "Jan  5 10:00:03 host kernel: [ 1.234] usb 1-1: new high-speed USB device number 2 using xhci_hcd\n"
    "Jan  5 10:00:04 host systemd[1]: Started session-3.scope - Session 3 of User bob.\n"
    "Jan  5 10:00:05 host sshd[99]: Accepted publickey for bob from 192.0.2.7 port 40022 ssh2\n"
    "Jan  5 10:00:06 host su(pam_unix)[1234]: session opened for user root by bob(uid=1000)\n"
    "Jan  5 10:00:07 host systemd-logind[512]: New session 3 of user bob.\n"
    "Jan  5 10:00:08 host NetworkManager[600]: <info>  [1702461608.1234] device (eth0): state change\n"
    "Jan  5 10:00:09 host org.gnome.Shell.desktop[1800]: Window manager warning: last_user_time\n"
    "Jan  5 10:00:10 host sudo:      bob : TTY=pts/0 ; PWD=/home/bob ; USER=root ; COMMAND=/usr/bin/apt update\n"
    "Jan  5 10:00:11 host rsyslogd: [origin software=\"rsyslogd\" swVersion=\"8.2302.0\" x-pid=\"400\"] rsyslogd was "
    "HUPed\n"
    "Jan  5 10:00:12 host /usr/sbin/cron[1234]: (CRON) INFO (pidfile fd = 3)\n"
    "Jan  5 10:00:13 host (sd-pam)[1201]: pam_unix(systemd-user:session): session closed for user bob\n"
    "Jan  5 10:00:14 host polkitd(authority=local): Registered Authentication Agent for unix-session:3\n"
    "Jan  5 10:00:15 host run-parts(/etc/cron.daily)[1234]: finished logrotate\n"
    "Jan  5 10:00:16 host sudo: pam_unix(sudo:session): session opened for user root(uid=0) by bob(uid=1000)\n"
    "Jan  5 10:00:17 host gdm-password]: pam_unix(gdm-password:auth): conversation failed\n"
    "Jan  5 10:00:18 host dbus-daemon[520]: [system] Successfully activated service 'org.freedesktop.hostname1'\n"
    "Jan  5 10:00:19 host last message repeated 3 times\n"
    "Jan  5 10:00:20 host -- MARK --\n";

// Read with the network daemons' format, the nearest the library has, every line counts.
TEST(RealLogs, PlainLinuxSyslogCountsEveryLine) {
    wizard_sandbox box;
    format_task task;
    const detected found = detect_log(task, linux_syslog);
    EXPECT_EQ(found.formats, std::vector<std::string>{"Network Syslog Log Format (network daemons)"});
    EXPECT_EQ(found.syslog, std::vector<std::string>{"Unix Syslog"});
    EXPECT_EQ(build_and_count(box, task, "System", linux_syslog, "Network Syslog Log Format (network daemons)", nullptr),
              static_cast<int64_t>(lines_of(linux_syslog).size()));
}

}  // namespace

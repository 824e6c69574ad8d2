// The setup's format steps: detecting the formats of a log from its first lines, and loading the
// chosen format with its description strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "format_fixture.h"

namespace {

std::vector<std::string> names_of(const std::vector<sstring>& names) {
    std::vector<std::string> out;
    for (const sstring& name : names) out.emplace_back(name.view());
    return out;
}

const char* const combined_sample =
    "192.0.2.1 - - [08/Jan/2024:10:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 1000 \"-\" \"Mozilla/5.0\"\r\n"
    "\r\n"
    "192.0.2.2 - - [08/Jan/2024:10:01:00 +0000] \"GET /missing.html HTTP/1.1\" 404 100 \"https://example.org/\" "
    "\"Mozilla/5.0 (X11; Linux x86_64)\"\n";

const char* const syslog_sample =
    "Jan  8 10:00:00 gateway sshd[2101]: Accepted publickey for admin from 192.0.2.7 port 50122 ssh2\n"
    "Jan  8 10:00:05 gateway CRON[2110]: (root) CMD (run-parts /etc/cron.hourly)\n"
    "Jan  8 10:01:00 gateway kernel: [1234.5678] eth0: link up\n";

// A general system log: any program's tagged lines.
const char* const system_log_sample =
    "Dec 14 06:25:01 host CRON[4101]: (root) CMD (run-parts --report /etc/cron.daily)\n"
    "Dec 14 06:25:03 host systemd[1]: Starting Daily apt upgrade and clean activities...\n"
    "Dec 14 06:26:11 host rsyslogd: [origin software=\"rsyslogd\"] rsyslogd was HUPed\n";

// A mail server's lines also read as any system log's: the format made for them is taken.
const char* const postfix_sample =
    "Dec 14 06:25:01 mx postfix/smtpd[4101]: connect from unknown[192.0.2.7]\n"
    "Dec 14 06:25:02 mx postfix/smtpd[4101]: disconnect from unknown[192.0.2.7]\n";

const char* const error_sample =
    "[Mon Jan 08 10:00:00 2024] [error] [client 192.0.2.7] File does not exist: /var/www/favicon.ico\n"
    "[Mon Jan 08 10:02:00 2024] [error] [client 192.0.2.8] client denied by server configuration: /var/www/private\n";

const std::string mixed_sample =
    std::string(combined_sample).substr(0, std::string(combined_sample).find('\r') + 1) + "\n" + error_sample;

TEST(FormatDetection, SamplesOfThreeKindsOfLog) {
    struct Case {
        const char* what;
        const char* sample;
        std::vector<std::string> formats, syslog_formats;
        const char* chosen;
        const char* chosen_syslog;
        const char* closest;
    };
    const Case cases[] = {
        // Combined lines do not match the common format's expression: one format, taken.
        {"combined", combined_sample, {"Apache/NCSA Combined Log Format"}, {}, "Apache/NCSA Combined Log Format", "",
         "Apache/NCSA Combined Log Format"},
        // The syslog server's prefix and the daemons' messages behind it: both taken.
        {"syslog", syslog_sample, {"Network Syslog Log Format (network daemons)"}, {"Unix Syslog"},
         "Network Syslog Log Format (network daemons)", "Unix Syslog", "Network Syslog Log Format (network daemons)"},
        // A system log of any program falls back to the general syslog format, taken.
        {"system log", system_log_sample, {"Network Syslog Log Format (network daemons)"}, {"Unix Syslog"},
         "Network Syslog Log Format (network daemons)", "Unix Syslog", "Network Syslog Log Format (network daemons)"},
        // The mail server's own format comes before the general one, which is not offered.
        {"postfix", postfix_sample, {"Postfix Log Format"}, {"Unix Syslog"}, "Postfix Log Format", "Unix Syslog",
         "Postfix Log Format"},
        // The error log's lines match the general error format too: the user chooses.
        {"error log", error_sample, {"Apache Error Log Format (with client)", "Common Error Log Format"}, {}, "", "",
         "Apache Error Log Format (with client)"},
        // A combined line first, then two error lines: the list offers the format that read most.
        {"mixed", mixed_sample.c_str(),
         {"Apache/NCSA Combined Log Format", "Apache Error Log Format (with client)", "Common Error Log Format"}, {}, "",
         "", "Apache Error Log Format (with client)"},
    };
    data_directory dir;
    format_task task;
    for (const Case& c : cases) {
        const detected_log_formats found = detect_log_formats(task.t, c.sample);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        EXPECT_EQ(names_of(found.formats), c.formats) << c.what;
        EXPECT_EQ(names_of(found.syslog_formats), c.syslog_formats) << c.what;
        EXPECT_EQ(std::string(found.chosen.view()), c.chosen) << c.what;
        EXPECT_EQ(std::string(found.chosen_syslog.view()), c.chosen_syslog) << c.what;
        EXPECT_EQ(std::string(found.closest.view()), c.closest) << c.what;
        // The lists stay in the task for the format page, holding what was returned and the
        // general formats that gave way.
        ASSERT_TRUE(logproc_task(task.t).matching_log_formats);
        const std::vector<std::string> kept = names_of(*logproc_task(task.t).matching_log_formats);
        for (const std::string& name : c.formats)
            EXPECT_NE(std::find(kept.begin(), kept.end(), name), kept.end()) << c.what << ": " << name;
    }
}

TEST(FormatDetection, OnlyTheFirstTwentyLinesAreOffered) {
    data_directory dir;
    format_task task;
    std::string sample;
    for (int i = 0; i < 20; ++i) sample += "free text line " + std::to_string(i) + "\n";
    const std::string combined_line = std::string(combined_sample).substr(0, std::string(combined_sample).find('\r'));
    const detected_log_formats late = detect_log_formats(task.t, sample + combined_line + "\n");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_TRUE(late.formats.empty());
    // Empty lines do not count among the twenty.
    const detected_log_formats blank_first = detect_log_formats(task.t, std::string(25, '\n') + combined_line);
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_EQ(names_of(blank_first.formats), (std::vector<std::string>{"Apache/NCSA Combined Log Format"}));
}

// The description strings are applied after the chosen format is loaded, the proxy one first,
// so the web server's one (applied last) defines the fields when both are set.
TEST(ChosenLogFormat, DescriptionStringsFollowTheFormatInTheirOrder) {
    struct Case {
        const char* what;
        const char* proxy;
        const char* apache;
        const char* field_present;
        const char* field_absent;
        const char* expression_start;
    };
    const Case cases[] = {
        {"format alone", "", "", "server domain", "source IP", "^"},
        {"proxy string", "%x %y %a", "", "source IP", "server domain", "([^ ]*) ([^ ]*) ([^ ]*)"},
        {"both strings", "%x %y %a", "%h %t", "hostname", "source IP", "^([^ ]*) \\["},
    };
    data_directory dir;
    format_task task;
    for (const Case& c : cases) {
        task.start_again();
        set_string_option(task.t, "log_file_format", 0, "Apache/NCSA Combined Log Format");
        set_string_option(task.t, "log_format_description_string", 0, c.proxy);
        set_string_option(task.t, "apache_log_format_description_string", 0, c.apache);
        copy_config_to_settings(task.t);
        apply_chosen_log_format(task.t, sstring());
        ASSERT_FALSE(task.t->error_flag) << c.what << ": " << task.error();
        EXPECT_GE(find_log_field_index(task.t, c.field_present), 0) << c.what;
        EXPECT_LT(find_log_field_index(task.t, c.field_absent), 0) << c.what;
        const std::string expression(task.t->config->log_file_format_regular_expression.view());
        if (*c.proxy || *c.apache) EXPECT_EQ(expression.rfind(c.expression_start, 0), 0u) << c.what << ": " << expression;
    }
}

TEST(ChosenLogFormat, AnUnknownCodeIsRefused) {
    data_directory dir;
    format_task task;
    set_string_option(task.t, "apache_log_format_description_string", 0, "%h %Z");
    copy_config_to_settings(task.t);
    apply_chosen_log_format(task.t, sstring());
    const std::string message = task.error();
    EXPECT_EQ(message.substr(0, message.find('\n')), "Unrecognized code %Z in log format string");
}

TEST(ChosenLogFormat, ASyslogServersFormatComesFirst) {
    data_directory dir;
    format_task task;
    task.list();
    std::ofstream(dir.formats("Base")) << "log_file_format \"Base\"\nlog_data_type syslog\n"
                                          "log_format_autodetect_regular_expression x\n"
                                          "log_field_info standard device flat 0 0 \"\" f f f \"\" field_end\n";
    std::ofstream(dir.formats("Device")) << "log_file_format \"Device\"\nlog_data_type syslog_required\n"
                                            "log_format_autodetect_regular_expression y\n"
                                            "log_field_info standard action flat 0 0 \"\" f f f \"\" field_end\n";
    format_task later;
    set_string_option(later.t, "log_file_format", 0, "Device");
    copy_config_to_settings(later.t);
    apply_chosen_log_format(later.t, sstring("Base"));
    ASSERT_FALSE(later.t->error_flag) << later.error();
    EXPECT_GE(find_log_field_index(later.t, "device"), 0);
    EXPECT_GE(find_log_field_index(later.t, "action"), 0);
    EXPECT_EQ(later.t->config->log_file_format, "Device");
    EXPECT_STREQ(get_string_option(later.t, "log_file_format", 0), "Device");
}

// Detection names the syslog server's format beside any format of syslog lines, but only a
// device format is read through it: what the server's format sets (here its entry name) must not
// stay behind under a format that stands alone.
TEST(ChosenLogFormat, AFormatThatStandsAloneIsLoadedWithoutTheSyslogServersFormat) {
    data_directory dir;
    format_task task;
    task.list();
    std::ofstream(dir.formats("Base")) << "log_file_format \"Base\"\nlog_data_type syslog\nentry_name \"base entry\"\n"
                                          "log_format_autodetect_regular_expression x\n"
                                          "log_field_info standard device flat 0 0 \"\" f f f \"\" field_end\n";
    std::ofstream(dir.formats("Alone")) << "log_file_format \"Alone\"\nlog_data_type firewall\n"
                                           "log_format_autodetect_regular_expression y\n"
                                           "log_field_info standard action flat 0 0 \"\" f f f \"\" field_end\n";
    format_task later;
    const std::string default_entry = get_string_option(later.t, "entry_name", 0);
    set_string_option(later.t, "log_file_format", 0, "Alone");
    copy_config_to_settings(later.t);
    apply_chosen_log_format(later.t, sstring("Base"));
    ASSERT_FALSE(later.t->error_flag) << later.error();
    EXPECT_GE(find_log_field_index(later.t, "action"), 0);
    EXPECT_LT(find_log_field_index(later.t, "device"), 0);
    EXPECT_EQ(get_string_option(later.t, "entry_name", 0), default_entry);
    EXPECT_EQ(later.t->config->log_file_format, "Alone");
}
}  // namespace

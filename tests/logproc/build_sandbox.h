// The real program over a small combined log in a fresh data directory: the log's lines, the
// totals they add up to, a configuration for them, and the program's own totals.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "control/combined_log_config.h"
#include "control/run_program.h"

namespace build_test {

namespace fs = std::filesystem;

// One line of the combined log, with what it adds to the totals.
struct log_line {
    std::string text, host;
    int64_t bytes = 0;
};

// Line n (from 1) of a small combined log: some sizes are "-", requests for directories and
// files mix, and the user field may hold a blank.
inline log_line combined_line(int n) {
    log_line line;
    // Hosts repeat within a run of lines and new ones keep coming, so that an update meets
    // visitors already counted as well as new ones.
    line.host = "10.0." + std::to_string(n % 3) + "." + std::to_string(1 + n / 5);
    const bool no_size = n % 9 == 0;
    line.bytes = no_size ? 0 : 100 + n * 37 % 4000;
    const char* pages[] = {"/", "/docs/a.html", "/docs/", "/img/b.png", "/shop/item.php?id=3"};
    const std::string user = n % 11 == 0 ? "web admin" : "-";
    const int day = 1 + n / 20, second = n % 60;
    char date[64];
    std::snprintf(date, sizeof date, "%02d/Mar/2026:10:%02d:%02d +0000", day, n % 60, second);
    line.text = line.host + " - " + user + " [" + date + "] \"GET " + pages[n % 5] + " HTTP/1.1\" " +
                (n % 13 == 0 ? "404" : "200") + " " + (no_size ? std::string("-") : std::to_string(line.bytes)) +
                " \"http://example.org/from" + std::to_string(n % 3) + "\" \"Agent/" + std::to_string(n % 4) + "\"";
    return line;
}

struct log_totals {
    int64_t hits = 0, page_views = 0, bytes = 0, visitors = 0;
};

// What the lines first..last add up to: a hit and a page view each (no filter rejects or takes
// an entry as a hit only), their bytes, and their distinct hosts: the visitors, when the
// configuration takes the host as visitor id (host_as_visitor_id).
// Several runs of lines count their visitors once each.
inline log_totals count_lines(std::initializer_list<std::pair<int, int>> runs) {
    log_totals totals;
    std::set<std::string> hosts;
    for (const auto& [first, last] : runs)
        for (int n = first; n <= last; ++n) {
            const log_line line = combined_line(n);
            ++totals.hits;
            ++totals.page_views;
            totals.bytes += line.bytes;
            hosts.insert(line.host);
        }
    totals.visitors = static_cast<int64_t>(hosts.size());
    return totals;
}
inline log_totals count_lines(int first, int last) { return count_lines({{first, last}}); }

// The log filter that makes the host the visitor id, as the combined formats' filters do.
inline const char* const host_as_visitor_id =
    "log_filters\n"
    "  standard\n"
    "  do_b\n"
    "    \"\" \"\" \"\" \"\" \"\"\n"
    "    copy_field \"\" \"\" \"visitor id\" hostname\n"
    "    goto_next_filter \"\" \"\" \"\" \"\"\n"
    "    \"\"\n"
    "  filter_end\n";

inline void append_lines(const std::string& path, int first, int last, const char* line_end = "\n") {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    for (int n = first; n <= last; ++n) out << combined_line(n).text << line_end;
}

// A configuration for the combined log at log_path: host, date/time, page, referrer, agent,
// status and bytes; a group for each field and the pairs reports ask for; every total counted.
inline std::string combined_config(const std::string& name, const std::string& log_path, const std::string& extra = "") {
    return combined_log_config_head(name, log_path) +
           "database_field_info\n"
           "  standard\n"
           "  \"hostname\" 0 0 false collapsed\n"
           "  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n"
           "  \"referrer\" 0 0 false collapsed\n"
           "  \"agent\" 0 0 false collapsed\n"
           "  \"server_response\" 0 0 false collapsed\n"
           "  \"visitor id\" 0 0 false collapsed\n"
           "  field_end\n"
           "cross_reference_groups\n"
           "  hostname xref_group_end\n"
           "  date/time page xref_group_end\n"
           "  referrer xref_group_end\n"
           "  agent xref_group_end\n"
           "  server_response page xref_group_end\n"
           "xref_groups_end\n" +
           extra;
}

struct build_sandbox : program_sandbox {
    std::string log_path = work_dir() + "/access.log";

    void write_config(const std::string& name, const std::string& text) const {
        fs::create_directories(data_dir() + "/Configs");
        std::ofstream(data_dir() + "/Configs/" + name) << text;
    }
    program_result must_run(const std::vector<std::string>& args) const {
        program_result r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r;
    }
    // The totals that the program reports for the whole database.
    log_totals totals(const std::string& name) const {
        const std::string text = totals_text(name);
        log_totals totals;
        totals.hits = total_in(text, "Hits");
        totals.page_views = total_in(text, "Page views");
        totals.bytes = total_in(text, "Bytes");
        totals.visitors = total_in(text, "Visitors");
        return totals;
    }
    // The program's answer to the totals request.
    std::string totals_text(const std::string& name) const {
        const program_result r = must_run({"-rfcf", name, "-gh", "t"});
        return r.out + r.err;
    }
    // Each total is shown as "<label>: <number>" on a line of its own (the filters shown before
    // the first one end without a line break); -1 when the label is missing.
    static int64_t total_in(const std::string& text, const std::string& label) {
        const size_t at = text.find(label + ": ");
        EXPECT_NE(at, std::string::npos) << label << " missing in: " << text;
        return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size() + 2);
    }
};

inline void expect_totals(const log_totals& got, const log_totals& want, const std::string& what) {
    EXPECT_EQ(got.hits, want.hits) << what;
    EXPECT_EQ(got.page_views, want.page_views) << what;
    EXPECT_EQ(got.bytes, want.bytes) << what;
    EXPECT_EQ(got.visitors, want.visitors) << what;
}

}  // namespace build_test

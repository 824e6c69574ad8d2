// The real program in a fresh data directory with a configuration whose every cross-reference
// group holds the date/time field, visitors taken from the host name and sessions tracked; a
// small combined log written line by line; the totals and hierarchies the program reports.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "control/combined_log_config.h"
#include "control/run_program.h"

// Prepares a configuration and a log, runs the program on them and turns its printed report into
// values that tests can compare. A test writes both files first, then builds the database with
// must_run, and only then asks for totals or hierarchies. The expected totals are computed from
// the same log lines, without the program. The text members of a line are borrowed pointers, so
// the strings behind them must outlive it.
struct dated_log_line {
    const char* host;
    const char* when;  // "11/Jan/2001:10:00:00"
    const char* page;
    int bytes;
};

// The fields start at -1, which no count can reach, so a value that was never read differs from a
// true zero.
struct report_totals_seen {
    long long hits = -1, page_views = -1, bytes = -1, visitors = -1;
    bool operator==(const report_totals_seen&) const = default;
};

// Lets a failed comparison print the four numbers by name.
inline std::ostream& operator<<(std::ostream& out, const report_totals_seen& t) {
    return out << "{hits " << t.hits << ", page views " << t.page_views << ", bytes " << t.bytes << ", visitors "
               << t.visitors << "}";
}

struct dated_log_sandbox : program_sandbox {
    // The base class is constructed before this member, so work_dir() can already be used here.
    std::string log_path = work_dir() + "/access.log";

    // groups: the cross_reference_groups lines ("date/time hostname" ...); empty for the default.
    void write_config(const std::string& name, const std::vector<std::string>& groups, const std::string& extra = "") {
        std::string text = combined_log_config_head(name, log_path) +
                           "track_session_information true\n"
                           "database_field_info\n  standard\n"
                           "  \"hostname\" 0 0 false collapsed\n"
                           "  \"date/time\" 0 0 false collapsed\n"
                           "  \"page\" 0 0 false collapsed\n"
                           "  \"agent\" 0 0 false collapsed\n"
                           "  \"visitor id\" 0 0 false collapsed\n"
                           "  field_end\n"
                           "log_filters\n  standard\n"
                           "  do_b\n    \"\" \"\" \"\" \"\" \"\"\n"
                           "    copy_field \"\" \"\" \"visitor id\" hostname\n"
                           "    goto_next_filter \"\" \"\" \"\" \"\"\n    \"\"\n"
                           "  filter_end\n";
        // An empty list writes no block at all instead of an empty one, which leaves the program's
        // default groups in force.
        if (!groups.empty()) {
            text += "cross_reference_groups\n";
            for (const std::string& group : groups) text += "  " + group + " xref_group_end\n";
            text += "xref_groups_end\n";
        }
        // Comes last, as complete lines with their own line ends, such as "num_database_segments
        // 7\n".
        text += extra;
        std::filesystem::create_directories(data_dir() + "/Configs");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program runs. A second call with the same name replaces the configuration.
        std::ofstream(data_dir() + "/Configs/" + name) << text;
    }

    void write_log(const std::vector<dated_log_line>& lines) const {
        // Truncates, so each call replaces the whole log; a test that adds lines has to pass the
        // earlier ones again.
        std::ofstream out(log_path, std::ios::binary | std::ios::trunc);
        for (const dated_log_line& line : lines)
            out << line.host << " - - [" << line.when << " +0000] \"GET " << line.page << " HTTP/1.0\" 200 "
                << line.bytes << " \"-\" \"Agent/1\"\n";
    }

    std::string database(const std::string& name) const { return data_dir() + "/Databases/" + name; }

    program_result must_run(const std::vector<std::string>& args) const {
        program_result r = run(args);
        // A non-fatal check, because the fatal kind cannot be used in a function that returns a
        // value. The test goes on after a failure, with the output in its message.
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r;
    }

    report_totals_seen totals(const std::string& name) const {
        const program_result r = must_run({"-rfcf", name, "-gh", "t"});
        const std::string text = r.out + r.err;
        // Takes the first occurrence of the label and skips it together with the colon and space:
        // in "Hits: 5" the number starts at 0 + 4 + 2 = 6. Reading stops at the first character
        // that is not a digit, so 72,405 would be read as 72. A missing label is reported and
        // gives -1.
        auto number_after = [&](const std::string& label) -> long long {
            const size_t at = text.find(label + ": ");
            EXPECT_NE(at, std::string::npos) << label << " missing in: " << text;
            return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size() + 2);
        };
        // The order must match the declaration order of the fields, since all four have the same
        // type.
        return {number_after("Hits"), number_after("Page views"), number_after("Bytes"), number_after("Visitors")};
    }

    // The field's item hierarchy as the program prints it.
    std::string hierarchy(const std::string& name, const std::string& field) const {
        // Returns standard output only, so text on the error stream does not get into comparisons
        // of hierarchies.
        return must_run({"-rfcf", name, "-ps", "t", field}).out;
    }
};

// The totals of lines: a hit and page view each, their bytes, the distinct hosts.
inline report_totals_seen totals_of(const std::vector<dated_log_line>& lines) {
    report_totals_seen t{0, 0, 0, 0};
    std::vector<std::string> hosts;
    for (const dated_log_line& line : lines) {
        ++t.hits;
        ++t.page_views;
        t.bytes += line.bytes;
        // Compares the text of the hosts, not their pointers. Distinct hosts equal visitors
        // because the configuration's log filter copies the host name into the visitor id.
        if (std::find(hosts.begin(), hosts.end(), line.host) == hosts.end()) hosts.push_back(line.host);
    }
    t.visitors = static_cast<long long>(hosts.size());
    return t;
}

// Every regular file below the directory with its bytes: what "nothing changed" compares.
inline std::map<std::string, std::string> directory_contents(const std::string& directory) {
    // Keyed by full path, so two results are comparable only for the same directory. Empty
    // directories leave no trace in it, and a missing directory throws.
    std::map<std::string, std::string> files;
    for (const auto& file : std::filesystem::recursive_directory_iterator(directory))
        if (file.is_regular_file()) {
            std::ifstream in(file.path(), std::ios::binary);
            files[file.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    return files;
}

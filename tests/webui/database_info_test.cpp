// The database information page: its scan of the log source (files, entries, the entries the
// filters accept, the deepest level of each field) leaves every database file as it was, and a
// built database shows the sizes of its tables.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "control/combined_log_config.h"
#include "control/run_program.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "logproc/process_log_data.h"
#include "report_parts/page_capture.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

namespace fs = std::filesystem;

// Five lines; the two under /private/ are rejected by the filter, and one of them has the
// deepest page of all: a summary made before the filters would show it.
const char* const scan_log =
    "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET /a/b/c.html HTTP/1.1\" 200 100 \"-\" \"Agent/1\"\n"
    "10.0.0.2 - - [01/Mar/2026:10:01:00 +0000] \"GET /x.html HTTP/1.1\" 200 200 \"-\" \"Agent/2\"\n"
    "10.0.0.3 - - [01/Mar/2026:10:02:00 +0000] \"GET /private/1/2/3/4/deep.html HTTP/1.1\" 200 300 \"-\" \"Agent/1\"\n"
    "10.0.0.1 - - [02/Mar/2026:10:03:00 +0000] \"GET /a/ HTTP/1.1\" 200 400 \"-\" \"Agent/1\"\n"
    "10.0.0.4 - - [02/Mar/2026:10:04:00 +0000] \"GET /private/x.html HTTP/1.1\" 200 500 \"-\" \"Agent/3\"\n";

// No progress display: outside a web request it would take the page for a progress page's task.
std::string scan_config(const std::string& log_path, const std::string& extra) {
    return combined_log_config_head("site", log_path) + "count_visitors false\nuse_progress_bar false\n" +
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  field_end\n"
           "cross_reference_groups\n  hostname xref_group_end\n  date/time page xref_group_end\nxref_groups_end\n"
           "log_filters\n  standard\n"
           "  if_a_then_b_else_c page \"\" matches_using_wildcards value /private/* reject \"\" \"\" \"\" \"\" "
           "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
           "  filter_end\n" +
           extra;
}

// Every file under the directory with its size, time and contents.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[entry.path().string()] = std::to_string(entry.last_write_time().time_since_epoch().count()) + ":" +
                                       text.str();
    }
    return files;
}

// The value cell of the information row with that label ("<none>" when there is no such row).
std::string row_value(const std::string& html, const std::string& label) {
    const std::string head = "<b>" + label + ":</b></td><td>";
    const size_t at = html.find(head);
    if (at == std::string::npos) return "<none>";
    const size_t start = at + head.size();
    return html.substr(start, html.find("</td></tr>", start) - start);
}

// The log and its configuration in a data directory of their own, made the process's while the
// test runs; the configuration read as a request reads it.
struct scan_page : program_sandbox {
    std::unique_ptr<test_context> ctx;
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();

    explicit scan_page(const std::string& extra = "") {
        fs::create_directories(data_dir() + "/Configs");
        std::ofstream(work_dir() + "/access.log") << scan_log;
        std::ofstream(data_dir() + "/Configs/site") << scan_config(work_dir() + "/access.log", extra);
    }
    ~scan_page() {
        ctx.reset();
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
        forget_language_modules();
    }
    fs::path databases() const { return fs::path(data_dir()) / "Databases"; }

    void build() const {
        const program_result built = run({"-rfcf", "site", "-cm", "cd"});
        ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    }

    // The page as this process writes it, with the scan asked for or not.
    std::string show(bool scan) {
        set_vorivirezirevav_dir(sstring((data_dir() + "/").c_str()));
        set_default_config_path(sstring((data_dir() + "/DefaultConfig").c_str()));
        forget_language_modules();
        ctx = std::make_unique<test_context>();
        thread_struct* t = ctx->t;
        EXPECT_TRUE(define_all_options(t) && load_default_config(t)) << error_message_text(t).text();
        read_named_config(t, sstring("site"), CONFIG_MODE_FILE);
        EXPECT_FALSE(t->error_flag) << error_message_text(t).text();
        copy_config_to_settings(t);
        if (scan) ctx->globals.webui->log_source_scan = std::make_unique<log_source_summary>();
        page_capture page(t);
        generate_database_info_page(t);
        EXPECT_TRUE(t->error_flag);
        EXPECT_EQ(std::string(error_message_text(t).view()), no_error_exit_text) << "the page ends the run";
        clear_error(t);
        return page.take();
    }
};

// The scan counts what the log source holds and what the filters let through, threaded or not,
// and keeps the deepest page that was accepted.
TEST(DatabaseInfoScan, CountsEntriesAcceptedEntriesAndTheDeepestLevels) {
    for (const char* extra : {"multithread_log_reading false\n", "multithread_log_reading true\n"}) {
        SCOPED_TRACE(extra);
        scan_page box(extra);
        const std::string html = box.show(true);
        EXPECT_NE(row_value(html, "Files in current Log Source").find("access.log"), std::string::npos) << html;
        EXPECT_EQ(row_value(html, "Number of entries in current Log Source"), "5") << html;
        EXPECT_EQ(row_value(html, "Entries accepted by the filters"), "3") << html;
        const std::string page_depth = row_value(html, "Depth of page field in Log Source");
        EXPECT_TRUE(std::regex_match(page_depth, std::regex("[1-9][0-9]*&nbsp;&nbsp;\\(/a/b/c\\.html\\)"))) << html;
        // Every address has its four levels: the first one met keeps the place.
        EXPECT_EQ(row_value(html, "Depth of hostname field in Log Source"), "4&nbsp;&nbsp;(10.0.0.1)") << html;
        // Once scanned, the button is not offered again.
        EXPECT_EQ(html.find("name=\"cgionly_scanlogsource\""), std::string::npos);
        EXPECT_FALSE(std::regex_search(html, std::regex("\\{[A-Z_]+\\}"))) << "every text is defined";
        EXPECT_FALSE(fs::exists(box.databases() / "site")) << "the scan makes no database";
    }
}

// Without a scan the page offers it; a built database shows its table sizes, and a scan leaves
// every one of its files as it was.
TEST(DatabaseInfoScan, LeavesABuiltDatabaseAsItWasAndShowsItsSizes) {
    scan_page box;
    box.build();
    const std::string plain = box.show(false);
    EXPECT_NE(plain.find("name=\"cgionly_scanlogsource\" value=\"Scan and Summarize Log Source\""), std::string::npos)
        << plain;
    EXPECT_EQ(row_value(plain, "Number of entries in current Log Source"), "<none>");
    EXPECT_EQ(row_value(plain, "Database built"), "yes");
    for (const char* size : {"Total database data size", "Items indices size", "Hierarchies size"}) {
        const std::string shown = row_value(plain, size);
        EXPECT_NE(shown, "<none>") << size << "\n" << plain;
        EXPECT_NE(shown.find_first_of("123456789"), std::string::npos) << size << " is not zero: " << shown;
    }

    const std::map<std::string, std::string> before = snapshot(box.databases());
    ASSERT_FALSE(before.empty());
    const std::string scanned = box.show(true);
    EXPECT_EQ(row_value(scanned, "Entries accepted by the filters"), "3") << scanned;
    EXPECT_EQ(snapshot(box.databases()), before) << "no database file appears or changes";
}

}  // namespace

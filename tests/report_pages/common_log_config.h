// The start of the configuration "site" for a common log (host, date/time, page, size, and the
// agent when asked) with hits, page views and bytes counted, for the tests that build a small
// site's database with the real program; each adds its database fields, groups and views.
#pragma once
#include <string>

inline std::string common_log_config_head(const std::string& log_path, bool with_agent = false) {
    return "config_name \"site\"\nlog_source_url \"" + log_path +
           "\"\ntreat_brackets_as_quotes true\ncommon_log_format true\n"
           "log_date_format \"dd/mmm/yyyy:hh:mm:ss\"\nlog_time_format \"dd/mmm/yyyy:hh:mm:ss\"\n"
           "count_hits true\ncount_page_views true\ncount_bandwidth true\n"
           "log_field_info\n  standard\n"
           "  \"hostname\" \"flat\" 1 0 \"\" false false false collapsed\n"
           "  \"date/time\" \"date/time\" 4 0 \"\" false false false collapsed\n"
           "  \"page\" \"page\" 5 2 \"/?\" true true true collapsed\n"
           "  \"bytes\" \"size\" 7 0 \"\" false false false collapsed\n" +
           (with_agent ? "  \"agent\" \"flat\" 9 0 \"\" false false false collapsed\n" : "") + "  field_end\n";
}

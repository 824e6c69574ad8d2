// The start of a configuration for a combined log (host, ident, user, date/time, request,
// status, size, referrer, agent in brackets-and-quotes form) with every total counted, for the
// tests that run the real program on such a log; each adds its database fields and groups.
#pragma once
#include <string>

inline std::string combined_log_config_head(const std::string& name, const std::string& log_path) {
    return "config_name \"" + name + "\"\nlog_source_url \"" + log_path +
           "\"\n"
           "treat_brackets_as_quotes true\ncommon_log_format true\n"
           "log_date_format \"dd/mmm/yyyy:hh:mm:ss\"\nlog_time_format \"dd/mmm/yyyy:hh:mm:ss\"\n"
           "count_hits true\ncount_page_views true\ncount_bandwidth true\ncount_visitors true\n"
           "log_field_info\n  standard\n"
           "  \"hostname\" \"host\" 1 0 \".\" false false false collapsed\n"
           "  \"ident\" \"flat\" 2 0 \"\" false false false collapsed\n"
           "  \"authuser\" \"flat\" 3 0 \"\" false false false collapsed\n"
           "  \"date/time\" \"date/time\" 4 0 \"\" false false false collapsed\n"
           "  \"method\" \"flat\" 5 1 \"\" false false false collapsed\n"
           "  \"page\" \"page\" 5 2 \"/?\" true true true collapsed\n"
           "  \"protocol\" \"flat\" 5 3 \"\" false false false collapsed\n"
           "  \"server_response\" \"response\" 6 0 \"\" false false false collapsed\n"
           "  \"bytes\" \"size\" 7 0 \"\" false false false collapsed\n"
           "  \"referrer\" \"url\" 8 0 \"/\" true true true collapsed\n"
           "  \"agent\" \"agent\" 9 0 \"\" false false true collapsed\n"
           "  field_end\n";
}

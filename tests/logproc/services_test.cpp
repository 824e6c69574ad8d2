// Log-processing services: field-name translation, and the not-built answers of the parts
// still missing.
#include "logproc/services.h"
#include "logproc/entry_rules.h"
#include "logproc/log_entry.h"

#include <gtest/gtest.h>

#include "config/language_module.h"
#include "core/not_built_check.h"
#include "core/test_context.h"

namespace {

TEST(LogprocServices, TranslateLogFieldName) {
    test_context ctx;
    thread_struct* t = ctx.t;
    set_language_variable(t, "FIELD_NAME_referrer", "Referring page");
    struct Case {
        const char* name;
        const char* want;
    };
    const Case cases[] = {
        {"referrer", "Referring page"},
        {"REFERRER", "Referring page"},   // variable names ignore case
        {"unknown_field", "unknown_field"},  // no text: the name stays
        {"", ""},
    };
    for (const Case& c : cases) {
        sstring name(c.name);
        translate_log_field_name(t, name);
        EXPECT_EQ(name, c.want) << c.name;
    }
    EXPECT_FALSE(t->error_flag);
}

TEST(LogprocServices, StubsRaiseNotBuilt) {
    test_context ctx;
    expect_all_not_built(
        ctx.t, "Log processing",
        {
            {"derive_log_field",
             [](thread_struct* t) {
                 log_entry entry(t);
                 derive_log_field(t, entry, 0, 0);
             }},
            {"find_search_engine",
             [](thread_struct* t) {
                 sstring name, phrase;
                 EXPECT_FALSE(find_search_engine(t, "http://www.example.com/search?q=x", name, phrase));
             }},
            {"find_spider", [](thread_struct* t) { EXPECT_EQ(find_spider(t, "Googlebot/2.1"), nullptr); }},
            {"find_worm", [](thread_struct* t) { EXPECT_EQ(find_worm(t, "/default.ida"), nullptr); }},
            {"scan_log_formats", [](thread_struct* t) { EXPECT_TRUE(scan_log_formats(t, nullptr, false, true, false).empty()); }},
        });
}

}  // namespace

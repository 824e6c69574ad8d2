// Log-processing services before that code exists: field-name translation, and the
// not-built answers of the rest.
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
    config_token_list tokens{sstring("log_filters"), sstring("standard"), sstring("filter_end")};
    config_token_position position = tokens_begin(tokens);
    expect_all_not_built(
        ctx.t, "Log processing",
        {
            {"log_filter_uses_field", [](thread_struct* t) { EXPECT_FALSE(log_filter_uses_field(t, nullptr, "page")); }},
            {"run_log_filter",
             [](thread_struct* t) {
                 log_entry entry(t);
                 EXPECT_EQ(run_log_filter(t, entry, 0, false), -97);
             }},
            {"read_log_filters_text",
             [&](thread_struct* t) { read_log_filters_text(t, nullptr, position, "test", tokens_end(tokens), 2, false); }},
            {"write_log_filters_text", [](thread_struct* t) { EXPECT_TRUE(write_log_filters_text(t, false, true).empty()); }},
            {"read_rewrite_rule", [&](thread_struct* t) { read_rewrite_rule(t, tokens, position, "rules"); }},
        });
    EXPECT_EQ(position, tokens_begin(tokens));
}

}  // namespace

// Log-processing services: the field-name translation of configuration text.
#include "logproc/services.h"
#include "logproc/entry_rules.h"
#include "logproc/log_entry.h"

#include <gtest/gtest.h>

#include "config/language_module.h"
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

}  // namespace

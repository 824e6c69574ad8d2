// Log and database field definitions: the records, their sections, their tree-editor cells and
// the lookups between field names and numbers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/field_fixture.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "config/read_config_file.h"
#include "control/control_state.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "database/database_state.h"
#include "database/item_tables.h"

namespace {

// A context with the option table, so that section texts can be read.
struct section_fixture : field_fixture {
    // The base is built without specs, so it makes no fields and no item tables; the tests below
    // get theirs from the sections they read or add them by hand.
    section_fixture() {
        EXPECT_TRUE(define_all_options(t)) << error_message_text(t);
        // The older layout's conversion ends by making the default views, which set up the log
        // date and time formats: they must be valid.
        parse_config_cstring(t, "ldf mm/dd/yy ltf hh:mm:ss", "(test)", CONFIG_MODE_INTERNAL);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
    }

    // Reads the text; returns the token raised ("" when none). The steps that follow a field
    // section in other subsystems (log processing's field map, the derived fields) may not be
    // part of this build: their not-built answer counts as no error here.
    std::string read(const std::string& text, config_mode mode = CONFIG_MODE_FILE) {
        parse_config_cstring(t, text.c_str(), "(test)", mode);
        // Token and first parameter must both match before the error is forgiven, so a not-built
        // answer from another subsystem still reaches the test.
        if (t->error_flag && t->error_stream.str() == "{ERROR_INTERNAL_NOT_BUILT}" &&
            param(1) == "create_default_views") {
            // The older layout's conversion ends by making the default views, which come with
            // the report subsystem.
            clear_error(t);
            return "";
        }
        // Taking the error also clears it, so one fixture can read several texts in a row without
        // an old error hiding a new result.
        return take_error();
    }

    // The fields a section gives: the derived fields and the visitor-id field are made again
    // from them after each section.
    std::vector<std::string> log_field_names() {
        std::vector<std::string> names;
        // The test for an empty place comes first, because the calls after it need a field. Empty
        // places are listed as "(none)", so a gap in the numbering stays visible at its position.
        for (const auto& field : ctx.config.log_fields)
            if (!field || (!field->is_derived() && !field->has_visitor_id_type()))
                names.emplace_back(field ? field->name.view() : "(none)");
        return names;
    }
    std::vector<std::string> database_field_names() {
        std::vector<std::string> names;
        // Nothing is filtered here: a visitor-id field counts like the others, unlike in the log
        // field list above.
        for (const auto& field : ctx.globals.database->fields) names.emplace_back(field ? field->name.view() : "(none)");
        return names;
    }
};

// Collects the page output of a call.
std::string page_of(thread_struct* t, const std::function<void()>& write) {
    // The buffer is local, so the pointer to it must be cleared before returning; the text is
    // returned as a string of its own. The writing call must not throw, or the pointer would be
    // left behind.
    page_buffer page(t, 100);
    t->globals->current_page_buffer = &page;
    write();
    t->globals->current_page_buffer = nullptr;
    return page.text();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using names = std::vector<std::string>;

TEST(LogFieldInfo, NewAndCopiedFields) {
    field_fixture f;
    log_field_info field(&f.ctx.globals, &f.ctx.config);
    EXPECT_EQ(field.name, "untitled");
    EXPECT_EQ(field.type_name, "flat");
    EXPECT_EQ(field.index, 0);
    EXPECT_EQ(field.subindex, 0);
    EXPECT_EQ(field.hierarchyDividers, "/?");
    EXPECT_TRUE(field.leftToRightHierarchy);
    EXPECT_TRUE(field.leadingDivider);
    EXPECT_FALSE(field.caseSensitive);
    EXPECT_FALSE(field.expanded);
    EXPECT_EQ(field.first_source_field, -1);
    EXPECT_EQ(field.second_source_field, -1);

    // set_log_field turns any "path" into "page"; the editor's name attribute keeps it.
    field.set_log_field("PATH", "page", 3, 1, "/", false, false, true, true);
    // The match ignores case, as "PATH" was passed in.
    EXPECT_EQ(field.name, "page");
    field.set_attribute(f.t, "name", "path", 0);
    EXPECT_EQ(field.name, "path");

    field.first_source_field = 2;
    field.second_source_field = 5;
    // Asking for the code works it out from the type name and caches it; the copy below must not
    // inherit this 1.
    EXPECT_EQ(field.log_field_type_code(f.t), 1);
    // The source field numbers are not parameters of set_log_field, so the copy has to carry them
    // over separately; a copy without them would no longer count as derived.
    const auto copy = field.duplicate();
    const auto* copied = dynamic_cast<const log_field_info*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->name, "page");  // made again through set_log_field
    // 0 means that the code has not been worked out yet, so the copy finds it from its own type
    // name when first asked.
    EXPECT_EQ(copied->type_code, 0);
    EXPECT_EQ(copied->first_source_field, 2);
    EXPECT_EQ(copied->second_source_field, 5);
    EXPECT_EQ(copied->index, 3);
    EXPECT_TRUE(copied->caseSensitive);
    EXPECT_TRUE(copied->expanded);
}

TEST(LogFieldInfo, TypeCodeFromNamesAndLabels) {
    struct Case {
        const char* type_name;
        int32_t want;
    };
    // Internal names and the labels shown in the editor are both accepted, and case does not
    // matter: "visitorid" and "visitor ID" both give 7, "flat" and "FLAT" both give 13.
    const Case cases[] = {
        {"flat", 13},       {"FLAT", 13},     {"generic non-hierarchical", 13}, {"visitor ID", 7},
        {"visitorid", 7},   {"date/time", 3}, {"Page", 1},                      {"server response", 8},
        {"hierarchical", 12}, {"URL", 2},
    };
    field_fixture f;
    for (const Case& c : cases) {
        log_field_info field(&f.ctx.globals, &f.ctx.config);
        field.set_attribute(f.t, "type", c.type_name, 0);
        EXPECT_EQ(field.log_field_type_code(f.t), c.want) << c.type_name;
        EXPECT_FALSE(f.t->error_flag) << c.type_name;
    }

    log_field_info field(&f.ctx.globals, &f.ctx.config);
    field.set_attribute(f.t, "type", "bogus", 0);
    // An unknown type gives 0, the same value that marks a code not yet worked out, and raises an
    // error with the name as its parameter.
    EXPECT_EQ(field.log_field_type_code(f.t), 0);
    EXPECT_EQ(f.take_error(), "{ERROR_UNKNOWN_LOG_FIELD_TYPE}");
    // The parameters are kept in language variables, which clearing the error leaves alone, so
    // they can still be read after take_error.
    EXPECT_EQ(f.param(1), "bogus");
    // Nothing was cached: the next call tries again.
    field.type_name = "host";
    EXPECT_EQ(field.log_field_type_code(f.t), 6);
    // A cached code stays until the type changes through set_attribute.
    field.type_name = "size";
    EXPECT_EQ(field.log_field_type_code(f.t), 6);
    // Setting the type through the editor drops the cached 6, so the next call works out 10 from
    // the name "size".
    field.set_attribute(f.t, "type", "size", 0);
    EXPECT_EQ(field.log_field_type_code(f.t), 10);
}

TEST(LogFieldInfo, EditorAttributes) {
    struct Case {
        const char* attribute;
        const char* value;
        std::function<bool(const log_field_info&)> holds;
    };
    // Numbers are read from their leading digits, so "7abc" gives 7, and a text without digits
    // gives 0. Flags want the exact word: "TRUE" turns leadingDivider off although it starts on.
    // An attribute the field does not know is ignored.
    const Case cases[] = {
        {"index", "12", [](const log_field_info& f) { return f.index == 12; }},
        {"index", "7abc", [](const log_field_info& f) { return f.index == 7; }},
        {"index", "", [](const log_field_info& f) { return f.index == 0; }},
        {"subindex", "x", [](const log_field_info& f) { return f.subindex == 0; }},
        {"hierarchyDividers", ".", [](const log_field_info& f) { return f.hierarchyDividers == "."; }},
        {"leftToRightHierarchy", "false", [](const log_field_info& f) { return !f.leftToRightHierarchy; }},
        {"leadingDivider", "TRUE", [](const log_field_info& f) { return !f.leadingDivider; }},
        {"caseSensitive", "true", [](const log_field_info& f) { return f.caseSensitive; }},
        {"colour", "red", [](const log_field_info& f) { return f.name == "untitled" && f.type_name == "flat"; }},
    };
    field_fixture f;
    for (const Case& c : cases) {
        // A new field for each case, so that a value set by one case cannot make the next one
        // pass.
        log_field_info field(&f.ctx.globals, &f.ctx.config);
        field.set_attribute(f.t, c.attribute, c.value, 0);
        EXPECT_TRUE(c.holds(field)) << c.attribute << "=" << c.value;
    }
}

TEST(LogFieldInfo, WhichFieldsMayBeDeleted) {
    field_fixture f;
    log_field_info ordinary(&f.ctx.globals, &f.ctx.config);
    EXPECT_TRUE(ordinary.may_be_deleted(f.t));
    log_field_info derived(&f.ctx.globals, &f.ctx.config);
    // 0 is a real source, the first log field; -1 is the value for none. A test for nonzero would
    // take this field for an ordinary one.
    derived.first_source_field = 0;
    EXPECT_FALSE(derived.may_be_deleted(f.t));
    // The type name may hold the internal name or the label, and both must protect the field.
    for (const char* type : {"visitorid", "visitor id"}) {
        log_field_info visitor(&f.ctx.globals, &f.ctx.config);
        visitor.type_name = type;
        EXPECT_FALSE(visitor.may_be_deleted(f.t)) << type;
    }
}

TEST(LogFieldInfo, DeletingAFieldADatabaseFieldUses) {
    field_fixture f(field_list{{"page", "page"}, {"hostname", "host"}});
    log_field_info* page = log_field_at(f.t, 0);
    // The call deletes nothing; it raises an error when the field has to stay. The fixture made a
    // database field named "page" too, and this is the one log field it can draw on.
    page->before_delete(f.t);
    EXPECT_EQ(f.take_error(), "{ERROR_CANT_DELETE_LOG_FIELD_DB}");
    EXPECT_EQ(f.param(1), "page");

    // With a second log field of that name either may go.
    auto second = std::make_unique<log_field_info>(&f.ctx.globals, &f.ctx.config);
    // The name alone decides the match, so the second field needs no type.
    second->name = "page";
    append_log_field(f.t, std::move(second));
    page->before_delete(f.t);
    EXPECT_EQ(f.take_error(), "");

    // A log field no database field and no filter uses.
    auto spare = std::make_unique<log_field_info>(&f.ctx.globals, &f.ctx.config);
    spare->name = "spare";
    append_log_field(f.t, std::move(spare));
    // Place 3, after page, hostname and the second page.
    log_field_at(f.t, 3)->before_delete(f.t);
    EXPECT_EQ(f.take_error(), "");
}

TEST(LogFieldSection, WritesOrdinaryFieldsOnly) {
    field_fixture f;
    // Each field gets the same numbers and flags, so the lines written differ just in name, type
    // and the expanded word. The source is set afterwards because set_log_field has no parameter
    // for it.
    const auto add = [&](const char* name, const char* type, int32_t source) {
        auto field = std::make_unique<log_field_info>(&f.ctx.globals, &f.ctx.config);
        field->set_log_field(name, type, 2, 0, "/?", true, false, true, false);
        field->first_source_field = source;
        append_log_field(f.t, std::move(field));
    };
    add("page", "page", -1);
    add("file type", "flat", 0);           // derived
    add("visitor id", "visitorid", -1);    // made again from the format
    add("say \"hi\" #1 100%", "flat", -1);  // awkward bytes are encoded
    log_field_at(f.t, 0)->expanded = true;

    // Derived and visitor-id fields are left out, as they are made again after reading. In names a
    // quote becomes %22, a number sign %23 and a percent sign %25; encoding the percent sign as
    // well keeps a name that already holds such a sequence readable without doubt.
    EXPECT_EQ(write_log_field_info_text(f.t, false),
              "log_field_info\n"
              "  standard\n"
              "  \"page\" \"page\" 2 0 \"/?\" true false true expanded \n"
              "  \"say %22hi%22 %231 100%25\" \"flat\" 2 0 \"/?\" true false true collapsed \n"
              "  field_end");
    // The short form changes the section word and shortens the flags to t and f; names, numbers,
    // dividers and the expanded word stay as they are.
    EXPECT_EQ(write_log_field_info_text(f.t, true),
              "lfi\n"
              "  standard\n"
              "  \"page\" \"page\" 2 0 \"/?\" t f t expanded \n"
              "  \"say %22hi%22 %231 100%25\" \"flat\" 2 0 \"/?\" t f t collapsed \n"
              "  field_end");
}

TEST(LogFieldSection, ReadsBackWhatWasWritten) {
    section_fixture f;
    auto field = std::make_unique<log_field_info>(&f.ctx.globals, &f.ctx.config);
    // The values differ from those of a new field, so a value lost on the way shows up after
    // reading.
    field->set_log_field("odd \"name\" #1 100%", "hierarchical", 4, 2, "./", false, false, true, true);
    append_log_field(f.t, std::move(field));
    auto second = std::make_unique<log_field_info>(&f.ctx.globals, &f.ctx.config);
    second->set_log_field("hostname", "host", 1, 0, ".", true, true, false, false);
    append_log_field(f.t, std::move(second));
    // Copied into a string of its own, since the view would not outlive the temporary and the
    // fields are cleared next.
    const std::string text(write_log_field_info_text(f.t, true).view());

    clear_log_fields(f.t);
    ASSERT_EQ(f.read(text), "");
    ASSERT_EQ(f.log_field_names(), (names{"odd \"name\" #1 100%", "hostname"}));
    // The country field is in the configuration although log_field_names leaves it out as derived;
    // it was added after the section was read.
    EXPECT_GE(find_log_field_index(f.t, "country"), 0);  // derived from the host field
    const log_field_info* read = log_field_at(f.t, 0);
    EXPECT_EQ(read->type_name, "hierarchical");
    EXPECT_EQ(read->index, 4);
    EXPECT_EQ(read->subindex, 2);
    EXPECT_EQ(read->hierarchyDividers, "./");
    EXPECT_FALSE(read->leftToRightHierarchy);
    EXPECT_FALSE(read->leadingDivider);
    EXPECT_TRUE(read->caseSensitive);
    EXPECT_TRUE(read->expanded);
    // Writing again gives the same text, which also shows that the derived country field is not
    // written out.
    EXPECT_EQ(write_log_field_info_text(f.t, true), text);

    // Reading a section again replaces the fields.
    ASSERT_EQ(f.read("log_field_info standard \"page\" page 0 0 \"/?\" t t f collapsed field_end"), "");
    EXPECT_EQ(f.log_field_names(), (names{"page"}));
}

TEST(LogFieldSection, ModesThatOnlyLookLeaveTheFields) {
    for (config_mode mode : {CONFIG_MODE_LOG_FORMAT, CONFIG_MODE_CONFIG_LIST, CONFIG_MODE_DEFAULTS}) {
        section_fixture f;
        ASSERT_EQ(f.read("lfi standard page page 0 0 / t t f collapsed field_end"), "");
        // The section is read to its end without an error, but the field from the first read stays
        // in place.
        ASSERT_EQ(f.read("lfi standard other flat 0 0 / t t f collapsed field_end", mode), "") << mode;
        EXPECT_EQ(f.log_field_names(), (names{"page"})) << mode;
    }
}

TEST(LogFieldSection, ErrorsKeepTheFields) {
    struct Case {
        const char* name;
        const char* text;
        const char* token;
    };
    // A number after the section word selects the older numbered layout, so the second and third
    // case fail there, while the first fails on the layout word itself.
    const Case cases[] = {
        {"unknown layout word", "lfi extended page page 0 0 / t t f collapsed field_end", "{ERROR_INVALID_LFI_LAYOUT}"},
        {"number where a flag belongs", "lfi 1 page page x 0 0 / 7 t x y collapsed z", "{ERROR_UNEXPECTED_CONFIG_TOKEN}"},
        {"field number too large", "lfi 2000000 page page x 0 0 / t t x y collapsed z", "{ERROR_FIELD_NUMBER_TOO_LARGE}"},
    };
    for (const Case& c : cases) {
        section_fixture f;
        // A field is read first, so that a reader that clears the list before it meets the error
        // would be noticed.
        ASSERT_EQ(f.read("lfi standard page page 0 0 / t t f collapsed field_end"), "");
        EXPECT_EQ(f.read(c.text), c.token) << c.name;
        EXPECT_EQ(f.log_field_names(), (names{"page"})) << c.name;
    }
    section_fixture f;
    EXPECT_EQ(f.read("lfi extended"), "{ERROR_INVALID_LFI_LAYOUT}");
    // The parameter is the name of the text's source, which read passes as "(test)".
    EXPECT_EQ(f.param(1), "(test)");
    // A field cut short is not added.
    EXPECT_EQ(f.read("lfi standard page page 0"), "{ERROR_UNEXPECTED_CONFIG_TOKEN}");
    // This fixture had no fields before, so the empty list shows that the half-read one was
    // dropped.
    EXPECT_TRUE(f.log_field_names().empty());
}

TEST(LogFieldSection, OlderNumberedLayout) {
    section_fixture f;
    // number, name, type, (unused), index, subindex, dividers, left to right, leading divider,
    // (unused) x2, expanded word, (unused)
    ASSERT_EQ(f.read("lfi 2 hostname host x 1 1 . f t x x expanded x "
                     "lfi 1 date/time date/time x 3 1 / t t x x collapsed x"),
              "");
    // The conversion ran to its end: the configuration got its default views.
    EXPECT_TRUE(f.ctx.config.views && !f.ctx.config.views->empty());
    // The fields stand in the order of their numbers, not of the text: hostname comes first in the
    // text but has number 2.
    ASSERT_EQ(f.log_field_names(), (names{"date/time", "hostname"}));
    // Numbers count from 1 and places from 0, so field 2 is at place 1.
    const log_field_info* host = log_field_at(f.t, 1);
    EXPECT_EQ(host->subindex, 0);  // 1 means none, except for date/time and operation
    EXPECT_EQ(log_field_at(f.t, 0)->subindex, 1);
    // The columns listed above have none for case sensitivity, yet the field comes out
    // case-sensitive.
    EXPECT_TRUE(host->caseSensitive);
    EXPECT_FALSE(host->leftToRightHierarchy);
    EXPECT_TRUE(host->expanded);
    // Numbers 1 and 2 are both filled, so this check for gaps raises nothing.
    check_numbered_field_gaps(f.t);
    EXPECT_EQ(f.take_error(), "");

    // The same number replaces the field.
    ASSERT_EQ(f.read("lfi 2 agent agent x 0 0 / t t x x collapsed x"), "");
    EXPECT_EQ(f.log_field_names()[1], "agent");

    // A number past a gap leaves an empty place, which the reader reports once the text is read.
    section_fixture g;
    // Number 3 makes the list three places long and leaves the second empty. The error is raised
    // after both fields are stored, so the list keeps them and the gap.
    EXPECT_EQ(g.read("lfi 1 agent agent x 0 0 / t t x x collapsed x lfi 3 size size x 0 0 / t t x x collapsed x"),
              "{ERROR_FIELD_NUMBERS_MISSING}");
    // The parameters give the long section name, even though the text used the short one, and the
    // missing number counted from 1.
    EXPECT_EQ(g.param(1), "log_field_info");
    EXPECT_EQ(g.param(2), "2");
    EXPECT_EQ(g.log_field_names(), (names{"agent", "(none)", "size"}));
}

TEST(LogFieldEditor, CellsOfEachKindOfField) {
    field_fixture f;
    log_field_info field(&f.ctx.globals, &f.ctx.config);
    // The name holds tags and the dividers hold a quote, so each cell below also shows that values
    // are escaped before they go into the page.
    field.set_log_field("<b>odd</b>", "host", 5, 0, "\".", false, true, true, false);

    // The number 3 ends up in the names of the input fields, such as treevar_logfield_name_3,
    // which ties a submitted value to its field.
    std::string html = page_of(f.t, [&] { field.write_editor_html(f.t, "logfield", 3); });
    EXPECT_EQ(html, "</td><td><b>&lt;b&gt;odd&lt;/b&gt;</b>\n");

    // With a source set, the same collapsed cell loses its bold name and is marked as derived.
    field.first_source_field = 0;
    html = page_of(f.t, [&] { field.write_editor_html(f.t, "logfield", 3); });
    EXPECT_EQ(html, "</td><td>&lt;b&gt;odd&lt;/b&gt; (derived)\n");

    // Back to -1 makes the field ordinary again, which the expanded form below needs.
    field.first_source_field = -1;
    field.expanded = true;
    html = page_of(f.t, [&] { field.write_editor_html(f.t, "logfield", 3); });
    EXPECT_FALSE(f.t->error_flag) << error_message_text(f.t);
    EXPECT_TRUE(html.starts_with("</td><td bgcolor=#f0f0f0>\n<table border=0 cellspacing=0 cellpadding=0>\n")) << html;
    EXPECT_TRUE(html.ends_with("</table>\n")) << html;
    EXPECT_TRUE(contains(html, "name=\"treevar_logfield_name_3\" value=\"&lt;b&gt;odd&lt;/b&gt;\"")) << html;
    EXPECT_TRUE(contains(html, "<option selected>host</option>")) << html;
    EXPECT_TRUE(contains(html, "<option>generic non-hierarchical</option>")) << html;
    EXPECT_TRUE(contains(html, "size=3 name=\"treevar_logfield_index_3\" value=\"5\"")) << html;
    EXPECT_TRUE(contains(html, "name=\"treevar_logfield_hierarchyDividers_3\" value=\"&quot;.\"")) << html;
    // A browser sends nothing for a box that is not checked, so the hidden input of the same name
    // sends "false" in its place. It has to come before the box: when the box is checked both are
    // sent, with "true" last.
    EXPECT_TRUE(contains(html, "<input type=hidden name=\"treevar_logfield_leftToRightHierarchy_3\" value=\"false\">"
                               "<input type=checkbox name=\"treevar_logfield_leftToRightHierarchy_3\" value=\"true\">"))
        << html;
    EXPECT_TRUE(contains(html, "name=\"treevar_logfield_caseSensitive_3\" value=\"true\" checked>")) << html;
    EXPECT_FALSE(contains(html, "{")) << html;
}

TEST(FieldLookup, LogFieldsByName) {
    field_fixture f;
    // The name is assigned directly, so the change from path to page made by set_log_field plays
    // no part, and the type stays "flat".
    auto add = [&](const char* name) {
        auto field = std::make_unique<log_field_info>(&f.ctx.globals, &f.ctx.config);
        field->name = name;
        append_log_field(f.t, std::move(field));
    };
    add("date/time");
    add("hostname");
    log_field_at(f.t, 1)->type_name = "host";

    EXPECT_EQ(find_log_field_index(f.t, "hostname"), 1);
    EXPECT_EQ(find_log_field_index(f.t, "Hostname"), -1);  // case matters
    EXPECT_EQ(find_log_field_index(f.t, "referrer"), -1);
    // A miss on an ordinary name adds nothing; the count is still the two fields added above.
    EXPECT_EQ(num_log_fields(f.t), 2);
    // "path" stands for "page" and "agent" for "browser": looking them up creates them once.
    EXPECT_EQ(find_log_field_index(f.t, "path"), 2);
    // The second lookup finds the field that the first one made. If it made another, the count
    // below would be more than 4.
    EXPECT_EQ(find_log_field_index(f.t, "path"), 2);
    EXPECT_EQ(log_field_name(f.t, 2), "page");
    EXPECT_EQ(log_field_at(f.t, 2)->type_name, "flat");
    EXPECT_EQ(find_log_field_index(f.t, "agent"), 3);
    EXPECT_EQ(log_field_name(f.t, 3), "browser");
    EXPECT_EQ(num_log_fields(f.t), 4);

    // Unlike find_log_field_index, this call adds a missing field of any name, at the end of the
    // list: place 4 after the four above.
    EXPECT_EQ(find_or_add_log_field(f.t, "referrer"), 4);
    EXPECT_EQ(log_field_by_name(f.t, "referrer"), log_field_at(f.t, 4));
    EXPECT_EQ(find_log_field_by_type(f.t, "host"), 1);
    EXPECT_EQ(find_log_field_by_type(f.t, "size"), -1);
    EXPECT_FALSE(has_size_type_log_field(f.t));
    // The type name is looked at afresh on each call, so a direct change is enough for the answer
    // to turn.
    log_field_at(f.t, 0)->type_name = "size";
    EXPECT_TRUE(has_size_type_log_field(f.t));
}

TEST(FieldLookup, DatabaseFieldsByName) {
    field_fixture f(field_list{{"date/time", "date/time"}, {"hostname", "host"}});
    EXPECT_EQ(find_database_field_index(f.t, "hostname"), 1);
    EXPECT_EQ(find_database_field_index(f.t, "path"), -1);  // no "page" field: none, and none added
    EXPECT_EQ(num_database_fields(&f.ctx.globals), 2);
    EXPECT_EQ(database_field_name(f.t, 1), "hostname");
    // The log field is found through the database field's name; in this fixture both lists have
    // the same order, so both places are 1.
    EXPECT_EQ(log_field_of_database_field(f.t, 1), log_field_at(f.t, 1));
    // A number outside the list gives an empty name and raises an internal error, which the next
    // line takes.
    EXPECT_EQ(database_field_name(f.t, -1), "");
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");

    f.add_field({"page", "page"});
    // Now that a field named "page" exists, "path" finds it at place 2.
    EXPECT_EQ(find_database_field_index(f.t, "path"), 2);

    // The state is taken out for one lookup and put back afterwards, so the fixture is torn down
    // with its globals as they were.
    database_state* state = f.ctx.globals.database;
    f.ctx.globals.database = nullptr;
    EXPECT_EQ(find_database_field_index(f.t, "hostname"), -1);
    f.ctx.globals.database = state;
}

TEST(DatabaseFieldInfo, LogFieldIsFoundOrMadeOnce) {
    field_fixture f(field_list{{"page", "page"}});
    auto field = std::make_unique<database_field_info>(&f.ctx.globals, &f.ctx.config);
    field->name = "referrer";
    // Ownership moves to the list in the next step; this plain pointer stays usable while the
    // field is in the list.
    database_field_info* referrer = field.get();
    append_database_field(f.t, std::move(field));

    // No log field has this name, so the first call adds one of type "flat" at place 1 and
    // remembers the number. The second call below returns the remembered number and adds nothing.
    EXPECT_EQ(referrer->database_field_log_index(f.t), 1);
    EXPECT_EQ(num_log_fields(f.t), 2);
    EXPECT_EQ(referrer->database_field_log_field(f.t)->type_name, "flat");
    EXPECT_EQ(referrer->database_field_log_index(f.t), 1);
    EXPECT_EQ(num_log_fields(f.t), 2);

    // The copy looks its log field up again.
    referrer->suppressTop = 2;
    referrer->includeBottom = true;
    const auto copy = referrer->duplicate();
    const auto* copied = dynamic_cast<const database_field_info*>(copy.get());
    // -1 means not looked up yet, so the copy does not rely on a number that belongs to the
    // original.
    EXPECT_EQ(copied->log_field_number, -1);
    EXPECT_EQ(copied->suppressTop, 2);
    EXPECT_TRUE(copied->includeBottom);

    // A new name means another log field.
    referrer->set_attribute(f.t, "name", "page", 0);
    // The remembered number was 1; setting the name dropped it, and the new lookup finds the
    // existing page field at place 0.
    EXPECT_EQ(referrer->database_field_log_index(f.t), 0);
    referrer->set_attribute(f.t, "suppressBottom", "3x", 0);
    referrer->set_attribute(f.t, "includeBottom", "yes", 0);
    EXPECT_EQ(referrer->suppressBottom, 3);
    // The flag was true before, so "yes" did not leave it alone but turned it off: as with log
    // fields, the word must be "true".
    EXPECT_FALSE(referrer->includeBottom);

    reset_database_field_log_indexes(f.t);
    // The number was 0 before the reset. A change to the order of the log fields makes remembered
    // numbers wrong, so they have to be dropped together.
    EXPECT_EQ(referrer->log_field_number, -1);
}

TEST(DatabaseFieldInfo, VisitorIdField) {
    field_fixture f(field_list{{"page", "page"}});
    EXPECT_FALSE(has_visitor_id_database_field(f.t));
    f.add_field({"visitor id", "visitorid"});
    EXPECT_TRUE(has_visitor_id_database_field(f.t));
    database_field_info* visitor = database_field_at(f.t, 1);
    EXPECT_FALSE(visitor->may_be_deleted(f.t));
    EXPECT_TRUE(database_field_at(f.t, 0)->may_be_deleted(f.t));

    // The visitor-id field gets additional text between its name and the end of the cell; an
    // ordinary collapsed field, checked last, has nothing there.
    const std::string html = page_of(f.t, [&] { visitor->write_editor_html(f.t, "dbfield", 1); });
    EXPECT_TRUE(html.starts_with("</td><td><b>visitor id</b>\n ")) << html;
    EXPECT_TRUE(html.ends_with("\n</td></tr>\n")) << html;
    EXPECT_FALSE(contains(html, "{")) << html;
    const std::string plain = page_of(f.t, [&] { database_field_at(f.t, 0)->write_editor_html(f.t, "dbfield", 0); });
    EXPECT_EQ(plain, "</td><td><b>page</b>\n</td></tr>\n");
}

TEST(DatabaseFieldInfo, ExpandedEditorOffersTheLogFields) {
    field_fixture f(field_list{{"page", "page"}, {"date", "date"}, {"time", "time"}, {"x<y", "flat"}});
    // These codes are the places of the date and time fields in the list above, 1 and 2. The
    // editor uses them to tell which fields to leave out of the choices.
    f.ctx.globals.field_type_codes[log_field_role::date] = 1;
    f.ctx.globals.field_type_codes[log_field_role::time] = 2;
    database_field_info* field = database_field_at(f.t, 3);
    field->expanded = true;
    field->suppressTop = 2;
    const std::string html = page_of(f.t, [&] { field->write_editor_html(f.t, "dbfield", 3); });
    EXPECT_FALSE(f.t->error_flag) << error_message_text(f.t);
    EXPECT_TRUE(contains(html, "<select name=\"treevar_dbfield_name_3\">")) << html;
    EXPECT_TRUE(contains(html, "<option value=\"page\">&gt; page</option>")) << html;
    // The field's own name is preselected and is escaped both in the value and in the label.
    EXPECT_TRUE(contains(html, "<option value=\"x&lt;y\" selected>&gt; x&lt;y</option>")) << html;
    EXPECT_FALSE(contains(html, "&gt; date<")) << html;  // the separate date and time fields are left out
    EXPECT_FALSE(contains(html, "&gt; time<")) << html;
    EXPECT_TRUE(contains(html, "name=\"treevar_dbfield_suppressTop_3\" value=\"2\"")) << html;
    // The same pairing as in the log field editor: the hidden "false" stands in when the box is
    // not checked.
    EXPECT_TRUE(contains(html, "<input type=hidden name=\"treevar_dbfield_includeBottom_3\" value=\"false\">"
                               "<input type=checkbox name=\"treevar_dbfield_includeBottom_3\" value=\"true\">"))
        << html;
    EXPECT_TRUE(html.ends_with("</table>\n")) << html;
}

TEST(DatabaseFieldInfo, DeletingTheOnlyFieldOfAName) {
    field_fixture f(field_list{{"page", "page"}, {"hostname", "host"}});
    // No view shows any field: deleting is allowed.
    database_field_at(f.t, 0)->before_delete(f.t);
    EXPECT_EQ(f.take_error(), "");
    // A second field of the same name may always go.
    f.add_field({"page", "page"});
    database_field_at(f.t, 0)->before_delete(f.t);
    EXPECT_EQ(f.take_error(), "");
    // A duplicate closes the database, so its item tables are made again for the new fields.
    EXPECT_TRUE(f.ctx.globals.database->items_initialised);
    // Place 2 holds the second page field, added after page and hostname.
    database_field_at(f.t, 2)->after_insert(f.t);
    EXPECT_FALSE(f.ctx.globals.database->items_initialised);
}

TEST(DatabaseFieldSection, WritesAndReadsBack) {
    section_fixture f;
    f.add_field({"page", "page"});
    f.add_field({"visitor id", "visitorid"});
    f.add_field({"odd \"name\" 100%", "flat"});
    database_field_at(f.t, 0)->suppressTop = 1;
    database_field_at(f.t, 0)->suppressBottom = 4;
    database_field_at(f.t, 0)->includeBottom = true;
    database_field_at(f.t, 2)->expanded = true;
    // Kept in a string of its own, because it is compared again after the fields have been
    // cleared.
    const std::string text(write_database_field_info_text(f.t, false).view());
    EXPECT_EQ(text,
              "database_field_info\n"
              "  standard\n"
              "  \"page\" 1 4 true collapsed \n"
              "  \"visitor id\" 0 0 false collapsed \n"
              "  \"odd %22name%22 100%25\" 0 0 false expanded \n"
              "  field_end");
    EXPECT_TRUE(std::string(write_database_field_info_text(f.t, true).view()).starts_with("dfi\n  standard\n  \"page\" 1 4 t "));

    clear_database_fields(f.t);
    ASSERT_EQ(f.read(text), "");
    EXPECT_EQ(f.database_field_names(), (names{"page", "visitor id", "odd \"name\" 100%"}));
    // The encoded name, the numbers and the expanded word all survive the way there and back.
    EXPECT_EQ(write_database_field_info_text(f.t, false), text);
    // The item tables follow the new fields.
    EXPECT_TRUE(f.ctx.globals.database->items_initialised);
    // The table of the third field has been made again and holds one item before any data is
    // added.
    EXPECT_EQ(item_count(f.t, 2), 1);

    // Read again from the setup page that chose visitor counting: a visitor-id field comes first.
    f.ctx.globals.control->request.cgi_variables[sstring("ip")] = sstring("structure");
    f.ctx.globals.control->request.cgi_variables[sstring("cv")] = sstring("t");
    ASSERT_EQ(f.read(text), "");
    // The three fields of the text plus one put in front. The visitor field in the text is kept
    // and does not stop the new one from being added.
    EXPECT_EQ(f.database_field_names().size(), 4u);
    // The new field takes its name from the language module, not from the text.
    EXPECT_EQ(database_field_at(f.t, 0)->name, get_language_variable(f.t, "FIELD_NAME_visitor id"));
}

TEST(DatabaseFieldSection, BadLayoutWordTouchesNothing) {
    section_fixture f;
    ASSERT_EQ(f.read("dfi standard page 0 0 f collapsed field_end"), "");
    EXPECT_EQ(f.read("dfi extended page 0 0 f collapsed field_end"), "{ERROR_INVALID_DFI_LAYOUT}");
    EXPECT_EQ(f.param(1), "(test)");
    EXPECT_EQ(f.database_field_names(), (names{"page"}));
    // The layout word is checked before anything is cleared, so the item tables are still those of
    // the first read.
    EXPECT_TRUE(f.ctx.globals.database->items_initialised);
}

TEST(DatabaseFieldSection, ReadersThatMayNotApplyLeaveTheFields) {
    for (config_mode mode : {CONFIG_MODE_LOG_FORMAT, CONFIG_MODE_CONFIG_LIST}) {
        section_fixture f;
        ASSERT_EQ(f.read("dfi standard page 0 0 f collapsed field_end"), "");
        // The section is read to its end without an error, but its field is not applied.
        ASSERT_EQ(f.read("dfi standard other 0 0 f collapsed field_end", mode), "") << mode;
        EXPECT_EQ(f.database_field_names(), (names{"page"})) << mode;
    }
    // A task using another task's database state reads the section without applying it.
    section_fixture f;
    ASSERT_EQ(f.read("dfi standard page 0 0 f collapsed field_end"), "");
    globals_struct other(&f.ctx.config);
    database_state* own = f.ctx.globals.database;
    database_state* others = other.database;
    // With another owner set, this context counts as a guest in the database state, and its reader
    // must leave the fields to the owner.
    own->owner = &other;
    ASSERT_EQ(f.read("dfi standard other 0 0 f collapsed field_end"), "");
    EXPECT_EQ(f.database_field_names(), (names{"page"}));
    // The owner is put back because other is destroyed before the fixture, and the state would
    // otherwise point at an object that is gone.
    own->owner = &f.ctx.globals;
    EXPECT_EQ(other.database, others);
}

TEST(DatabaseFieldSection, OlderNumberedLayout) {
    section_fixture f;
    ASSERT_EQ(f.read("dfi 2 hostname extended2 1 3 t t dfi 1 page extended2 0 0 f f"), "");
    // The conversion ran to its end: the configuration got its default views.
    EXPECT_TRUE(f.ctx.config.views && !f.ctx.config.views->empty());
    // As with log fields, the number decides the place: page has number 1 and comes first although
    // the text gives it last.
    EXPECT_EQ(f.database_field_names(), (names{"page", "hostname"}));
    // The words after extended2 are 1, 3 and t, which become suppressTop, suppressBottom and
    // includeBottom.
    const database_field_info* host = database_field_at(f.t, 1);
    EXPECT_EQ(host->suppressTop, 1);
    EXPECT_EQ(host->suppressBottom, 3);
    EXPECT_TRUE(host->includeBottom);

    // The older layout demands the word extended2; another word there is refused and named in the
    // error, and field 3 is not added.
    EXPECT_EQ(f.read("dfi 3 agent extended 0 0 f f"), "{ERROR_EXTENDED2_REQUIRED}");
    EXPECT_EQ(f.param(1), "extended");
    EXPECT_EQ(f.database_field_names(), (names{"page", "hostname"}));
}

TEST(DatabaseFieldInfo, CrossReferenceTableNeedsTwoFields) {
    field_fixture f(field_list{{"page", "page"}});
    // With a single field there is nothing to cross-reference, so the call writes nothing and
    // raises no error.
    EXPECT_EQ(page_of(f.t, [&] { xref_groups_table_html(f.t); }), "");
    EXPECT_FALSE(f.t->error_flag);
}

TEST(DatabaseFieldInfo, ClearingNeedsADatabaseState) {
    field_fixture f(field_list{{"page", "page"}});
    clear_database_fields(f.t);
    EXPECT_EQ(num_database_fields(&f.ctx.globals), 0);
    database_state* state = f.ctx.globals.database;
    // Without a database state there is no list to clear, and the call raises an internal error
    // instead of following the null pointer. The state is put back at the end for the fixture's
    // own teardown.
    f.ctx.globals.database = nullptr;
    clear_database_fields(f.t);
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    f.ctx.globals.database = state;
}

}  // namespace

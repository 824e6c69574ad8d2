// The tree editor's buttons and fields on a configuration's lists and on the schedule: which
// object each button changes, what a name or number that fits no object does, when the list is
// written back, and the rows the page writes for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "control/control_state.h"
#include "control/scheduling.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "logproc/log_filter.h"
#include "report_pages/services.h"
#include "report_parts/page_capture.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "sources/log_source_info.h"
#include "webui/services.h"
#include "webui/tree_editor.h"
#include "webui/webui_state.h"

namespace {

// A configuration "site" in a data directory of its own, with log filters F0, F1, F2 (named by
// their left value) and the form fields given.
struct tree_request {
    // Members are destroyed in reverse order, so the scratch directory is declared first and
    // outlives the context whose options and paths refer to it.
    scratch_directory scratch;
    test_context ctx;
    // These initialisers run before the constructor body, so they hold the paths from before the
    // setters below replace them. When a test makes two requests, the second saves the first one's
    // scratch paths, and destruction in reverse order unwinds back to the original ones.
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    // Passing 0 leaves the filter list empty, which the tests of a first object and of other lists
    // start from.
    explicit tree_request(int filters = 3) {
        // Both paths are redirected before the options are loaded, so loading already works
        // against the scratch directory.
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        set_default_config_path(sstring((scratch / "DefaultConfig").c_str()));
        // The && keeps the default configuration from loading when defining the options failed.
        // EXPECT is used because a fatal ASSERT cannot return from a constructor, so a failure
        // here is recorded and construction goes on.
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        std::filesystem::create_directories(std::filesystem::path(scratch.path) / "Configs");
        // The editor's button pictures are made on first use: here, not in the test's directory.
        set_report_image_directory(ctx.t, sstring((scratch.path + "/").c_str()), sstring("/picts/"));
        // The name decides the file a save writes: "site" becomes Configs/site, which is what
        // saved() looks for.
        set_string_option(ctx.t, "config_name", 0, "site");
        EXPECT_FALSE(ctx.t->error_flag);
        for (int i = 0; i < filters; ++i) {
            std::unique_ptr<log_filter> filter = log_filter_construct();
            // The left value doubles as the filter's name. It is the attribute that the form field
            // leftExpressionValue sets, so a field edit shows up directly in filters().
            filter->attributes[attr_left_value] = sstring(("F" + std::to_string(i)).c_str());
            // The list takes ownership of the filter. The false selects the same list that
            // filters() reads back with log_filter_list(..., false).
            append_log_filter(ctx.t, std::move(filter), false);
        }
    }
    // The paths belong to the process and not to the context, so without this a later test would
    // run with paths into this request's scratch directory.
    ~tree_request() {
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    // A button is recognised by its field name, so the value defaults to a filler. Giving the same
    // name twice overwrites the first value.
    void field(const std::string& name, const std::string& value = "1") {
        ctx.globals.control->request.cgi_variables[sstring(name.c_str())] = sstring(value.c_str());
    }
    // The filters by name; an expanded one is marked "+".
    std::string filters() {
        std::string names;
        for (const auto& filter : log_filter_list(ctx.t, false))
            names += std::string(names.empty() ? "" : " ") + filter->attributes[attr_left_value].text() +
                     (filter->expanded ? "+" : "");
        return names;
    }
    // Nothing in the constructor writes this file, so its presence means that handling the form
    // saved the configuration.
    bool saved() { return std::filesystem::exists(scratch / "Configs/site"); }
    // Returns the pending error text and clears it, so a call reports just what was raised since
    // the last one and the next handler starts without an error. An empty string means nothing was
    // raised.
    std::string raised() {
        if (!ctx.t->error_flag) return "";
        std::string text = ctx.t->error_stream.str();
        clear_error(ctx.t);
        return text;
    }
};

TEST(TreeEditorForm, EachButtonChangesTheObjectItNamesAndSavesOnlyAChange) {
    struct Case {
        // A browser sends an image button as two fields, its name with ".x" and with ".y", and a
        // plain submit button as the bare name. The cases list the field names exactly as they
        // arrive in the request.
        const char* what;
        std::vector<std::string> fields;
        const char* want;
        // The index tree_target_index reports afterwards, or -1 for none. It is a position and not
        // proof that an object stands there: "duplicate (7)" on three filters changes nothing and
        // still leaves 7.
        int target;
        bool saved;
    };
    // Indexes count from zero. With F0 F1 F2, "duplicate (2)" gives four entries: the one at 2
    // stays closed, the one at 3 is marked "+", and the target is 2. "lower (0)" swaps positions 0
    // and 1, giving F1 F0 F2. The target remains 0, so it now points at F1 and does not follow the
    // filter that moved.
    const Case cases[] = {
        {"duplicate puts the copy before the object, which opens",
         {"duplicate this log filter (2).x", "duplicate this log filter (2).y"}, "F0 F1 F2 F2+", 2, true},
        {"delete removes only that one and sets no target", {"delete this log filter (1).x"}, "F0 F2", -1, true},
        {"lower swaps with the next", {"lower this log filter (0).x"}, "F1 F0 F2", 0, true},
        {"lower of the last changes nothing", {"lower this log filter (2).x"}, "F0 F1 F2", 2, false},
        {"a number past the end does nothing", {"delete this log filter (3).x"}, "F0 F1 F2", -1, false},
        {"a duplicate past the end does nothing", {"duplicate this log filter (7).x"}, "F0 F1 F2", 7, false},
        {"a negative number does nothing", {"lower this log filter (-1).x"}, "F0 F1 F2", -1, false},
        {"blanks sent as '+' and %XX are the same button", {"delete+this+log+filter+%281%29.x"}, "F0 F2", -1, true},
        {"the .y half of an image button alone is no click", {"delete this log filter (1).y"}, "F0 F1 F2", -1, false},
        {"a plain submit button duplicates", {"duplicate this log filter (1)"}, "F0 F1 F1+ F2", 1, true},
        {"expand every opens all", {"expand every log filter.x"}, "F0+ F1+ F2+", -1, true},
        {"expand opens one", {"expand this log filter (1).x"}, "F0 F1+ F2", 1, true},
        {"another list's button is not this list's", {"delete this log parsing filter (1).x"}, "F0 F1 F2", -1, false},
    };
    for (const Case& c : cases) {
        // A new request per case is needed because a case changes the filter list and may leave a
        // saved file behind, which would falsify the next case's expectations.
        tree_request request;
        for (const std::string& name : c.fields) request.field(name);
        // The type word "logfilter" selects the list, while button names use the spaced label "log
        // filter". A button whose label belongs to another list is passed over without an error.
        handle_tree_editor_form(request.ctx.t, "logfilter");
        EXPECT_EQ(request.raised(), "") << c.what;
        EXPECT_EQ(request.filters(), c.want) << c.what;
        EXPECT_EQ(tree_target_index(request.ctx.t), c.target) << c.what;
        EXPECT_EQ(request.saved(), c.saved) << c.what;
        // The content is read only where a save is expected, since the other cases have no file.
        // Finding the group name shows that the filters themselves went into it.
        if (c.saved) {
            const std::string text = file_bytes(request.scratch / "Configs/site");
            EXPECT_NE(text.find("log_filters"), std::string::npos) << c.what;
        }
    }
}

// The subview buttons of a view go through the same form: each changes the subview it names, in
// the view it names, and the configuration is saved with the change.
TEST(TreeEditorForm, SubviewButtonsChangeTheSubviewTheyName) {
    struct Case {
        const char* what;
        // The pair in parentheses is the view's index and then the subview's, both from zero:
        // (1,2) is subview C of the view "second".
        const char* button;
        const char* want;  // the subviews of view 1 by name
        // The view "first" starts with a single subview, so 1 means it was left alone. The case
        // that deletes (0,0) is the one that expects 0.
        size_t first_view_subviews = 1;
    };
    const Case cases[] = {
        {"duplicate copies the subview it names, before it", "duplicate this subview (1,2).x", "A B C C"},
        {"duplicate of the first", "duplicate this subview (1,0).x", "A A B C"},
        {"delete removes that one", "delete this subview (1,1).x", "A C"},
        {"lower swaps with the next", "lower this subview (1,0).x", "B A C"},
        {"another view's subview is that view's", "delete this subview (0,0).x", "A B C", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree_request request(0);
        // The loaded defaults may bring views of their own. Clearing them makes index 0 "first"
        // and index 1 "second", which the button names depend on.
        auto& views = configuration_views(&request.ctx.config);
        views.clear();
        for (const char* view_name : {"first", "second"}) {
            views.push_back(std::make_unique<view>(request.ctx.t));
            views.back()->name = view_name;
        }
        // Z stands in the other view so that a button applied to the wrong view shows up in the
        // size check at the end of the loop.
        views[0]->subviews.push_back(std::make_unique<subview>(request.ctx.t, "overview"));
        views[0]->subviews.back()->name = "Z";
        // Each subview has a different type, which lets the type check below tell which one a copy
        // was made from.
        const std::pair<const char*, const char*> subviews[] = {{"A", "overview"}, {"B", "date_graph"}, {"C", "calendar"}};
        for (const auto& [name, type] : subviews) {
            views[1]->subviews.push_back(std::make_unique<subview>(request.ctx.t, type));
            views[1]->subviews.back()->name = name;
        }
        request.field(c.button);
        handle_tree_editor_form(request.ctx.t, "view");
        ASSERT_EQ(request.raised(), "");
        std::string names, types;
        for (const auto& s : views[1]->subviews) {
            names += std::string(names.empty() ? "" : " ") + s->name.text();
            types += std::string(types.empty() ? "" : " ") + s->type.text();
        }
        EXPECT_EQ(names, c.want);
        // The name alone would not show that the rest was copied. Duplicating (1,2) must therefore
        // also repeat C's type, turning three types into four with "calendar" twice at the end.
        if (std::string_view(c.button).starts_with("duplicate this subview (1,2)")) {
            EXPECT_EQ(types, "overview date_graph calendar calendar") << "the copy is of the subview named";
        }
        EXPECT_EQ(views[0]->subviews.size(), c.first_view_subviews);
        {
            const std::string text = file_bytes(request.scratch / "Configs/site");
            EXPECT_NE(text.find("view_info"), std::string::npos);
        }
    }
}

TEST(TreeEditorForm, TheSavedFileLeavesOutThePageTheEditorWasOn) {
    tree_request request;
    set_string_option(request.ctx.t, "interview", 0, "editoptions");
    set_string_option(request.ctx.t, "interview_page", 0, "editoptions");
    // The button has to make a real change, because a press that changes nothing writes no file
    // and there would be nothing to read back below. Lowering filter 0 of three swaps it with
    // filter 1.
    request.field("lower this log filter (0).x");
    handle_tree_editor_form(request.ctx.t, "logfilter");
    EXPECT_EQ(request.raised(), "");
    const std::string text = file_bytes(request.scratch / "Configs/site");
    EXPECT_EQ(text.find("editoptions"), std::string::npos) << "a command-line run of the file would show the page";
    // The omission applies to the written file alone: saving must not leave the option cleared in
    // memory, or the response would lose its page.
    EXPECT_EQ(request.ctx.t->config->interview, "editoptions") << "the page after the form is still the editor's";
}

TEST(TreeEditorForm, FieldsSetAttributesOfTheObjectTheyNameWithoutSaving) {
    tree_request request;
    // Field names have the form treevar, type word, attribute and index, joined by '_'. The list
    // holds indexes 0 to 2, so of the three fields here only the first matches an object. The
    // index 3 and the other list's field are skipped without raising anything.
    request.field("treevar_logfilter_leftExpressionValue_1", "changed");
    request.field("treevar_logfilter_leftExpressionValue_3", "past the end");
    request.field("treevar_logparsingfilter_leftExpressionValue_0", "another list");
    handle_tree_editor_form(request.ctx.t, "logfilter");
    EXPECT_EQ(request.raised(), "");
    EXPECT_EQ(request.filters(), "F0 changed F2");
    EXPECT_FALSE(tree_button_pressed(request.ctx.t));
    EXPECT_FALSE(request.saved()) << "attribute values alone are the caller's to save";

    // A field name without the attribute's closing '_' is a broken form: no button is applied.
    tree_request broken;
    // This button would remove F0 if it stood alone, so the unchanged list below shows that the
    // malformed field stops the whole form and not just itself.
    broken.field("delete this log filter (0).x");
    broken.field("treevar_logfilter_leftExpressionValue", "x");
    handle_tree_editor_form(broken.ctx.t, "logfilter");
    EXPECT_EQ(broken.raised(), "{ERROR_INTERNAL_MISC}");
    EXPECT_EQ(broken.filters(), "F0 F1 F2");
    EXPECT_FALSE(broken.saved());
}

TEST(TreeEditorForm, TheCreateButtonOfAnEmptyListMakesTheFirstObjectInMemory) {
    tree_request request(0);
    // An empty list has no object 0 to copy, so this index makes a new default object instead. In
    // a list that has objects, an index past the end does nothing.
    request.field("duplicate this log filter (0).x");
    handle_tree_editor_form(request.ctx.t, "logfilter");
    EXPECT_EQ(request.raised(), "");
    ASSERT_EQ(log_filter_list(request.ctx.t, false).size(), 1u);
    EXPECT_EQ(tree_target_index(request.ctx.t), 0);
    // The press is reported although nothing was saved, so a caller cannot take
    // tree_button_pressed as a sign that the file is up to date.
    EXPECT_TRUE(tree_button_pressed(request.ctx.t));
    EXPECT_FALSE(request.saved());

    // Constructing this second request points the process paths at its own scratch directory, so
    // the first request must be finished with by now.
    tree_request sources(0);
    // Sources brought in by the default configuration would make this an ordinary duplicate, so
    // the list is emptied first.
    sources.ctx.t->config->log_sources.clear();
    sources.field("duplicate this log source (0).x");
    handle_tree_editor_form(sources.ctx.t, "logsource");
    EXPECT_EQ(sources.raised(), "");
    ASSERT_EQ(sources.ctx.t->config->log_sources.size(), 1u);
    EXPECT_EQ(sources.ctx.t->config->log_sources[0]->type, "local");
}

TEST(TreeEditorForm, OnlyTheAdministratorEditsListsThatRunCommands) {
    tree_request request;
    request.ctx.globals.cgi_mode = true;
    // The user is logged in but is not the administrator, so the refusal below comes from the role
    // and not from a missing login.
    request.ctx.t->webui->authenticated = true;
    request.ctx.t->webui->administrator = false;
    // A copy taken before the form is handled, to compare with afterwards: the refusal must come
    // before the attribute is written, not after.
    const sstring before = log_filter_list(request.ctx.t, false)[0]->attributes[attr_then_param1];
    request.field("treevar_logfilter_thenStatementParam1_0", "/bin/sh -c id");
    handle_tree_editor_form(request.ctx.t, "logfilter");
    EXPECT_EQ(request.raised(), "{ERROR_FORM_NOT_ACCEPTED}");
    EXPECT_EQ(log_filter_list(request.ctx.t, false)[0]->attributes[attr_then_param1], before);

    // The same refusal for a button instead of an attribute field: both ways of changing the list
    // have to be closed.
    tree_request buttons;
    buttons.ctx.globals.cgi_mode = true;
    buttons.ctx.t->webui->authenticated = true;
    buttons.field("delete this log filter (0).x");
    handle_tree_editor_form(buttons.ctx.t, "logfilter");
    EXPECT_EQ(buttons.raised(), "{ERROR_FORM_NOT_ACCEPTED}");
    EXPECT_EQ(buttons.filters(), "F0 F1 F2");
}

TEST(TreeEditorForm, AnUnknownTypeIsAnInternalErrorEverywhere) {
    tree_request request;
    // Declared after the request, so the capture ends while the context it writes through still
    // exists.
    page_capture page(request.ctx.t);
    // Type words are matched exactly: a different case, a part of a word and an empty string are
    // all unknown. Creating returns null as well as raising, so a caller must test the pointer
    // before using it.
    EXPECT_EQ(create_tree_object(request.ctx.t, "LogFilter"), nullptr);
    EXPECT_EQ(request.raised(), "{ERROR_INTERNAL_MISC}");
    generate_tree_editor(request.ctx.t, "filter");
    EXPECT_EQ(request.raised(), "{ERROR_INTERNAL_MISC}");
    // The error is raised before any output, so the caller does not get half a page.
    EXPECT_EQ(page.take(), "");
    request.field("delete this log filter (0).x");
    handle_tree_editor_form(request.ctx.t, "");
    EXPECT_EQ(request.raised(), "{ERROR_INTERNAL_MISC}");
    EXPECT_EQ(request.filters(), "F0 F1 F2");
}

TEST(TreeEditorForm, EveryKindIsMadeWithItsDefaults) {
    tree_request request;
    for (const char* type : {"logfield", "dbfield", "logfilter", "logparsingfilter", "scheduledaction", "view",
                             "logsource"}) {
        // The new object belongs to the caller and is in no list yet; here it is simply destroyed
        // at the end of the pass.
        std::unique_ptr<tree_object> object = create_tree_object(request.ctx.t, type);
        EXPECT_EQ(request.raised(), "") << type;
        ASSERT_NE(object, nullptr) << type;
        EXPECT_FALSE(object->expanded) << type;
    }
    auto filter = create_tree_object(request.ctx.t, "logparsingfilter");
    // Both kinds of log filter share the class log_filter, which makes the cast valid. This flag
    // is what tells them apart, so creation has to set it for the parsing kind.
    EXPECT_TRUE(static_cast<log_filter*>(filter.get())->in_parsing_list);
}

TEST(TreeEditorForm, AScheduleChangeIsWrittenToTheScheduleFile) {
    tree_request request;
    // The schedule is not part of the configuration, so it is emptied separately to reach the case
    // of a first object.
    scheduled_actions(request.ctx.t).clear();
    request.field("duplicate this scheduled action (0).x");
    handle_tree_editor_form(request.ctx.t, "scheduledaction");
    EXPECT_EQ(request.raised(), "");
    ASSERT_EQ(scheduled_actions(request.ctx.t).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(request.scratch / "schedule")) << "making the first one saves nothing";

    tree_request again;
    // The list already holds an action, so the button below changes an existing object and the
    // schedule is written, unlike the first half of the test.
    scheduled_actions(again.ctx.t) = {std::make_shared<scheduled_action>()};
    again.field("expand this scheduled action (0).x");
    // Field values are applied before the button's save, so one form carries both into the file.
    // The text "03" is stored as a number and comes out as 3, the minute as 30, and the button's
    // effect as "expanded".
    again.field("treevar_scheduledaction_hour_0", "03");
    again.field("treevar_scheduledaction_minute_0", "30");
    handle_tree_editor_form(again.ctx.t, "scheduledaction");
    EXPECT_EQ(again.raised(), "");
    EXPECT_EQ(file_bytes(again.scratch / "schedule"),
              "scheduled \"*\" \"update_database\" * * * 3 30 \"expanded\" \"\" \n");
    EXPECT_FALSE(again.saved()) << "the configuration is not written for the schedule";
    // Empties the schedule again so that this action is not left in it after the test.
    scheduled_actions(again.ctx.t).clear();
}

// ---- The page ----

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The text of object row n (from its delete button to the next object's).
std::string object_row(const std::string& page, const std::string& label, int n) {
    // The parentheses and the closing quote keep row 1 from matching row 10. What a row writes
    // ahead of its delete button falls into the slice of the row before it.
    const size_t start = page.find("name=\"delete this " + label + " (" + std::to_string(n) + ")\"");
    if (start == std::string::npos) return "";
    const size_t end = page.find("name=\"delete this " + label + " (" + std::to_string(n + 1) + ")\"");
    // Without a following row the slice runs to the end of the page, so the last row's text also
    // includes whatever comes after the list.
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(TreeEditorPage, TheTargetAnchorAndTheButtonsOfEachRow) {
    tree_request request;
    // Set directly, as a button press would leave it, so that the page is tested apart from the
    // form handling.
    request.ctx.t->webui->tree_target_index = 2;
    page_capture page(request.ctx.t);
    generate_tree_editor(request.ctx.t, "logfilter");
    ASSERT_EQ(request.raised(), "");
    const std::string html = page.take();
    // Exactly one anchor may appear, and the next check places it in row 2, the row of the target
    // index.
    EXPECT_EQ(count_of(html, "<a name=\"target\">"), 1u);
    EXPECT_NE(object_row(html, "log filter", 2).find("<a name=\"target\">"), std::string::npos);
    EXPECT_NE(object_row(html, "log filter", 1).find("lower this log filter (1)"), std::string::npos);
    // With three filters, index 2 has no next object to swap with. The form handling ignores such
    // a press anyway, as the first test shows.
    EXPECT_EQ(html.find("lower this log filter (2)"), std::string::npos) << "the last row has no lower button";
    EXPECT_NE(html.find("name=\"duplicate this log filter (2)\" border=\"0\" width=\"14\" height=\"12\" src=\""),
              std::string::npos)
        << "the create row duplicates the last object";
    EXPECT_NE(html.find("expand every log filter"), std::string::npos);
    EXPECT_NE(html.find("accept this log entry as a page view (final filter)"), std::string::npos);
    EXPECT_EQ(html.find('{'), std::string::npos) << "every token is expanded";
}

TEST(TreeEditorPage, LogSourcesEmptyOneAndMany) {
    tree_request request;
    // A reference to the configuration's own list, so the source created through the form further
    // down is visible through it.
    auto& sources = request.ctx.t->config->log_sources;
    sources.clear();
    page_capture page(request.ctx.t);
    generate_tree_editor(request.ctx.t, "logsource");
    ASSERT_EQ(request.raised(), "");
    std::string html = page.take();
    EXPECT_NE(html.find("to create a log source."), std::string::npos) << html;
    // This is the name the form takes for creating the first object, so the page and the handler
    // have to agree on index 0 for an empty list.
    EXPECT_NE(html.find("name=\"duplicate this log source (0)\""), std::string::npos);
    EXPECT_EQ(html.find("expand every"), std::string::npos);

    // One source: its editor alone, without buttons or frame; its password is never shown.
    request.field("duplicate this log source (0).x");
    handle_tree_editor_form(request.ctx.t, "logsource");
    ASSERT_EQ(request.raised(), "");
    ASSERT_EQ(sources.size(), 1u);
    sources[0]->type = "ftp";
    // A recognisable value that would not occur in the page by chance, so that searching for it is
    // conclusive.
    sources[0]->password = "s3cret-word";
    generate_tree_editor(request.ctx.t, "logsource");
    ASSERT_EQ(request.raised(), "");
    html = page.take();
    EXPECT_EQ(html.find("delete this"), std::string::npos);
    EXPECT_EQ(html.find("tree total table"), std::string::npos);
    // The password field itself must be present; otherwise the missing value checked next could
    // just mean that no editor was written.
    EXPECT_NE(html.find("treevar_logsource_password_0"), std::string::npos);
    EXPECT_EQ(html.find("s3cret-word"), std::string::npos);
}

}  // namespace

namespace {

// The form dispatch knows the editor's fields by the one vocabulary: each button verb in either
// spelling a browser sends, never a mixture, and the attribute fields.
TEST(TreeEditorVocabulary, ButtonsInEitherSpellingAndFieldsAreTheEditors) {
    struct Case {
        const char* name;
        // In these cases a name accepted as a button is also accepted as an editor field, while an
        // attribute field such as treevar_logfilter_value_1 is a field but no button.
        bool button, field;
    };
    // Recognising a name is looser than acting on it: the ".y" half counts as a button here,
    // though the form handler does not take it alone as a click. A verb needs its separator and
    // following word, so "delete", "delete thislog" and "expandfieldlimit3" are refused. One name
    // may use blanks or '+' but not both.
    const Case cases[] = {
        {"delete this log filter (3).x", true, true},
        {"delete+this+log+filter+(3).x", true, true},
        {"collapse every view.x", true, true},
        {"collapse+every+view.x", true, true},
        {"lower this view (2, 1).y", true, true},
        {"delete this+log filter (3).x", false, false},
        {"delete thislog", false, false},
        {"delete", false, false},
        {"treevar_logfilter_value_1", false, true},
        {"treevar", false, false},
        {"expandfieldlimit3", false, false},
        {"cgionly_configpage", false, false},
    };
    for (const Case& c : cases) {
        // Both functions look at the name alone, so no request or configuration is set up for this
        // test.
        EXPECT_EQ(is_tree_button(c.name), c.button) << c.name;
        EXPECT_EQ(is_tree_editor_field(c.name), c.field) << c.name;
    }
}

}  // namespace

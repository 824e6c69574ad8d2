// The scheduler: schedule lines and their round trip through the reader, the due check, the
// once-a-minute tick, the child's argument vector, and the editor's form fields.
#include "control/control_state.h"
#include "control/scheduling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../core/scratch_directory.h"
#include "run_program.h"
#include "../core/test_context.h"
#include "config/config_types.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/utilities.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch directory as the program's data directory, so the files named
// schedule and TaskLog that the tests read and write are the ones the scheduler code uses. The
// directory setting and activity_time outlive a single test, which is why the destructor puts both
// back.
struct Scheduler : ::testing::Test {
    scratch_directory scratch;
    test_context ctx;
    // Member initialisers run before the constructor body, so this holds the earlier directory,
    // not the scratch one set below.
    sstring saved = get_vorivirezirevav_dir();
    Scheduler() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        EXPECT_TRUE(define_all_options(ctx.t)) << error_message_text(ctx.t).text();
        EXPECT_EQ(master_context.load(), ctx.t);
    }
    ~Scheduler() override {
        set_vorivirezirevav_dir(saved);
        // The tick test moves this global clock minutes ahead. Setting it to the present keeps
        // later tests from starting in the future.
        activity_time = current_time_seconds();
    }

    // The schedule file with a modification time no earlier test used, so a reload sees it.
    void put_schedule(const std::string& text) {
        // Static, so the count runs on across all tests of the process: the first call stamps
        // 1000001, the next 1000002. A stamp that started again in each test could match the one
        // the last load saw, and the reload would be skipped.
        static int64_t stamp = 1000000;
        const std::string path = scratch / "schedule";
        put_file(path, text);
        // Braced initialisers are evaluated left to right, so the increment is done before the
        // second read and access and modification time get the same second.
        const timeval times[2] = {{static_cast<time_t>(++stamp), 0}, {static_cast<time_t>(stamp), 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    }
    int task_log_runs() {
        const std::string log = file_bytes(scratch / "TaskLog");
        int count = 0;
        // Each search restarts one character past the last match, so a match is counted once and
        // the loop ends when no further one is found.
        for (size_t at = log.find("RUN_SCHEDULED_TASK"); at != std::string::npos;
             at = log.find("RUN_SCHEDULED_TASK", at + 1))
            ++count;
        return count;
    }
};

// The first action sets only hour and minute, so the rest of its line shows the defaults:
// configuration *, action update_database, any month, weekday and day, collapsed, no options. The
// five time fields are written in the order month, weekday, day of month, hour, minute.
TEST_F(Scheduler, ScheduleLines) {
    scheduled_action daily;
    daily.hour = 3;
    daily.minute = 30;
    EXPECT_EQ(schedule_file_line(ctx.t, daily), "scheduled \"*\" \"update_database\" * * * 3 30 \"collapsed\" \"\" \n");

    scheduled_action weekly;
    weekly.month = 12;
    weekly.weekday = 1;
    weekly.day_of_month = 31;
    // -1 means any value and is written as *, which is why the expected line has "31 * 5" for day,
    // hour and minute.
    weekly.hour = -1;
    weekly.minute = 5;
    weekly.configuration = "pattern:web*";
    weekly.action = "expire_database";
    // A double quote inside the options is written as %22, since a bare one would end the quoted
    // word early when the line is read back.
    weekly.extra_options = "-dp \"a b\"";
    weekly.expanded = true;
    EXPECT_EQ(schedule_file_line(ctx.t, weekly),
              "scheduled \"pattern:web*\" \"expire_database\" 12 1 31 * 5 \"expanded\" \"-dp %22a b%22\" \n");
}

// The parser advances the position it is given and leaves it on the last token of the entry, not
// one past it. The caller steps over that token before parsing the next entry.
TEST(ConfigTables, ScheduleEntries) {
    test_context ctx;
    config_token_list tokens;
    ASSERT_TRUE(tokenize_config_text(ctx.t,
                                     "scheduled \"site\" update_database * 2 * 4 30 \"expanded\" "
                                     "scheduled \"*\" expire_database 1 * 15 * 0 collapsed \"-v 0\"",
                                     "schedule", CONFIG_MODE_SCHEDULE, tokens));
    config_token_position p = tokens_begin(tokens);
    schedule_entry first, second;
    ASSERT_TRUE(parse_schedule_entry(ctx.t, p, tokens_end(tokens), first));
    EXPECT_EQ(first.configuration, "site");
    // The time fields of the first entry are * 2 * 4 30, so month is any, weekday 2, day any, hour
    // 4 and minute 30.
    EXPECT_EQ(first.month, -1);
    EXPECT_EQ(first.weekday, 2);
    EXPECT_EQ(first.minute, 30);
    EXPECT_TRUE(first.expanded);
    EXPECT_EQ(first.extra_options, "");  // the next entry's "scheduled" is left to start it
    ASSERT_EQ(*p, "expanded");
    // Moves from "expanded" to the second entry's "scheduled", where the next parse has to begin.
    ++p;
    ASSERT_TRUE(parse_schedule_entry(ctx.t, p, tokens_end(tokens), second));
    EXPECT_EQ(second.day_of_month, 15);
    EXPECT_FALSE(second.expanded);
    EXPECT_EQ(second.extra_options, "-v 0");
    // The second entry has its options, so the position rests on "-v 0", the last token of the
    // list.
    EXPECT_EQ(p + 1, tokens_end(tokens));

    // Only three of the five time fields are given. The parse must report this rather than run
    // past the end of the tokens.
    ASSERT_TRUE(tokenize_config_text(ctx.t, "scheduled site update_database * * *", "schedule",
                                     CONFIG_MODE_SCHEDULE, tokens));
    // The list was filled anew, so a position into its old contents can't be used any more.
    p = tokens_begin(tokens);
    EXPECT_FALSE(parse_schedule_entry(ctx.t, p, tokens_end(tokens), first));
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("schedule ends early"), std::string::npos);
}

TEST_F(Scheduler, WrittenScheduleReadsBackThroughTheReader) {
    scheduled_action_list_type& actions = scheduled_actions(ctx.t);
    actions.clear();
    auto first = std::make_shared<scheduled_action>();
    first->hour = 3;
    first->minute = 30;
    auto second = std::make_shared<scheduled_action>();
    second->month = 2;
    second->weekday = 7;
    second->day_of_month = -1;
    second->hour = -1;
    second->minute = -1;
    // The quotes, # and, in the options, the single quotes and % are characters the file syntax
    // could take as its own. % matters because it starts escapes such as %22, so a bare one must
    // survive the round trip too.
    second->configuration = "shop \"main\" #1";
    second->action = "generate_html_files";
    second->extra_options = "-dp 'x y' 100%";
    second->expanded = true;
    // The list holds shared pointers. The local ones keep both actions alive for the comparison
    // after the reload has replaced the list.
    actions = {first, second};
    write_schedule_file(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    put_schedule(file_bytes(scratch / "schedule"));  // a new time, so the list is read again

    reload_schedule_if_changed(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const scheduled_action_list_type& read = scheduled_actions(ctx.t);
    ASSERT_EQ(read.size(), 2u);
    // Compares pointers, not contents. If the reload had kept the old objects, the field checks
    // below would compare each action with itself and prove nothing.
    EXPECT_NE(read[0], first) << "a replaced list is read afresh";
    for (size_t i = 0; i < 2; ++i) {
        const scheduled_action& want = i == 0 ? *first : *second;
        const scheduled_action& got = *read[i];
        EXPECT_EQ(got.month, want.month) << i;
        EXPECT_EQ(got.weekday, want.weekday) << i;
        EXPECT_EQ(got.day_of_month, want.day_of_month) << i;
        EXPECT_EQ(got.hour, want.hour) << i;
        EXPECT_EQ(got.minute, want.minute) << i;
        EXPECT_EQ(got.configuration, want.configuration) << i;
        EXPECT_EQ(got.action, want.action) << i;
        EXPECT_EQ(got.extra_options, want.extra_options) << i;
        EXPECT_EQ(got.expanded, want.expanded) << i;
    }
}

TEST_F(Scheduler, MissingScheduleIsAnEmptyListAndAShortLineIsAnError) {
    // Three time fields instead of five, so the load fails.
    put_schedule("scheduled \"*\" update_database * * *\n");
    reload_schedule_if_changed(ctx.t);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_EXPECTED_SCHEDULE_FILE_END}") << "the line is too short";
    // The flag stays set until cleared, and would otherwise be taken for an error of the next
    // reload.
    clear_error(ctx.t);

    fs::remove(scratch / "schedule");
    reload_schedule_if_changed(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    EXPECT_TRUE(scheduled_actions(ctx.t).empty());
}

TEST_F(Scheduler, ASecondSaveWithinTheSameSecondIsReadAgain) {
    const std::string path = scratch / "schedule";
    const auto save = [&](const std::string& text, long nanoseconds) {
        put_file(path, text);
        // Both saves carry the second 5000000 and differ only in nanoseconds, 100 against 200, so
        // a change check on whole seconds would miss the second one. The file system has to store
        // times this finely for the two to differ.
        const timespec times[2] = {{5000000, nanoseconds}, {5000000, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    save("scheduled \"*\" \"update_database\" * * * 0 0 \"collapsed\" \"\" \n", 100);
    reload_schedule_if_changed(ctx.t);
    ASSERT_EQ(scheduled_actions(ctx.t).size(), 1u);
    save("scheduled \"a\" \"update_database\" * * * 0 0 \"collapsed\" \"\" \n"
         "scheduled \"b\" \"update_database\" * * * 0 0 \"collapsed\" \"\" \n",
         200);
    reload_schedule_if_changed(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    EXPECT_EQ(scheduled_actions(ctx.t).size(), 2u);
}

TEST_F(Scheduler, DueWhenEveryFieldIsAnyOrEqual) {
    // Sunday 31 December 2028, 03:30.
    std::tm sunday31{};
    // std::tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so 128, 11 and
    // 0 are 2028, December and Sunday. A schedule counts months and weekdays from 1: December is
    // 12 and Sunday is 1.
    sunday31.tm_year = 128, sunday31.tm_mon = 11, sunday31.tm_mday = 31, sunday31.tm_wday = 0;
    sunday31.tm_hour = 3, sunday31.tm_min = 30;
    // Month and year stay December 2028, whose 1st is not really a Monday. That does no harm as
    // long as the due check takes the fields as given and doesn't normalise the date.
    std::tm monday1 = sunday31;  // the same time on a Monday the 1st
    monday1.tm_mday = 1, monday1.tm_wday = 1;
    struct Case {
        const char* what;
        int32_t month, weekday, day, hour, minute;
        bool on_sunday31, on_monday1;
    };
    // An action is due only when all five fields agree. "Sundays only" has weekday 1, which
    // matches tm_wday 0 but not the Monday's 1, so a missing offset of one would swap its two
    // results.
    const Case cases[] = {
        {"every day at 03:30", -1, -1, -1, 3, 30, true, true},
        {"Sundays only", -1, 1, -1, 3, 30, true, false},
        {"the 31st only", -1, -1, 31, 3, 30, true, false},
        {"December", 12, -1, -1, 3, 30, true, true},
        {"January", 1, -1, -1, 3, 30, false, false},
        {"another minute", -1, -1, -1, 3, 31, false, false},
        {"every minute of hour 3", -1, -1, -1, 3, -1, true, true},
        {"another hour", -1, -1, -1, 4, 30, false, false},
    };
    for (const Case& c : cases) {
        scheduled_action action;
        action.month = c.month, action.weekday = c.weekday, action.day_of_month = c.day;
        action.hour = c.hour, action.minute = c.minute;
        EXPECT_EQ(scheduled_action_due(action, sunday31), c.on_sunday31) << c.what;
        EXPECT_EQ(scheduled_action_due(action, monday1), c.on_monday1) << c.what;
    }
}

// The action names a configuration the child may not be started for, so the tick's run ends in
// an error before any process starts; what counts here is how often the tick starts it.
TEST_F(Scheduler, TickStartsADueActionOncePerMinuteAndAgainAfterAFailure) {
    // The reader turns %22 into a quote, giving the name bad"name, which scheduled_child_arguments
    // refuses. All five time fields are *, so the action is due in every minute.
    put_schedule("scheduled \"bad%22name\" update_database * * * * * collapsed \n");
    ctx.t->scheduler_process = true;
    // The tick takes its minute from this value, so the test can move to another minute by adding
    // to it instead of waiting.
    activity_time = current_time_seconds();

    scheduler_tick(ctx.t);
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("bad\"name"), std::string::npos)
        << error_message_text(ctx.t).text();
    clear_error(ctx.t);
    // The log line is there although the run failed, so counting these lines counts starts, not
    // successes.
    EXPECT_EQ(task_log_runs(), 1);
    ASSERT_EQ(scheduled_actions(ctx.t).size(), 1u);
    EXPECT_FALSE(scheduled_actions(ctx.t)[0]->running) << "a failed run must not block the action for good";

    scheduler_tick(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(task_log_runs(), 1) << "the same minute is examined once";

    // Sixty seconds on always lands in the next minute, whatever second the test began at.
    activity_time = activity_time.load() + 60;
    scheduled_actions(ctx.t)[0]->running = true;  // its previous run still going
    scheduler_tick(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(task_log_runs(), 1) << "a running action is skipped";

    // The skipped minute has been examined as well, so clearing the running flag alone would not
    // bring a new start; the clock must move on again.
    activity_time = activity_time.load() + 60;
    scheduled_actions(ctx.t)[0]->running = false;
    scheduler_tick(ctx.t);
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
    EXPECT_EQ(task_log_runs(), 2);
}

// Patterns are matched against the whole name and with regard to case: web* takes web1 and webshop
// but neither Web nor myweb, and ?eb takes Web but not myweb, as ? stands for one character.
// Matches keep the order of the list.
TEST_F(Scheduler, ConfigurationsOfAnAction) {
    const std::vector<sstring> all = {"web1", "shop", "webshop", "Web", "myweb"};
    struct Case {
        const char* configuration;
        std::vector<sstring> want;
    };
    const Case cases[] = {
        {"*", all},
        {"pattern:web*", {"web1", "webshop"}},
        {"pattern:?eb", {"Web"}},
        {"shop", {"shop"}},
        {"absent", {"absent"}},  // one name runs whether or not the list has it
    };
    for (const Case& c : cases) {
        std::vector<sstring> names;
        ASSERT_TRUE(scheduled_configuration_names(ctx.t, c.configuration, all, names)) << c.configuration;
        EXPECT_EQ(names, c.want) << c.configuration;
    }
}

TEST_F(Scheduler, ChildArgumentsAreWordsNeverAShellLine) {
    program_path = "/opt/vantrel/vantrel6";
    scheduled_action action;
    action.action = "create_database";
    // The quotes group words and are then dropped: "a b" arrives as the single argument a b, and
    // the semicolon in the second value is plain text because no shell reads it.
    action.extra_options = "-dp \"a b\" -log_source '/var/log/x;rm -rf y'";
    std::vector<std::string> arguments;
    ASSERT_TRUE(scheduled_child_arguments(ctx.t, action, "my site", arguments)) << error_message_text(ctx.t).text();
    // The configuration and action come first, then fixed options, then the action's own extra
    // options at the end.
    const std::vector<std::string> want = {"/opt/vantrel/vantrel6", "-rfcf", "my site", "-cm", "create_database",
                                           "-v", "0", "-upb", "f", "-iso", "scheduled", "-dp", "a b",
                                           "-log_source", "/var/log/x;rm -rf y"};
    EXPECT_EQ(arguments, want);

    // Quotes, newlines and tabs in a name are refused with an error, while a blank is accepted, as
    // "my site" above shows.
    for (const char* bad : {"a\"b", "a'b", "a\nb", "a\tb"}) {
        EXPECT_FALSE(scheduled_child_arguments(ctx.t, action, bad, arguments)) << bad;
        EXPECT_TRUE(ctx.t->error_flag);
        clear_error(ctx.t);
    }
}

// What the child's option reader makes of its arguments (the program name left out).
std::vector<std::string> child_words(test_context& ctx, const std::vector<std::string>& arguments) {
    // The callers reuse one context for several cases, so the arguments of the case before must go
    // first.
    ctx.globals.arguments.clear();
    for (const std::string& argument : arguments) ctx.globals.arguments.emplace_back(argument.c_str());
    collect_word_pieces(ctx.t);
    sstring text;
    for (size_t i = 1; i < ctx.globals.control->request.request_words.size(); ++i) text = text + ctx.globals.control->request.request_words[i] + " ";
    config_token_list tokens;
    EXPECT_TRUE(tokenize_config_text(ctx.t, text.text(), "command line", CONFIG_MODE_COMMAND_LINE, tokens));
    std::vector<std::string> words;
    for (const sstring& token : tokens) words.emplace_back(token.view());
    return words;
}

TEST_F(Scheduler, NameAndActionReachTheChildAsOneValueEach) {
    program_path = "/opt/vantrel/vantrel6";
    struct Case { const char* name; const char* action; const char* extra; std::vector<std::string> extra_words; };
    // A name or action must arrive exactly as written: a + must not split it, a leading dash must
    // not make it an option, and 50%25off must not become 50%off. Extra options are command-line
    // text, so there %2B is decoded and "a+b%2Bc" arrives as a+b+c.
    const Case cases[] = {
        {"site1+wtcf+/tmp/x", "update_database", "", {}},
        {"site1", "update_database+wtcf+/tmp/x", "", {}},
        {"-wtcf", "-wtcf", "", {}},
        {"50%25off", "update_database", "", {}},
        {"my site", "update_database", "-dp \"a+b%2Bc\"", {"-dp", "a+b+c"}},
    };
    for (const Case& c : cases) {
        scheduled_action action;
        action.action = c.action;
        action.extra_options = c.extra;
        std::vector<std::string> arguments;
        ASSERT_TRUE(scheduled_child_arguments(ctx.t, action, c.name, arguments)) << c.name;
        // The program path is absent here because child_words drops the first word.
        std::vector<std::string> want = {"-rfcf", c.name, "-cm", c.action, "-v", "0", "-upb", "f", "-iso", "scheduled"};
        want.insert(want.end(), c.extra_words.begin(), c.extra_words.end());
        EXPECT_EQ(child_words(ctx, arguments), want) << c.name << " / " << c.action;
    }
}

// The tables name the target by pointer to member, so one loop can check any field of its type.
TEST_F(Scheduler, EditorFormFieldsSetTheAction) {
    struct Case {
        const char* attribute;
        const char* value;
        int32_t scheduled_action::*field;
        int32_t want;
    };
    // An hour, minute or day out of range leaves the field alone, but an unknown month name sets
    // it to any. "09" must give 9, so a leading zero must not be read as octal.
    const Case numbers[] = {
        {"hour", "7", &scheduled_action::hour, 7},
        {"hour", "*", &scheduled_action::hour, -1},
        {"hour", "24", &scheduled_action::hour, 5},  // out of range: unchanged
        {"minute", "09", &scheduled_action::minute, 9},
        {"minute", "60", &scheduled_action::minute, 5},
        {"month", "March", &scheduled_action::month, 3},
        {"month", "any month", &scheduled_action::month, -1},
        {"month", "Smarch", &scheduled_action::month, -1},
        {"weekday", "every Sunday", &scheduled_action::weekday, 1},
        {"weekday", "every Saturday", &scheduled_action::weekday, 7},
        {"weekday", "any day", &scheduled_action::weekday, -1},
        {"monthday", "day 31 of the month", &scheduled_action::day_of_month, 31},
        {"monthday", "any day", &scheduled_action::day_of_month, -1},
        {"monthday", "day 32 of the month", &scheduled_action::day_of_month, 5},  // unchanged
    };
    for (const Case& c : numbers) {
        scheduled_action action;
        // 5 is valid for each of these fields and differs from every wanted new value, so a 5
        // afterwards shows that nothing was assigned.
        action.*c.field = 5;
        action.set_attribute(ctx.t, c.attribute, c.value, 0);
        EXPECT_EQ(action.*c.field, c.want) << c.attribute << " = " << c.value;
        EXPECT_FALSE(ctx.t->error_flag);
    }

    struct Text {
        const char* attribute;
        const char* value;
        sstring scheduled_action::*field;
        const char* want;
    };
    // The choice "configurations matching pattern:" changes nothing by itself, since the pattern
    // comes in its own field, configpattern, which adds the "pattern:" prefix. An empty pattern is
    // ignored. Operation labels are mapped to action names, and an unknown label keeps the old
    // action.
    const Text texts[] = {
        {"configname", "all configurations", &scheduled_action::configuration, "*"},
        {"configname", "configurations matching pattern:", &scheduled_action::configuration, "before"},
        {"configname", "shop", &scheduled_action::configuration, "shop"},
        {"configpattern", "web*", &scheduled_action::configuration, "pattern:web*"},
        {"configpattern", "", &scheduled_action::configuration, "before"},
        {"configmode", "Build Database", &scheduled_action::action, "create_database"},
        {"configmode", "Convert 6.0/6.1 Database", &scheduled_action::action, "convert_61_database"},
        {"configmode", "Format Disk", &scheduled_action::action, "before"},
        {"extraoptions", "-v e", &scheduled_action::extra_options, "-v e"},
        {"somethingelse", "x", &scheduled_action::configuration, "before"},
    };
    for (const Text& c : texts) {
        scheduled_action action;
        action.*c.field = "before";
        action.set_attribute(ctx.t, c.attribute, c.value, 0);
        EXPECT_EQ(action.*c.field, c.want) << c.attribute << " = " << c.value;
    }
}

TEST_F(Scheduler, DuplicateCopiesTheFieldsButNotTheRunningFlag) {
    scheduled_action action;
    action.hour = 4, action.minute = 15, action.weekday = 2;
    action.configuration = "pattern:a*", action.action = "expire_database", action.extra_options = "-v 0";
    action.expanded = true;
    // Set on the original so that the false seen on the copy shows the flag was left behind.
    action.running = true;
    std::unique_ptr<tree_object> copy = action.duplicate();
    // A borrowed pointer: the object belongs to copy and lives as long as it does.
    auto* same = dynamic_cast<scheduled_action*>(copy.get());
    ASSERT_NE(same, nullptr);
    // Comparing the written lines covers every field the schedule file stores at once. The running
    // flag is not part of the line, so it gets its own check.
    EXPECT_EQ(schedule_file_line(ctx.t, *same), schedule_file_line(ctx.t, action));
    EXPECT_FALSE(same->running);
}

TEST_F(Scheduler, CollapsedEditorRowShowsTheTimeAndOperationWithOutsideTextEscaped) {
    struct Case {
        const char* configuration;
        const char* want;
    };
    // Names and patterns come from outside, so < and > must be escaped, and {PRODUCT_NAME} must
    // stay as it is rather than be replaced as a message parameter. "In order" appears only where
    // several configurations can be meant.
    const Case cases[] = {
        {"*", "Update database for all configurations, in order"},
        {"pattern:<b>web*", "Update database for configurations matching &lt;b&gt;web*, in order"},
        {"{PRODUCT_NAME}<i>", "Update database for configuration \"{PRODUCT_NAME}&lt;i&gt;\""},
    };
    for (const Case& c : cases) {
        page_buffer page(ctx.t, 100);
        // The global points at a local buffer that dies at the end of each pass, so it has to be
        // reset. That happens before the assertion, which returns from the test when it fails.
        ctx.globals.current_page_buffer = &page;
        scheduled_action action;
        // Weekday 2 is Monday, hour 3 is shown with two digits and minute -1 as *, which together
        // give "every Monday at 03:*".
        action.weekday = 2;
        action.hour = 3;
        action.minute = -1;
        action.configuration = c.configuration;
        action.write_editor_html(ctx.t, "scheduledaction", 0);
        ctx.globals.current_page_buffer = nullptr;
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        const std::string text = page.text();
        EXPECT_NE(text.find("every Monday at 03:*"), std::string::npos) << text;
        EXPECT_NE(text.find(c.want), std::string::npos) << text;
        EXPECT_EQ(text.find("<b>web"), std::string::npos) << text;
    }
}

// The scheduler program checks once: the due action's child runs the configuration and the
// scheduler waits for it, so both their task-log lines are there when it ends.
TEST(SchedulerProgram, DueActionRunsAsAChildProcess) {
    program_sandbox box;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the program starts.
    std::ofstream(box.data_dir() + "/schedule")
        << "scheduled \"nosuch\" \"update_database\" * * * * * \"collapsed\" \"\" \n";
    const program_result result = box.run({"-scheduler"});
    // The child fails on the missing configuration, yet the scheduler itself must still end with
    // 0.
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

    const std::string log = program_sandbox::read_file(box.data_dir() + "/TaskLog");
    // The tabs on both sides tie the match to whole log fields: operation, action and
    // configuration name.
    const size_t run = log.find("\tRUN_SCHEDULED_TASK\tupdate_database\tnosuch\t");
    ASSERT_NE(run, std::string::npos) << log;
    const size_t child = log.find("\tERROR\t");
    ASSERT_NE(child, std::string::npos) << "the child's own report of the missing configuration: " << log;
    EXPECT_GT(child, run);
    // The search begins at the error line, so the scheduler's own earlier line can't satisfy it.
    // Quotes around the name appear in the log as %22.
    EXPECT_NE(log.find("%22nosuch%22", child), std::string::npos) << log;
}

}  // namespace

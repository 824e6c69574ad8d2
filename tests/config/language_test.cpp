// The language module: task and shared variables, loading and caching modules, the English files
// written when missing, and the built-in and page variables.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "control/control_state.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "core/thread_struct.h"

namespace {

namespace fs = std::filesystem;

// Another task state of the same process, with its own context.
struct other_task {
    config_struct config;
    globals_struct globals{&config};
    thread_struct context{&globals, &config};
    thread_struct* t = &context;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh data directory for tests that load modules from files; the cache is emptied before
// and after so that every test loads for itself.
class LanguageFiles : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantrel-language-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        saved_dir = get_vorivirezirevav_dir();
        set_vorivirezirevav_dir(sstring((root.string() + "/").c_str()));
        forget_language_modules();
    }
    void TearDown() override {
        forget_language_modules();
        set_vorivirezirevav_dir(saved_dir);
        fs::remove_all(root);
    }
    fs::path languages() const { return root / "Languages"; }

    fs::path root;
    sstring saved_dir;
};

TEST(LanguageVariables, TaskValuesHideSharedOnesOfTheirOwnTaskOnly) {
    test_context ctx;
    other_task other;
    ASSERT_EQ(get_language_variable(ctx.t, "PRODUCT_NAME"), "Vantrel");

    set_language_variable(ctx.t, "product_name", "Mine");
    EXPECT_EQ(get_language_variable(ctx.t, "PRODUCT_NAME"), "Mine");
    EXPECT_EQ(get_language_variable(other.t, "PRODUCT_NAME"), "Vantrel") << "the shared value stays for other tasks";

    // Names ignore case on every set, get and test; values keep theirs.
    set_language_variable(ctx.t, "param1", "MixedCase value");
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), "MixedCase value");
    EXPECT_EQ(get_language_variable(ctx.t, "Param1"), "MixedCase value");
    EXPECT_TRUE(language_variable_exists(ctx.t, "pArAm1"));
    EXPECT_FALSE(language_variable_exists(other.t, "PARAM1"));

    // An undefined name is its own value, exactly as given.
    EXPECT_FALSE(language_variable_exists(ctx.t, "No_Such_Name"));
    EXPECT_EQ(get_language_variable(ctx.t, "No_Such_Name"), "No_Such_Name");
    EXPECT_EQ(get_language_variable(ctx.t, "error_read_file"), get_language_variable(ctx.t, "ERROR_READ_FILE"));
    EXPECT_NE(get_language_variable(ctx.t, "ERROR_READ_FILE"), "ERROR_READ_FILE");
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(LanguageVariables, PlainAndMarkupTaskValuesAreToldApart) {
    test_context ctx;
    sstring value;
    bool plain = false;
    set_language_variable(ctx.t, "X", "{PRODUCT_NAME}");
    ASSERT_TRUE(find_language_variable(ctx.t, "x", value, plain));
    EXPECT_TRUE(plain);
    set_language_markup_variable(ctx.t, "X", "{PRODUCT_NAME}");
    ASSERT_TRUE(find_language_variable(ctx.t, "X", value, plain));
    EXPECT_FALSE(plain);
    set_language_variable(ctx.t, "x", "again plain");
    ASSERT_TRUE(find_language_variable(ctx.t, "X", value, plain));
    EXPECT_TRUE(plain) << "a later plain set must not inherit the markup mark";
    ASSERT_TRUE(find_language_variable(ctx.t, "PRODUCT_NAME", value, plain));
    EXPECT_FALSE(plain) << "shared texts keep their markup";
}

TEST(LanguageModule, SharedModuleIsSealedAndSharedBetweenTasks) {
    test_context ctx;
    other_task other;
    ASSERT_TRUE(ensure_language_module(other.t));
    ASSERT_NE(ctx.globals.language, nullptr);
    EXPECT_EQ(ctx.globals.language.get(), other.globals.language.get());

    EXPECT_FALSE(set_global_language_variable(ctx.t, "PRODUCT_NAME", "changed"));
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_INTERNAL_MISC}");
    clear_error(ctx.t);
    EXPECT_EQ(get_language_variable(other.t, "PRODUCT_NAME"), "Vantrel");

    EXPECT_FALSE(load_language_module_file(ctx.t, "Sounds"));
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_INTERNAL_MISC}");
    EXPECT_TRUE(get_language_variable(ctx.t, "PARAM1").contains("language_module.cpp:"));
}

TEST(LanguageModule, BuiltInVariables) {
    test_context ctx;
    EXPECT_EQ(get_language_variable(ctx.t, "VERSION"), "6.4b5");
    EXPECT_EQ(get_language_variable(ctx.t, "PLATFORM"), "Linux");
    EXPECT_EQ(get_language_variable(ctx.t, "VORIVIREZIREVAV_DIRECTORY"), get_vorivirezirevav_dir());
    EXPECT_EQ(error_location_label(), get_language_variable(ctx.t, "STACK_TRACE_ERROR_OCCURRED_AT"));
    // Every module has a built-in text; the Messages module holds the per-area message files.
    for (const char* module : language_module_names) EXPECT_NE(builtin_language_text(module), nullptr) << module;
    EXPECT_NE(std::string(builtin_language_text("Messages")).find("PLURALIZE_RULE_1"), std::string::npos);
    EXPECT_NE(std::string(builtin_language_text("Messages")).find("STACK_TRACE_ERROR_OCCURRED_AT"), std::string::npos);
    const std::string options = builtin_language_text("Options");
    EXPECT_NE(options.find("CATEGORY_NAME_logsource"), std::string::npos) << "the module's own file";
    EXPECT_NE(options.find("OPTION_LABEL_wsp"), std::string::npos) << "the files of its directory";
    EXPECT_EQ(builtin_language_text("Sounds"), nullptr);
}

TEST(LanguageModule, DirectoryWordAndEntryName) {
    struct Case {
        const char* agent;
        const char* want;
    };
    const Case agents[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "folder"},
        {"Mozilla/4.0 (compatible; MacOS 9)", "folder"},
        {"Mozilla/5.0 (X11; Linux x86_64)", "directory"},
        {"", "directory"},
    };
    test_context ctx;
    for (const Case& c : agents) {
        ctx.globals.control->request.user_agent = c.agent;
        set_directory_word_variable(ctx.t);
        EXPECT_EQ(get_language_variable(ctx.t, "DIRECTORY_WORD"), c.want) << c.agent;
    }

    const sstring default_name = get_language_variable(ctx.t, "DEFAULT_ENTRY_NAME");
    for (const char* setting : {"", "default"}) {
        ctx.config.entry_name = setting;
        set_entry_name_variable(ctx.t);
        EXPECT_EQ(expand_markup_string(ctx.t, "{ENTRY_NAME}"), default_name) << setting;
    }
    ctx.config.entry_name = "{hit}";
    set_entry_name_variable(ctx.t);
    EXPECT_EQ(expand_markup_string(ctx.t, "{ENTRY_NAME}"), "{hit}") << "a configured name is shown as written";
}

TEST(LanguageModule, TraceShowsSetsCutAndWithoutURLPasswords) {
    test_context ctx;
    ctx.config.output_type_mask |= OUTPUT_LANGUAGE;
    testing::internal::CaptureStderr();
    set_language_variable(ctx.t, "PARAM1", "ftp://bob:secret@logs.example.com/access.log");
    set_language_variable(ctx.t, "PARAM2", "short");
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.find("secret"), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("Set local variable PARAM1 = ftp://bob:****@logs.example.com/access.l...\n")),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Set local variable PARAM2 = short\n"), std::string::npos) << output;
    // The stored value is whole.
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), "ftp://bob:secret@logs.example.com/access.log");
}

TEST(LanguageModule, PendingErrorSurvivesTheFirstLoading) {
    install_program_hooks();  // as at start: messages are expanded through them
    forget_language_modules();
    other_task task;
    // Raised without parameters, so nothing has loaded the module yet.
    RAISE(task.t, "{ERROR_READ_FILE}");
    ASSERT_EQ(task.globals.language, nullptr);
    EXPECT_EQ(get_language_variable(task.t, "PLATFORM"), "Linux") << "the loading ran despite the pending error";
    EXPECT_TRUE(task.t->error_flag);
    EXPECT_EQ(task.t->error_stream.str(), "{ERROR_READ_FILE}");
    EXPECT_EQ(error_message_text(task.t), "Unable to read file PARAM1");
}

TEST(LanguageModule, EachThreadsErrorNamesItsOwnFile) {
    // Every thread of one task raises before any message is expanded: a parameter kept on the
    // task would make the earlier messages name the last thread's file.
    test_context task;
    constexpr int threads = 6;
    std::barrier raised(threads);
    std::vector<std::string> messages(threads);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&, i] {
            thread_struct t(&task.globals, &task.config);
            RAISE(&t, "{ERROR_READ_FILE}", "/logs/file-" + std::to_string(i));
            raised.arrive_and_wait();
            messages[i] = std::string(error_message_text(&t).view());
        });
    }
    for (auto& thread : running) thread.join();
    for (int i = 0; i < threads; ++i) EXPECT_EQ(messages[i], "Unable to read file /logs/file-" + std::to_string(i));
    EXPECT_FALSE(language_variable_exists(task.t, "PARAM1")) << "another thread's parameter reached this one";
}

TEST(LanguageModule, SetAsideErrorKeepsItsOwnParameters) {
    test_context task;
    RAISE(task.t, "{ERROR_READ_FILE}", "/logs/first");
    {
        error_set_aside aside(task.t);
        RAISE(task.t, "{ERROR_READ_FILE}", "/logs/second");
    }
    EXPECT_EQ(error_message_text(task.t), "Unable to read file /logs/first");
}

TEST(LanguageModule, ConcurrentFirstLoadsBuildOneModule) {
    forget_language_modules();
    constexpr int tasks = 8;
    std::vector<std::unique_ptr<other_task>> states;
    for (int i = 0; i < tasks; ++i) states.push_back(std::make_unique<other_task>());
    std::vector<std::thread> threads;
    std::vector<std::string> seen(tasks);
    for (int i = 0; i < tasks; ++i) {
        threads.emplace_back([&, i] {
            // Each thread works with a context of its own on its own task.
            thread_struct t(&states[i]->globals, &states[i]->config);
            seen[i] = std::string(get_language_variable(&t, "PLATFORM").view());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<language_module*> modules;
    for (int i = 0; i < tasks; ++i) {
        EXPECT_EQ(seen[i], "Linux");
        modules.insert(states[i]->globals.language.get());
    }
    EXPECT_EQ(modules.size(), 1u);
}

TEST_F(LanguageFiles, EnglishFilesAreWrittenWhenMissingAndReadBack) {
    other_task first;
    ASSERT_TRUE(ensure_language_module(first.t)) << error_message_text(first.t);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(languages())) names.insert(entry.path().filename().string());
    const std::set<std::string> want = {"English-Admin-v6.4b5",   "English-Docs-v6.4b5",     "English-FAQ-v6.4b5",
                                        "English-Messages-v6.4b5", "English-Options-v6.4b5", "English-Stats-v6.4b5",
                                        "English-Templates-v6.4b5"};
    EXPECT_EQ(names, want);
    for (const char* module : language_module_names)
        EXPECT_EQ(read_file(languages() / (std::string("English-") + module + "-v6.4b5")), builtin_language_text(module))
            << module;
    EXPECT_EQ(get_language_variable(first.t, "PRODUCT_NAME"), "Vantrel");

    // The files are what later loadings read, and an existing English file is kept as it is.
    const fs::path messages = languages() / "English-Messages-v6.4b5";
    write_file(messages, read_file(messages) + "PRODUCT_NAME \"Edited %22here%22\"\n");
    forget_language_modules();
    other_task second;
    EXPECT_EQ(get_language_variable(second.t, "PRODUCT_NAME"), "Edited \"here\"");
    EXPECT_NE(read_file(messages).find("Edited"), std::string::npos);
    EXPECT_NE(second.globals.language.get(), first.globals.language.get());
}

TEST_F(LanguageFiles, MissingLanguageFallsBackToEnglishModuleByModule) {
    fs::create_directory(languages());
    // French has its own Stats module only; a later module may replace a name of an earlier one.
    write_file(languages() / "French-Stats-v6.4b5", "## statistiques\nPRODUCT_NAME \"Le produit\"\nHITS \"Accès\"\n");
    other_task task;
    task.config.language_module_pathname = "French";
    ASSERT_TRUE(ensure_language_module(task.t)) << error_message_text(task.t);
    EXPECT_EQ(get_language_variable(task.t, "HITS"), "Accès");
    EXPECT_EQ(get_language_variable(task.t, "PRODUCT_NAME"), "Vantrel") << "Messages is read after Stats";
    EXPECT_TRUE(fs::exists(languages() / "English-Messages-v6.4b5"));
    EXPECT_FALSE(fs::exists(languages() / "English-Stats-v6.4b5")) << "French Stats exists: no English Stats needed";

    // A name that cannot be a file name never becomes a path; it reads as a language without files.
    other_task odd;
    odd.config.language_module_pathname = "../French";
    ASSERT_TRUE(ensure_language_module(odd.t));
    EXPECT_EQ(get_language_variable(odd.t, "HITS"), "HITS");
    EXPECT_NE(odd.globals.language.get(), task.globals.language.get()) << "each language has its own module";
}

TEST_F(LanguageFiles, EditedEnglishFileIsKeptWhenAnotherLanguageFallsBackToIt) {
    fs::create_directory(languages());
    const fs::path messages = languages() / "English-Messages-v6.4b5";
    const std::string edited = std::string(builtin_language_text("Messages")) + "PRODUCT_NAME \"Our own\"\n";
    write_file(messages, edited);
    other_task task;
    task.config.language_module_pathname = "French";  // no French files at all
    ASSERT_TRUE(ensure_language_module(task.t)) << error_message_text(task.t);
    EXPECT_EQ(get_language_variable(task.t, "PRODUCT_NAME"), "Our own");
    EXPECT_EQ(read_file(messages), edited);
}

TEST_F(LanguageFiles, WithoutALanguagesDirectoryTheBuiltInTextsAreUsed) {
    set_vorivirezirevav_dir(sstring((root.string() + "/missing/").c_str()));
    other_task task;
    ASSERT_TRUE(ensure_language_module(task.t)) << error_message_text(task.t);
    EXPECT_EQ(get_language_variable(task.t, "PRODUCT_NAME"), "Vantrel");
    EXPECT_EQ(get_language_variable(task.t, "DOCS_PAGE_TITLE_regexp"), "Regular Expressions");
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(LanguageFiles, ModuleLoadedBeforeTheDataDirectoryWasKnownIsReplaced) {
    set_vorivirezirevav_dir(sstring((root.string() + "/missing/").c_str()));
    other_task task;
    ASSERT_TRUE(ensure_language_module(task.t));
    language_module* early = task.globals.language.get();
    EXPECT_FALSE(fs::exists(languages()));

    // The data directory is found: the task's next use reads and writes the files there.
    set_vorivirezirevav_dir(sstring((root.string() + "/").c_str()));
    EXPECT_EQ(get_language_variable(task.t, "VORIVIREZIREVAV_DIRECTORY"), root.string() + "/");
    EXPECT_NE(task.globals.language.get(), early);
    EXPECT_TRUE(fs::exists(languages() / "English-Messages-v6.4b5"));
}

TEST_F(LanguageFiles, BrokenModuleFileFailsTheLoadingAndIsNotCached) {
    fs::create_directory(languages());
    write_file(languages() / "English-Messages-v6.4b5", "PRODUCT_NAME \"never closed\n");
    other_task task;
    EXPECT_FALSE(ensure_language_module(task.t));
    ASSERT_TRUE(task.t->error_flag);
    EXPECT_EQ(task.t->error_stream.str(), "{ERROR_UNTERMINATED_QUOTE}");
    // The task keeps what was read before the fault (Stats), and is not loaded again.
    ASSERT_NE(task.globals.language, nullptr);
    clear_error(task.t);
    EXPECT_EQ(get_language_variable(task.t, "PLATFORM"), "PLATFORM");
    EXPECT_FALSE(task.t->error_flag);

    // A later task tries again: the failed module was not cached.
    write_file(languages() / "English-Messages-v6.4b5", "PRODUCT_NAME \"Fixed\"\n");
    other_task later;
    ASSERT_TRUE(ensure_language_module(later.t)) << error_message_text(later.t);
    EXPECT_EQ(get_language_variable(later.t, "PRODUCT_NAME"), "Fixed");
}

TEST_F(LanguageFiles, BrokenLateModuleIsReportedWhenItsTextsAreFirstNeeded) {
    fs::create_directory(languages());
    const fs::path docs = languages() / "English-Docs-v6.4b5";
    write_file(docs, "DOCS_PAGE_TITLE_toc \"never closed\n");
    install_program_hooks();  // the message is expanded as at start
    other_task task;
    // A run that shows no manual page never reads it: other names, found or not, raise nothing.
    ASSERT_TRUE(ensure_language_module(task.t)) << error_message_text(task.t);
    EXPECT_EQ(get_language_variable(task.t, "PRODUCT_NAME"), "Vantrel");
    EXPECT_FALSE(language_variable_exists(task.t, "FIELD_NAME_nowhere"));
    EXPECT_FALSE(task.t->error_flag);

    EXPECT_EQ(get_language_variable(task.t, "DOCS_PAGE_TITLE_toc"), "");
    ASSERT_TRUE(task.t->error_flag);
    EXPECT_EQ(task.t->error_stream.str(), "{ERROR_UNTERMINATED_QUOTE}");
    EXPECT_EQ(error_message_text(task.t), "Unterminated quote in configuration " + docs.string() +
                                              ": the quote opened on line 1 is never closed.");

    // An error pending before stays the one reported; the failed module is read again when next
    // needed, and is kept once it reads.
    clear_error(task.t);
    RAISE(task.t, "{ERROR_READ_FILE}", "/logs/first");
    EXPECT_FALSE(language_variable_exists(task.t, "DOCS_PAGE_TITLE_toc"));
    EXPECT_EQ(error_message_text(task.t), "Unable to read file /logs/first");
    clear_error(task.t);
    write_file(docs, "DOCS_PAGE_TITLE_toc \"Contents\"\n");
    EXPECT_EQ(get_language_variable(task.t, "DOCS_PAGE_TITLE_toc"), "Contents");
    fs::remove(docs);
    other_task same_process;
    EXPECT_EQ(get_language_variable(same_process.t, "DOCS_PAGE_TITLE_toc"), "Contents") << "read once a process";
}

TEST_F(LanguageFiles, LateModuleNamesKeepTheReadingOrder) {
    fs::create_directory(languages());
    // Stats is read before Docs, Messages after it: the later module's value stands, as when
    // every module was read at once.
    write_file(languages() / "French-Stats-v6.4b5", "DOCS_EARLY \"stats\" DOCS_ONLY_STATS \"stats\"\n");
    write_file(languages() / "French-Docs-v6.4b5", "DOCS_EARLY \"docs\" DOCS_LATE \"docs\" DOCS_ONLY_DOCS \"docs\"\n");
    write_file(languages() / "French-Messages-v6.4b5", "DOCS_LATE \"messages\"\n");
    other_task task;
    task.config.language_module_pathname = "French";
    ASSERT_TRUE(ensure_language_module(task.t)) << error_message_text(task.t);
    const struct {
        const char* name;
        const char* want;
    } cases[] = {{"DOCS_EARLY", "docs"},
                 {"DOCS_LATE", "messages"},
                 {"DOCS_ONLY_STATS", "stats"},
                 {"DOCS_ONLY_DOCS", "docs"},
                 {"DOCS_PAGE_TITLE_toc", "DOCS_PAGE_TITLE_toc"}};
    for (const auto& c : cases) EXPECT_EQ(get_language_variable(task.t, c.name), c.want) << c.name;
    // Each name once, in order, whichever modules define it (the two templates are English Templates').
    const std::vector<sstring> want = {sstring("DOCS_EARLY"),     sstring("DOCS_FOOTER_TEMPLATE"),
                                       sstring("DOCS_HEADER_TEMPLATE"), sstring("DOCS_LATE"),
                                       sstring("DOCS_ONLY_DOCS"), sstring("DOCS_ONLY_STATS")};
    EXPECT_EQ(language_variable_names(task.t, "docs_"), want);
    EXPECT_GT(language_variable_names(task.t, "OPTION_LABEL_").size(), 200u) << "English Options, read for the list";
}

}  // namespace

TEST_F(LanguageFiles, ModulePairsReadAsTheirTextForms) {
    fs::create_directory(languages());
    // Names are upper-cased and the last definition wins; a coded zero byte ("&256;") cuts a
    // name or a value there, as the text of either reads.
    write_file(languages() / "French-Stats-v6.4b5",
               "lower_name \"first\"\nLOWER_NAME \"second %22quoted%22\"\n"
               "CUT_VALUE \"before&256;after\"\nCUT&256;NAME whole\nEMPTY_VALUE \"\"\n");
    other_task task;
    task.config.language_module_pathname = "French";
    ASSERT_TRUE(ensure_language_module(task.t)) << error_message_text(task.t);
    const struct {
        const char* name;
        const char* want;
    } cases[] = {{"LOWER_NAME", "second \"quoted\""}, {"lower_name", "second \"quoted\""}, {"CUT_VALUE", "before"},
                 {"CUT", "whole"},                    {"EMPTY_VALUE", ""}};
    for (const auto& c : cases) EXPECT_EQ(get_language_variable(task.t, c.name), c.want) << c.name;
    EXPECT_FALSE(language_variable_exists(task.t, "CUT_NAME"));
}

// A database knows its own files, as a user meets them through the real program: a missing or
// cut file stops an update and a report naming it, a missing record of what was read stops an
// update instead of counting the log again, and a database directory reached through links is
// replaced at the end of the chain, every link kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "build_sandbox.h"

namespace {

using namespace build_test;

// Every file below the directory with its bytes, by its path below it.
std::map<std::string, std::string> files_below(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), directory).string()] = program_sandbox::read_file(entry.path().string());
    return files;
}

// The length of a segment file's header, its first byte included.
uintmax_t segment_header_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return 1 + static_cast<unsigned char>(in.get());
}

// Each file of a built database, removed or cut: an update and a report end in an error that
// names it, and the database stays as it was.
TEST(DatabaseFiles, AMissingOrCutFileStopsUpdatesAndReportsNamingIt) {
    enum class damage { remove, cut_in_header, cut_in_table };
    struct Case {
        const char* name;
        const char* file;
        damage how;
    };
    const Case cases[] = {
        {"a segment removed", "hits_xrefgroup3/db0", damage::remove},
        {"a segment of another group removed", "hits_xrefgroup0/db9", damage::remove},
        {"a segment cut inside its header", "hits_xrefgroup1/db2", damage::cut_in_header},
        {"a segment cut inside its table", "hits_xrefgroup4/db5", damage::cut_in_table},
        {"an items table removed", "items_dbfield2", damage::remove},
        {"a hierarchy removed", "hierarchy_dbfield3", damage::remove},
        {"the info file removed", "info", damage::remove},
    };
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path, host_as_visitor_id));
    append_lines(box.log_path, 1, 60);
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    const std::string database = box.data_dir() + "/Databases/web";
    const std::string whole = box.work_dir() + "/whole-database";
    fs::copy(database, whole, fs::copy_options::recursive);
    append_lines(box.log_path, 61, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(database);
        fs::copy(whole, database, fs::copy_options::recursive);
        const std::string damaged = database + "/" + c.file;
        ASSERT_TRUE(fs::exists(damaged));
        if (c.how == damage::remove) fs::remove(damaged);
        if (c.how == damage::cut_in_header) fs::resize_file(damaged, 5);
        if (c.how == damage::cut_in_table) {
            const uintmax_t header = segment_header_bytes(damaged);
            ASSERT_GT(fs::file_size(damaged), header + 8);
            fs::resize_file(damaged, header + 3);
        }
        const auto before = files_below(database);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-rfcf", "web", "-cm", "ud"}, std::vector<std::string>{"-rfcf", "web", "-gh", "t"}}) {
            SCOPED_TRACE(args[3]);
            const program_result r = box.run(args);
            EXPECT_NE(r.exit_code, 0) << r.out << r.err;
            EXPECT_NE(r.err.find(damaged + " is"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Hits:"), std::string::npos) << r.out;
        }
        EXPECT_EQ(files_below(database), before) << "the damaged database is left as it was";
        EXPECT_FALSE(fs::exists(database + "__su"));
    }
    // The whole database itself opens, updates and reports.
    fs::remove_all(database);
    fs::copy(whole, database, fs::copy_options::recursive);
    box.must_run({"-rfcf", "web", "-cm", "ud"});
    expect_totals(box.totals("web"), count_lines(1, 80), "the whole database, updated");
}

// A database built from a log that held nothing is empty but whole: it has none of the data
// files, and an update of it counts what has come since.
TEST(DatabaseFiles, AnEmptyDatabaseIsWhole) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path, host_as_visitor_id + std::string("allow_empty_log_source true\n")));
    std::ofstream(box.log_path) << "";
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    ASSERT_FALSE(fs::exists(box.data_dir() + "/Databases/web/items_dbfield0"));
    append_lines(box.log_path, 1, 20);
    box.must_run({"-rfcf", "web", "-cm", "ud"});
    expect_totals(box.totals("web"), count_lines(1, 20), "after the update of the empty database");
}

// Without its record of what was read, a database that holds counts refuses an update, saying
// why and how to go on, rather than count its log a second time. An empty record is the user's
// word that the log is to be read again from its start.
TEST(DatabaseFiles, AMissingSeenDataRefusesAnUpdateInsteadOfCountingTwice) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path, host_as_visitor_id));
    append_lines(box.log_path, 1, 40);
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    const std::string seen = box.data_dir() + "/Databases/web/seendata";
    fs::remove(seen);
    append_lines(box.log_path, 41, 50);
    const program_result r = box.run({"-rfcf", "web", "-cm", "ud"});
    EXPECT_NE(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(seen + ") is missing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-cm cd"), std::string::npos) << r.err;
    expect_totals(box.totals("web"), count_lines(1, 40), "after the refused update");
    EXPECT_FALSE(fs::exists(seen));

    std::ofstream(seen) << "";
    box.must_run({"-rfcf", "web", "-cm", "ud"});
    const log_totals twice = count_lines({{1, 40}, {1, 50}});
    EXPECT_EQ(box.totals("web").hits, twice.hits) << "read again from the start, as asked";

    box.must_run({"-rfcf", "web", "-cm", "cd"});
    expect_totals(box.totals("web"), count_lines(1, 50), "after the rebuild");
}

// Databases/web reached through links, to a link, to the directory, or by a link whose target
// is relative to the link's own directory: builds and updates replace the directory at the end,
// and every link stays as it was, with nothing left beside the links.
TEST(DatabaseFiles, LinksToTheDatabaseDirectoryAreFollowedToTheEndAndKept) {
    struct Link {
        const char* from;  // below the work directory, or "Databases/web" in the data directory
        const char* to;
    };
    struct Case {
        const char* name;
        std::vector<Link> links;
        const char* directory;  // where the database lies, below the work directory
    };
    const Case cases[] = {
        {"a chain of two links", {{"Databases/web", "@/links/l1"}, {"links/l1", "l2"}, {"links/l2", "../disk/web"}},
         "disk/web"},
        {"a link relative to its own directory", {{"Databases/web", "web-elsewhere"}}, "../data/Databases/web-elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        box.write_config("web", combined_config("web", box.log_path, host_as_visitor_id));
        append_lines(box.log_path, 1, 20);
        fs::create_directories(box.data_dir() + "/Databases");
        const std::string directory = box.work_dir() + "/" + c.directory;
        fs::create_directories(directory);
        std::vector<std::pair<std::string, std::string>> links;
        for (const Link& link : c.links) {
            const std::string from = std::string(link.from) == "Databases/web" ? box.data_dir() + "/Databases/web"
                                                                             : box.work_dir() + "/" + link.from;
            std::string to = link.to;
            if (to.starts_with("@")) to = box.work_dir() + to.substr(1);
            fs::create_directories(fs::path(from).parent_path());
            fs::create_directory_symlink(to, from);
            links.emplace_back(from, to);
        }
        struct Step {
            const char* action;
            int last_line;
        };
        const Step steps[] = {{"cd", 20}, {"cd", 20}, {"ud", 30}, {"cd", 30}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.action);
            if (step.last_line == 30 && std::string(step.action) == "ud") append_lines(box.log_path, 21, 30);
            box.must_run({"-rfcf", "web", "-cm", step.action});
            for (const auto& [from, to] : links) {
                EXPECT_TRUE(fs::is_symlink(from)) << from;
                EXPECT_EQ(fs::read_symlink(from).string(), to) << from;
                // A link replaced by a directory would be left under the previous database's name.
                const std::string removed = "." + fs::path(from).filename().string() + "__old.";
                for (const auto& entry : fs::directory_iterator(fs::path(from).parent_path()))
                    EXPECT_FALSE(entry.path().filename().string().starts_with(removed)) << entry.path();
            }
            EXPECT_TRUE(fs::exists(directory + "/config")) << "the database lies at the end of the links";
            expect_totals(box.totals("web"), count_lines(1, step.last_line), "through the links");
            for (const std::string& leftover : {directory + "__su", directory + "__old"})
                EXPECT_FALSE(fs::exists(fs::symlink_status(leftover))) << leftover;
        }
    }
}

}  // namespace

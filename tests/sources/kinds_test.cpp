// The kinds of log source: local files (patterns, compression, recursion), commands, standard
// input and lists of sources.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/language_module.h"
#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "database/database_state.h"
#include "sources/command_log_source.h"
#include "sources/grep_log_source.h"
#include "sources/log_source_info.h"
#include "sources/multiple_log_source.h"

namespace {

// Reads until read() answers 0, the end of the source. The guard turns a source that never ends
// into a failed comparison instead of a test that hangs. A small block makes reads stop in the
// middle of lines and files.
std::string read_all(log_source& source, int64_t block = 4096) {
    std::string all;
    std::vector<char> buffer(static_cast<size_t>(block) + 1);
    for (int guard = 0; guard < 100000; ++guard) {
        const int64_t n = source.read(buffer.data(), block);
        if (n == 0) break;
        all.append(buffer.data(), static_cast<size_t>(n));
    }
    return all;
}

void put_gzip(const std::string& path, const std::string& bytes) {
    gzFile out = gzopen(path.c_str(), "wb");
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    // Closing writes out what is still buffered and the end of the stream; without it the file
    // would count as damaged.
    gzclose(out);
}

void put_bzip2(const std::string& path, const std::string& bytes) {
    BZFILE* out = BZ2_bzopen(path.c_str(), "wb");
    BZ2_bzwrite(out, const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
    BZ2_bzclose(out);
}

// Members are stored in the order given, which is also the order the tests expect them to be read
// in.
void put_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    zipFile out = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, bytes] : members) {
        zipOpenNewFileInZip(out, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(out, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(out);
    }
    // Writes the archive's directory, without which the members could not be found.
    zipClose(out, nullptr);
}

// The sources take the directory with its ending slash, and the pattern separately.
sstring dir_of(const scratch_directory& d) { return sstring((d.path + "/").c_str()); }

TEST(LocalFiles, EveryFormatOfADirectoryIsReadInNameOrder) {
    test_context ctx;
    scratch_directory logs;
    put_file(logs / "a.log", "a1\na2\n");
    put_gzip(logs / "b.log.gz", "b1\nb2\n");
    put_bzip2(logs / "c.log.bz2", "c1\n");
    // The empty member stands between two others to show that a member without data does not end
    // the archive.
    put_zip(logs / "d.zip", {{"one.log", "d1\n"}, {"empty.log", ""}, {"two.log", "d2\nd3\n"}});
    put_file(logs / ".x.log", "hidden\n");
    // The three flags are, in order, whether the pattern is a regular expression, whether
    // subdirectories are walked and whether this is an update that skips data already seen.
    grep_log_source source(ctx.t, dir_of(logs), sstring("*"), false, false, false);
    source.open();
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_EQ(source.items().size(), 4u) << "dot-files are not listed";
    EXPECT_EQ(source.total_bytes(), -1) << "gzip and bzip2 sizes cannot be told";
    // Blocks of 5 bytes do not fit the lines of 3, so reads have to carry on properly inside lines
    // and from one file or format to the next.
    EXPECT_EQ(read_all(source, 5), "a1\na2\nb1\nb2\nc1\nd1\nd2\nd3\n");
    EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    source.close();
    // Closing twice is allowed and must do no harm.
    source.close();
}

TEST(LocalFiles, PatternsMatchNamesIgnoringCase) {
    struct Case {
        const char* pattern;
        bool regexp;
        const char* want;
    };
    // A wildcard that matches nothing gives an empty log and no error, unlike a plain name that
    // does not exist, which the Errors test covers.
    const Case cases[] = {
        {"ACCESS*.LOG", false, "1\n2\n"},
        {"access?.log", false, "1\n2\n"},
        {"access1.log", false, "1\n"},
        {"^access[2-9]\\.log$", true, "2\n"},
        {"*.txt", false, ""},
    };
    scratch_directory logs;
    put_file(logs / "access1.log", "1\n");
    put_file(logs / "access2.log", "2\n");
    put_file(logs / "other.log", "o\n");
    for (const Case& c : cases) {
        test_context ctx;
        grep_log_source source(ctx.t, dir_of(logs), sstring(c.pattern), c.regexp, false, false);
        source.open();
        EXPECT_EQ(read_all(source), c.want) << c.pattern;
        EXPECT_FALSE(ctx.t->error_flag) << c.pattern << ": " << error_message_text(ctx.t);
    }
}

TEST(LocalFiles, RecursionWalksSubdirectoriesDepthFirst) {
    test_context ctx;
    scratch_directory logs;
    std::filesystem::create_directories(logs / "b/c");
    put_file(logs / "a.log", "a\n");
    put_file(logs / "b/b.log", "b\n");
    put_file(logs / "b/c/c.log", "c\n");
    put_file(logs / "z.log", "z\n");
    // The link leads back to the top, so following it would deliver the same files again.
    std::filesystem::create_directory_symlink(logs.path, logs / "b/loop");
    grep_log_source flat(ctx.t, dir_of(logs), sstring("*.log"), false, false, false);
    flat.open();
    EXPECT_EQ(read_all(flat), "a\nz\n");
    grep_log_source deep(ctx.t, dir_of(logs), sstring("*.log"), false, true, false);
    deep.open();
    // A directory takes its place by name among the files: b and all below it come after a.log and
    // before z.log.
    EXPECT_EQ(read_all(deep), "a\nb\nc\nz\n") << "a linked directory is not walked";
    // Four files of 2 bytes each.
    EXPECT_EQ(deep.total_bytes(), 8);
}

TEST(LocalFiles, Errors) {
    scratch_directory logs;
    put_file(logs / "a.log", "a\n");
    {
        test_context ctx;
        grep_log_source source(ctx.t, dir_of(logs), sstring("missing.log"), false, false, false);
        source.open();
        EXPECT_TRUE(ctx.t->error_flag);
        EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("missing.log"), std::string::npos);
    }
    {
        test_context ctx;
        // The constructor already compiles the expression, so the error is there without open().
        grep_log_source source(ctx.t, dir_of(logs), sstring("(unclosed"), true, false, false);
        EXPECT_TRUE(ctx.t->error_flag);
    }
    {
        test_context ctx;
        // Here even the pattern "*" is an error, because the directory itself is missing.
        grep_log_source source(ctx.t, sstring((logs / "nowhere/").c_str()), sstring("*"), false, false, false);
        source.open();
        EXPECT_TRUE(ctx.t->error_flag);
    }
    // Damaged compressed data is an error, not a quiet end of the log.
    put_gzip(logs / "cut.gz", std::string(100000, 'x'));
    put_bzip2(logs / "cut.bz2", std::string(100000, 'x'));
    put_zip(logs / "cut.zip", {{"m.log", std::string(100000, 'x')}});
    for (const char* name : {"cut.gz", "cut.bz2", "cut.zip"}) {
        const std::string whole = file_bytes(logs / name);
        std::string damaged = whole.substr(0, whole.size() / 2);
        if (std::string(name) == "cut.zip") {  // keep the directory, spoil the member's data
            damaged = whole;
            for (size_t i = 60; i < 200 && i < damaged.size(); ++i) damaged[i] = static_cast<char>(~damaged[i]);
        }
        put_file(logs / name, damaged);
        test_context ctx;
        grep_log_source source(ctx.t, dir_of(logs), sstring(name), false, false, false);
        source.open();
        // The data is dropped, since a damaged file may well deliver some bytes first. The flag is
        // checked only after open and read, so the damage may be noticed in either.
        read_all(source);
        EXPECT_TRUE(ctx.t->error_flag) << name;
    }
}

TEST(LocalFiles, TotalBytesBeforeOpeningDoesNotChangeWhatIsRead) {
    test_context ctx;
    scratch_directory logs;
    put_file(logs / "empty.log", "");
    put_file(logs / "b.log", "b\n");
    grep_log_source source(ctx.t, dir_of(logs), sstring("*.log"), false, false, false);
    // Asking for the size before open() already needs the list of files. The checks below make
    // sure that opening does not list them a second time, which would give 4 items and 4 bytes.
    EXPECT_EQ(source.total_bytes(), 2);
    source.open();
    EXPECT_EQ(source.total_bytes(), 2);
    EXPECT_EQ(source.items().size(), 2u);
    EXPECT_EQ(read_all(source), "b\n");
}

TEST(LocalFiles, RescanAnswersTheLatestModificationTime) {
    test_context ctx;
    scratch_directory logs;
    put_file(logs / "a.log", "a\n");
    put_file(logs / "b.log", "b\n");
    // Both files were just written, so a.log is moved two days back to leave b.log as the clear
    // latest.
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(logs / "a.log", old_time);
    grep_log_source source(ctx.t, dir_of(logs), sstring("*.log"), false, false, false);
    const int64_t latest = source.rescan();
    // The expected time is read through get_file_status, so that both sides are in the same unit.
    file_status b;
    get_file_status((logs / "b.log").c_str(), b);
    EXPECT_EQ(latest, b.modified);
}

TEST(CommandSource, DeliversTheCommandsOutputAndRefusesFailures) {
    struct Case {
        const char* command;
        const char* want;
        bool error;
    };
    // The first command shows that a carriage return passes through unchanged. Output does not
    // excuse a failure: the third prints a line and is still an error because it exits with 3.
    const Case cases[] = {
        {"printf 'one\\r\\ntwo\\n'", "one\r\ntwo\n", false},
        {"true", "", false},
        {"printf 'x\\n'; exit 3", nullptr, true},
        {"/no/such/program-anywhere", nullptr, true},
    };
    for (const Case& c : cases) {
        test_context ctx;
        command_log_source source(ctx.t, sstring(c.command), false);
        source.open();
        // Even the missing program opens without an error; failure shows only once the output has
        // been read to its end.
        ASSERT_FALSE(ctx.t->error_flag) << c.command;
        const std::string data = read_all(source);
        EXPECT_EQ(static_cast<bool>(ctx.t->error_flag), c.error) << c.command;
        // A failing case has no expected text, and comparing a string with its null would be
        // invalid.
        if (!c.error) { EXPECT_EQ(data, c.want) << c.command; }
        source.close();
        source.close();
    }
}

TEST(CommandSource, ClosingEarlyStopsTheCommand) {
    test_context ctx;
    // This command never ends by itself, so a close that merely waited for it would hang. Stopping
    // it early must not be reported as a failed command.
    command_log_source source(ctx.t, sstring("yes"), false);
    source.open();
    char buffer[101];
    EXPECT_EQ(source.read(buffer, 100), 100);
    source.close();
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(StdinSource, ReadsTheStreamToItsEnd) {
    test_context ctx;
    scratch_directory dir;
    put_file(dir / "input", "s1\ns2\n");
    // Stands in for standard input through its descriptor. It is declared before the source and
    // therefore outlives it.
    os_file input;
    ASSERT_EQ(input.open_read((dir / "input").c_str()), 0);
    stdin_log_source source(ctx.t, false, input.descriptor());
    source.open();
    EXPECT_EQ(read_all(source, 3), "s1\ns2\n");
    EXPECT_FALSE(source.has_more_data());
    EXPECT_EQ(source.current_item_name(), "stdin");
}

TEST(MultipleSource, MembersAreReadOneAfterAnotherAndCommandsRunOnce) {
    test_context ctx;
    scratch_directory logs;
    put_file(logs / "a.log", "a1\na2");  // unterminated: a line, never merged with the next member
    const std::string counter = logs / "runs";
    std::vector<std::unique_ptr<log_source>> members;
    members.push_back(std::make_unique<grep_log_source>(ctx.t, dir_of(logs), sstring("a.log"), false, false, false));
    // Matches no file and adds no entry to items(), which is why two items are expected from three
    // members.
    members.push_back(std::make_unique<grep_log_source>(ctx.t, dir_of(logs), sstring("*.none"), false, false, false));
    // Each run adds a line to the counter file, so its contents tell how often the command ran.
    members.push_back(std::make_unique<command_log_source>(
        ctx.t, sstring(("echo run >> '" + counter + "'; printf 'c1\\n'").c_str()), false));
    multiple_log_source source(ctx.t, std::move(members), false);
    source.open();
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    ASSERT_EQ(source.items().size(), 2u);
    EXPECT_EQ(source.items()[1], "(data comes from command)");
    EXPECT_FALSE(std::filesystem::exists(counter)) << "listing does not run the command";
    // One member of unknown size, here the command, makes the whole total unknown.
    EXPECT_EQ(source.total_bytes(), -1);
    // The file holds 5 bytes without a final newline. The source supplies one, so that a2 and c1
    // stay separate lines.
    EXPECT_EQ(read_all(source, 16), "a1\na2\nc1\n");
    EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_EQ(file_bytes(counter), "run\n");
    EXPECT_FALSE(source.has_more_data());
}

TEST(MultipleSource, AnUpdateSkipsSeenDataInsideAMemberWithoutLosingAByte) {
    scratch_directory db, logs;
    std::string first, second;
    for (int i = 0; i < 3000; ++i) first += "first " + std::to_string(i) + "\n";
    for (int i = 0; i < 500; ++i) second += "second " + std::to_string(i) + "\n";
    put_file(logs / "1.log", first);
    put_file(logs / "2.log", second);
    // Each run has its own task, so the second can know what was seen only through the database
    // directory that both use.
    const auto run = [&](bool update) {
        test_context ctx;
        ctx.globals.database->directory = sstring((db.path + "/").c_str());
        std::vector<std::unique_ptr<log_source>> members;
        members.push_back(std::make_unique<grep_log_source>(ctx.t, dir_of(logs), sstring("1.log"), false, false, update));
        members.push_back(std::make_unique<grep_log_source>(ctx.t, dir_of(logs), sstring("2.log"), false, false, update));
        multiple_log_source source(ctx.t, std::move(members), update);
        source.open();
        // The first file has 31890 bytes, which is no multiple of 5000, so its end falls inside a
        // block. That is where bytes could be lost when the next member starts.
        const std::string data = read_all(source, 5000);
        EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        // Stores what this run has read. It has to follow the reading, as the update relies on it
        // to skip the old lines.
        write_seen_data(ctx.t);
        return data;
    };
    EXPECT_EQ(run(false), first + second);
    // The old contents stay as the beginning of each file, so only the added line is new. The
    // update has to find the end of the seen data in each member separately.
    put_file(logs / "1.log", first + "first new\n");
    put_file(logs / "2.log", second + "second new\n");
    EXPECT_EQ(run(true), "first new\nsecond new\n");
}

TEST(MultipleSource, AMemberThatCannotBeListedStopsTheOpen) {
    test_context ctx;
    scratch_directory logs;
    std::vector<std::unique_ptr<log_source>> members;
    // The first member is in order and the second is not, so open() has to go through the whole
    // list before data is read. The test never reads from this one and so does not wait for input.
    members.push_back(std::make_unique<stdin_log_source>(ctx.t, false));
    members.push_back(std::make_unique<grep_log_source>(ctx.t, dir_of(logs), sstring("gone.log"), false, false, false));
    multiple_log_source source(ctx.t, std::move(members), false);
    source.open();
    ASSERT_TRUE(ctx.t->error_flag);
    // The error is kept as the name of a language text in braces, and the file's full path travels
    // separately in PARAM1.
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_LOG_FILE_DOES_NOT_EXIST}");
    EXPECT_EQ(std::string(get_language_variable(ctx.t, "PARAM1").view()), dir_of(logs).text() + std::string("gone.log"))
        << "the member that cannot be listed is named";
}

}  // namespace

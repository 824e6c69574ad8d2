// The base read of every log source: line-aligned blocks of one item at a time, NUL bytes,
// unterminated last lines, and the seen records that let an update read only what is new.
#include "sources/log_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/text_formats.h"
#include "database/database_state.h"
#include "logproc/logproc_state.h"
#include "sources/grep_log_source.h"
#include "sources/seen_data.h"

namespace {

// A kind that serves fixed items, each read at most `chunk` bytes at a time.
class fake_source : public log_source {
public:
    fake_source(thread_struct* t, std::vector<std::string> items, int64_t chunk, bool update = false)
        : log_source(t, update), data(std::move(items)), chunk(chunk) {}
    void open() override {}
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override {
        if (!in_item) {
            if (++index >= static_cast<int64_t>(data.size())) {
                end_of_data = true;
                return 0;
            }
            in_item = true;
            offset = 0;
            state.begin_item();
        }
        const std::string& item = data[static_cast<size_t>(index)];
        const int64_t n = std::min<int64_t>({count, chunk, static_cast<int64_t>(item.size()) - offset});
        if (n <= 0) {
            in_item = false;
            return 0;
        }
        item.copy(buffer, static_cast<size_t>(n), static_cast<size_t>(offset));
        offset += n;
        return n;
    }
    void close() override {}
    bool list_items() override { return false; }
    sstring reading_message() override { return sstring(); }
    int64_t rescan() override { return 0; }
    sstring progress_label() override { return sstring(); }
    std::string_view current_item_name() override { return {}; }
    double total_bytes() override { return -1; }

    std::vector<std::string> data;
    int64_t chunk;
    int64_t index = -1, offset = 0;
    bool in_item = false;
};

// Every block the source delivers.
std::vector<std::string> read_blocks(log_source& source, int64_t block) {
    std::vector<std::string> blocks;
    std::vector<char> buffer(static_cast<size_t>(block) + 1);
    for (int guard = 0; guard < 100000; ++guard) {
        const int64_t n = source.read(buffer.data(), block);
        if (n == 0) break;
        blocks.emplace_back(buffer.data(), static_cast<size_t>(n));
    }
    return blocks;
}

std::string joined(const std::vector<std::string>& blocks) {
    std::string all;
    for (const auto& b : blocks) all += b;
    return all;
}

TEST(BaseRead, BlocksHoldWholeLinesOfOneItemAndEveryItemEndsALine) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        int64_t block, chunk;
        std::string want;
    };
    const Case cases[] = {
        {"an unterminated last line is a line, not merged into the next item", {"a1\na2", "b1"}, 64, 64,
         "a1\na2\nb1\n"},
        {"an unterminated last line that fills the block", {"abcd", "e\n"}, 4, 64, "abcd\ne\n"},
        {"short raw reads still give whole lines", {"line one\nline two\n"}, 64, 3, "line one\nline two\n"},
        {"an item ending exactly on a block edge", {"abc\n", "def\n"}, 4, 64, "abc\ndef\n"},
        {"NUL bytes arrive as @", {std::string("a\0b\n", 4)}, 64, 64, "a@b\n"},
        {"CR and CR LF line ends count as line ends", {"a\rb\r\nc"}, 64, 2, "a\rb\r\nc\n"},
        {"empty items in between", {"", "x\n", ""}, 8, 8, "x\n"},
        {"a line longer than the block is split, not lost", {"abcdefghij\n"}, 4, 64, "abcdefghij\n"},
    };
    for (const Case& c : cases) {
        test_context ctx;
        fake_source source(ctx.t, c.items, c.chunk);
        const auto blocks = read_blocks(source, c.block);
        EXPECT_FALSE(ctx.t->error_flag) << c.name;
        EXPECT_EQ(joined(blocks), c.want) << c.name;
        EXPECT_FALSE(source.has_more_data()) << c.name;
    }
}

TEST(BaseRead, BlockEndsAfterALineEndWheneverOneFitsAndNeverSplitsCrLf) {
    test_context ctx;
    std::string item;
    for (int i = 0; i < 200; ++i) item += "entry " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    for (int64_t block : {12, 16, 33, 100}) {  // every line fits a block
        fake_source source(ctx.t, {item}, 5);
        const auto blocks = read_blocks(source, block);
        EXPECT_EQ(joined(blocks), item) << block;
        for (const std::string& b : blocks) {
            EXPECT_LE(static_cast<int64_t>(b.size()), block);
            EXPECT_EQ(b.back(), '\n') << "block " << block << " ends mid-line: " << b;
        }
    }
}

// A task whose database lives in a scratch directory.
struct database_fixture {
    scratch_directory dir;
    test_context ctx;
    database_fixture() { ctx.globals.database->directory = sstring((dir.path + "/").c_str()); }
    std::string seendata() const { return file_bytes(dir / "seendata"); }
};

std::string lines(int from, int count, int width) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(static_cast<size_t>(width) - 1, 'x');
        text += line + "\n";
    }
    return text;
}

// Reads the log of a fresh configuration (so the seen records come from the file) and writes
// the seen records back, as one run does.
std::string run_update(database_fixture& f, const std::string& log_dir, const char* pattern, bool update,
                       int64_t block = 1000) {
    test_context run;
    run.globals.database->directory = f.ctx.globals.database->directory;
    grep_log_source source(run.t, sstring((log_dir + "/").c_str()), sstring(pattern), false, false, update);
    source.open();
    const std::string data = joined(read_blocks(source, block));
    EXPECT_FALSE(run.t->error_flag) << error_message_text(run.t);
    write_seen_data(run.t);
    EXPECT_FALSE(run.t->error_flag);
    return data;
}

TEST(SeenData, AnUpdateReadsOnlyTheLinesAppendedSinceTheLastRun) {
    database_fixture f;
    scratch_directory logs;
    const std::string first = lines(0, 10, 30);
    ASSERT_EQ(first.size(), 300u);
    put_file(logs / "access.log", first);

    EXPECT_EQ(run_update(f, logs.path, "access.log", false), first);
    EXPECT_EQ(f.seendata(), "300\n300\n" + std::string(md5_hex(first.data(), first.size()).view()) + "\n");

    const std::string added = lines(10, 3, 30);
    put_file(logs / "access.log", first + added);
    EXPECT_EQ(run_update(f, logs.path, "access.log", true), added);
    EXPECT_EQ(run_update(f, logs.path, "access.log", true), "") << "nothing new";
}

// An unterminated last line is read when its item ends, and only then: the updates that meet
// the rest of it, written later, drop that rest, so the line is read once (as it was when first
// met), whether the item is small or read in many blocks.
TEST(SeenData, AnUnterminatedLastLineIsReadOnceWhateverIsAppendedLater) {
    struct Case {
        const char* name;
        std::vector<std::string> appended;  // the log after each run: the text added to it
        std::vector<std::string> want;      // what each run reads
        int64_t block;
    };
    const std::string big = lines(0, 2000, 40);  // 80000 bytes: the skip goes past the first block
    const Case cases[] = {
        {"the line end alone comes later", {"one\ntwo\nthree", "\nfour\n"}, {"one\ntwo\nthree\n", "four\n"}, 1000},
        {"the rest of the line comes in two parts",
         {"one\nthr", "ee", " and more\nfour", "\n"},
         {"one\nthr\n", "", "four\n", ""},
         1000},
        {"an update meets the unterminated line first",
         {"one\n", "two", "\nthree\n"},
         {"one\n", "two\n", "three\n"},
         1000},
        {"the rest and a line end straight after a CR", {"one\r", "\ntwo\n"}, {"one\r", "\ntwo\n"}, 1000},
        {"a long log", {big + "partial", " line\n" + lines(2000, 3, 40)}, {big + "partial\n", lines(2000, 3, 40)}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        database_fixture f;
        scratch_directory logs;
        std::string log;
        for (size_t run = 0; run < c.appended.size(); ++run) {
            log += c.appended[run];
            put_file(logs / "a.log", log);
            EXPECT_EQ(run_update(f, logs.path, "a.log", run > 0, c.block), c.want[run]) << "run " << run;
        }
    }
}

TEST(SeenData, SkipsLongerThanTheFirstBlockLoseNoByte) {
    database_fixture f;
    scratch_directory logs;
    const std::string first = lines(0, 2000, 40);  // 80000 bytes, many blocks
    put_file(logs / "big.log", first);
    EXPECT_EQ(run_update(f, logs.path, "big.log", false, 4096).size(), first.size());
    const std::string added = lines(2000, 5, 40);
    put_file(logs / "big.log", first + added);
    EXPECT_EQ(run_update(f, logs.path, "big.log", true, 4096), added);
}

// A plain file is passed over by moving its position, a compressed one by reading it through:
// both must resume at the same byte, inside a line or not, and meet a log cut shorter alike.
TEST(SeenData, PassingOverByPositionResumesWhereReadingThroughDoes) {
    struct Case {
        const char* name;
        std::string first, then;  // the log at the first run and at the update
        std::string want;         // what the update reads
    };
    const std::string big = lines(0, 2000, 40);
    const Case cases[] = {
        {"lines appended", big, big + lines(2000, 3, 40), lines(2000, 3, 40)},
        {"the rest of a partial line appended", big + "partial", big + "partial line\n" + lines(2000, 3, 40),
         lines(2000, 3, 40)},
        // Every byte lies before the position read up to: nothing is read twice.
        {"cut shorter with the same start", big, lines(0, 1000, 40) + "new\n", ""},
    };
    for (const Case& c : cases) {
        for (const char* name : {"a.log", "a.log.gz"}) {
            SCOPED_TRACE(std::string(c.name) + " in " + name);
            database_fixture f;
            scratch_directory logs;
            const auto put = [&](const std::string& text) {
                if (std::string(name).ends_with(".gz")) {
                    gzFile out = gzopen((logs / name).c_str(), "wb");
                    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
                    gzclose(out);
                } else {
                    put_file(logs / name, text);
                }
            };
            put(c.first);
            run_update(f, logs.path, name, false, 4096);
            put(c.then);
            EXPECT_EQ(run_update(f, logs.path, name, true, 4096), c.want);
        }
    }
}

TEST(SeenData, ACreateRunReadsEverythingEvenWhenSeenBefore) {
    database_fixture f;
    scratch_directory logs;
    put_file(logs / "a.log", "x\ny\n");
    run_update(f, logs.path, "a.log", false);
    EXPECT_EQ(run_update(f, logs.path, "a.log", false), "x\ny\n");
}

TEST(SeenData, FileFormAndDamagedFiles) {
    seen_data data;
    ASSERT_TRUE(parse_seen_data("12\n345\n0123456789abcdef0123456789abcdef\r\n", data));
    ASSERT_EQ(data.records.size(), 1u);
    EXPECT_EQ(data.records[0].checksummed_size, 12);
    EXPECT_EQ(data.records[0].processed_bytes, 345);
    EXPECT_EQ(data.records[0].checksum, "0123456789abcdef0123456789abcdef") << "CR LF tolerated";
    EXPECT_EQ(seen_data_text(data), "12\n345\n0123456789abcdef0123456789abcdef\n");

    seen_data big;
    ASSERT_TRUE(parse_seen_data("16384\n6000000000\n0123456789abcdef0123456789abcdef\n", big));
    EXPECT_EQ(big.records[0].processed_bytes, 6000000000) << "positions beyond 4 GiB";

    for (const char* damaged : {"12\n345\n", "x\n1\n0123456789abcdef0123456789abcdef\n",
                                "99999\n1\n0123456789abcdef0123456789abcdef\n", "12\n-1\n0123456789abcdef0123456789abcdef\n",
                                "12\n1\nnot-a-checksum\n"}) {
        seen_data d;
        EXPECT_FALSE(parse_seen_data(damaged, d)) << damaged;
    }

    database_fixture f;
    put_file(f.dir / "seendata", "garbage\n");
    scratch_directory logs;
    put_file(logs / "a.log", "x\n");
    grep_log_source source(f.ctx.t, sstring((logs.path + "/").c_str()), sstring("a.log"), false, false, true);
    source.open();
    char buffer[100];
    EXPECT_EQ(source.read(buffer, 99), 0);
    ASSERT_TRUE(f.ctx.t->error_flag);
    EXPECT_NE(std::string(error_message_text(f.ctx.t).view()).find("damaged"), std::string::npos);
}

TEST(SeenData, AFailedWriteKeepsTheOldFile) {
    database_fixture f;
    put_file(f.dir / "seendata", "1\n1\n0123456789abcdef0123456789abcdef\n");
    update_seen_record(f.ctx.t, sstring("fedcba9876543210fedcba9876543210"), 5, 7);
    f.ctx.globals.database->directory = sstring((f.dir.path + "/missing/").c_str());
    write_seen_data(f.ctx.t);
    EXPECT_TRUE(f.ctx.t->error_flag);
    EXPECT_EQ(f.seendata(), "1\n1\n0123456789abcdef0123456789abcdef\n");
}

TEST(ProcessedFilenames, NamesAreFoundBetweenEitherDelimiter) {
    test_context ctx;
    EXPECT_FALSE(filename_was_processed(ctx.t, "/logs/a.log"));
    add_processed_filename(ctx.t, "/logs/a.log");
    add_processed_filename(ctx.t, "/logs/\"q\".log");
    EXPECT_EQ(ctx.globals.database->processed_filenames, "|!|/logs/a.log|!|/logs/_q_.log|!|");
    EXPECT_TRUE(filename_was_processed(ctx.t, "/logs/a.log"));
    EXPECT_TRUE(filename_was_processed(ctx.t, "/logs/\"q\".log"));
    EXPECT_FALSE(filename_was_processed(ctx.t, "/logs/a.lo"));
    ctx.globals.database->processed_filenames = "&|&old.log&|&";
    EXPECT_TRUE(filename_was_processed(ctx.t, "old.log"));
}

TEST(ProcessedFilenames, AnUpdateSkipsFilesProcessedBeforeWhenAsked) {
    test_context ctx;
    scratch_directory logs;
    put_file(logs / "a.log", "a\n");
    put_file(logs / "b.log", "b\n");
    ctx.config.skip_processed_filenames_on_update = true;
    add_processed_filename(ctx.t, (logs / "a.log").c_str());
    grep_log_source source(ctx.t, sstring((logs.path + "/").c_str()), sstring("*.log"), false, false, true);
    source.open();
    EXPECT_EQ(joined(read_blocks(source, 100)), "b\n");
}

TEST(GlobalDateFilename, TheDateComesFromTheFileName) {
    test_context ctx;
    ctx.config.global_date_filename_regular_expression = "ex([0-9]+)\\.log";
    match_global_date_filename(ctx.t, "/logs/ex040105.log");
    EXPECT_EQ(ctx.globals.logproc->current_log_date, "040105");
    match_global_date_filename(ctx.t, "/logs/other.log");
    EXPECT_EQ(ctx.globals.logproc->current_log_date, "040105") << "a name that does not match leaves it";
}

}  // namespace

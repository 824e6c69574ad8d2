// The integer lists file: byte-exact round trip, in memory and in pieces; damaged files raise
// instead of being trusted.
#include "database/integer_list_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/core_context.h"
#include "core/error_trace.h"
#include "core/integer_list_contents.h"

namespace {

// Rewinds before reading, so the result is the whole file wherever the stream stood, and the
// switch from writing to reading is a legal one. The stream is left at its end: a test that hands
// it to the reader afterwards has to rewind it again.
std::vector<uint8_t> file_bytes(std::FILE* file) {
    std::rewind(file);
    std::vector<uint8_t> bytes;
    // An int, because fgetc returns 0 to 255 or EOF: in a byte-wide variable a stored 0xff could
    // not be told from the end of the file.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

// The caller closes the stream, and closing also deletes the temporary file. It comes back
// positioned at its first byte, ready for the reader.
std::FILE* file_with(const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::tmpfile();
    // An empty vector may have a null data(), so nothing is written for it and the file simply has
    // no bytes.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// Least significant byte first whatever the host's order: 100 becomes 64 00 00 00 in hex. Negative
// entries arrive cast to unsigned, so -1 becomes ff ff ff ff.
void put32(std::vector<uint8_t>& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A version-5 file of the given lists (lengths written twice, as the writer does).
std::vector<uint8_t> list_file(const std::vector<std::vector<int32_t>>& lists) {
    // With n lists the first length array starts at byte 5, the second at 5 + 4n and the entries
    // at 5 + 8n. For {{-1, 4}, {7}} that is 1 + 4 + 8 + 8 + 12 = 33 bytes. The damage tests patch
    // bytes by these positions.
    std::vector<uint8_t> bytes{5};
    put32(bytes, static_cast<uint32_t>(lists.size()));
    for (int twice = 0; twice < 2; ++twice)
        for (const auto& l : lists) put32(bytes, static_cast<uint32_t>(l.size()));
    for (const auto& l : lists)
        for (int32_t e : l) put32(bytes, static_cast<uint32_t>(e));
    return bytes;
}

// The text of the error stream as it stands, so it must be read before clear_error. Tests search
// it for a token and do not require it to equal one.
std::string raised_token(thread_struct* t) { return t->error_stream.str(); }

// Writing lists with additions waiting would lose them: an internal error instead.
TEST(IntegerListsFile, WritersRefuseWaitingAdditions) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, true));
    // No fold_pending_members follows, so these 600 additions are still waiting when the writers
    // run.
    for (int32_t v = 600; v >= 1; --v) lists.add_to_integer_list_later(ctx.t, 3, v);
    std::FILE* file = std::tmpfile();
    std::string bytes;
    // The three writers run one after another on the same lists. A refusal must therefore leave
    // the additions waiting: if one writer dropped them, the next would find nothing to refuse.
    const std::pair<const char*, std::function<bool()>> writers[] = {
        {"file", [&] { return write_integer_lists(ctx.t, lists, file, "lists"); }},
        {"memory", [&] { return append_integer_lists(ctx.t, lists, bytes); }},
        {"pieces",
         [&] { return write_integer_lists_in_pieces(ctx.t, lists, 256, [](const void*, size_t) { return true; }); }},
    };
    for (const auto& [name, write] : writers) {
        EXPECT_FALSE(write()) << name;
        EXPECT_TRUE(ctx.t->error_flag) << name;
        // The flag belongs to the shared thread; left set, it would satisfy the next writer's
        // check without that writer raising anything.
        clear_error(ctx.t);
    }
    std::fclose(file);
}

TEST(IntegerListsFile, HundredEmptyListsAreVersionCountAndTwoZeroArrays) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    std::FILE* file = std::tmpfile();
    ASSERT_TRUE(write_integer_lists(ctx.t, lists, file, "empty"));
    // One version byte, four bytes of count and two arrays of 100 four-byte lengths, 809 bytes.
    // The count 100 fits into its low byte, so the other three stay 0.
    std::vector<uint8_t> want(1 + 4 + 400 + 400, 0);
    want[0] = 5;
    want[1] = 100;
    EXPECT_EQ(file_bytes(file), want);
    std::fclose(file);
}

// The hundred lists of a new object get their array slots at the first addition: whichever lists
// are touched first, the count stays a hundred (in the file too) and the slots add no bytes to
// what the object was counted as.
TEST(IntegerListsFile, FirstAdditionsKeepTheHundredLists) {
    core_test_context ctx;
    // The first list, the last, some between them, and groups in rising and in mixed order, since
    // the outcome must not depend on which list comes first.
    const std::vector<std::vector<int32_t>> cases = {{0}, {3}, {60}, {99}, {3, 99}, {5, 40, 12}};
    for (const auto& touched : cases) {
        integer_lists lists;
        ASSERT_TRUE(lists.construct(ctx.t, true));
        const int64_t empty = lists.byte_counter();
        for (int32_t list : touched) {
            // The member is list + 1 because 0 is not a valid member and list 0 is among the
            // cases. Folding after each addition makes the lists get their first member in the
            // order given, not together in one fold.
            lists.add_to_integer_list_later(ctx.t, list, list + 1);
            lists.fold_pending_members(ctx.t);
        }
        lists.release_pending_batch();
        ASSERT_FALSE(ctx.t->error_flag);
        EXPECT_EQ(lists.list_count(), 100u);
        EXPECT_EQ(lists.byte_counter(), empty);  // a list of one entry lies in its slot

        std::FILE* file = std::tmpfile();
        ASSERT_TRUE(write_integer_lists(ctx.t, lists, file, "touched"));
        std::vector<uint8_t> want(1 + 4 + 400 + 400, 0);
        want[0] = 5;
        want[1] = 100;
        // Entries lie in the file by list number, not in the order of the additions: touching 5,
        // 40, 12 gives the members 6, 13, 41.
        std::vector<int32_t> sorted = touched;
        std::sort(sorted.begin(), sorted.end());
        for (int32_t list : sorted) {
            // Each touched list has length 1 in both arrays, which start at bytes 5 and 405: for
            // list 3 these are bytes 17 and 417.
            want[5 + 4 * list] = want[405 + 4 * list] = 1;
            const int32_t member = list + 1;
            const auto* bytes = reinterpret_cast<const uint8_t*>(&member);
            want.insert(want.end(), bytes, bytes + 4);
        }
        EXPECT_EQ(file_bytes(file), want);
        std::fclose(file);
        lists.destroy();
        EXPECT_EQ(lists.byte_counter(), 400);  // what an object without lists is counted as
    }
}

TEST(IntegerListsFile, RoundTripIsByteExact) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    // A fixed seed gives the same numbers on each run. List numbers up to 149 take the object past
    // its first hundred lists, and the + 1 keeps members at 1 to 400.
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i)
        lists.add_to_integer_list(ctx.t, static_cast<int32_t>(random() % 150), static_cast<int32_t>(random() % 400 + 1));
    std::FILE* first = std::tmpfile();
    ASSERT_TRUE(write_integer_lists(ctx.t, lists, first, "first"));
    const std::vector<uint8_t> written = file_bytes(first);
    // The expected bytes come from entries_of, the stored form with negative range starts, laid
    // out by list_file. The writer is thus compared with a separate statement of the format, not
    // with itself.
    EXPECT_EQ(written, list_file([&] {
                  std::vector<std::vector<int32_t>> all;
                  for (uint32_t i = 0; i < lists.list_count(); ++i) all.push_back(entries_of(lists, static_cast<int32_t>(i)));
                  return all;
              }()));

    integer_lists read_back;
    // file_bytes left the stream at its end, where the reader would find an empty file and report
    // success with no lists.
    std::rewind(first);
    ASSERT_TRUE(read_integer_lists(ctx.t, read_back, first, "first"));
    // Members are compared here with ranges expanded; that the stored entries also agree follows
    // from the second file having the same bytes.
    ASSERT_EQ(read_back.list_count(), lists.list_count());
    for (uint32_t i = 0; i < lists.list_count(); ++i)
        EXPECT_EQ(members_of(read_back, static_cast<int32_t>(i)), members_of(lists, static_cast<int32_t>(i))) << i;
    std::FILE* second = std::tmpfile();
    ASSERT_TRUE(write_integer_lists(ctx.t, read_back, second, "second"));
    EXPECT_EQ(file_bytes(second), written);
    // The in-memory form is the same bytes, after what the string held.
    std::string in_memory = "held";
    ASSERT_TRUE(append_integer_lists(ctx.t, lists, in_memory));
    EXPECT_EQ(in_memory.substr(0, 4), "held");
    EXPECT_EQ(std::vector<uint8_t>(in_memory.begin() + 4, in_memory.end()), written);
    // So is the form written in pieces, whether a piece holds many lists, a few or less than one.
    for (const size_t piece : {size_t{16}, size_t{256}, size_t{1} << 16}) {
        std::vector<uint8_t> pieces;
        size_t writes = 0;
        ASSERT_TRUE(write_integer_lists_in_pieces(ctx.t, lists, piece, [&](const void* data, size_t bytes) {
            const auto* from = static_cast<const uint8_t*>(data);
            pieces.insert(pieces.end(), from, from + bytes);
            ++writes;
            return true;
        }));
        EXPECT_EQ(pieces, written) << piece;
        // More than one write is expected exactly when a piece is smaller than the file. The
        // entries take at most 12000 bytes, so the largest piece, 65536, holds the file in one
        // write.
        EXPECT_EQ(writes > 1, piece < written.size()) << piece;
    }
    // A failed write stops the pieces there.
    size_t writes = 0;
    // The first call returns true (1 < 2), the second false (2 < 2). The length arrays alone need
    // more than three pieces of 256 bytes, so a count of 2 shows that no write was tried after the
    // failed one.
    EXPECT_FALSE(write_integer_lists_in_pieces(ctx.t, lists, 256, [&](const void*, size_t) { return ++writes < 2; }));
    EXPECT_EQ(writes, 2u);

    // What was read takes more members like any other list.
    read_back.add_to_integer_list(ctx.t, 0, 100000);
    EXPECT_EQ(entries_of(read_back, 0).back(), 100000);
    EXPECT_FALSE(ctx.t->error_flag);
    std::fclose(first);
    std::fclose(second);
}

TEST(IntegerListsFile, ListsReadFromAFileChangeLikeAnyOther) {
    core_test_context ctx;
    // The lists of a file read share one block: changing one must leave its neighbours intact
    // and free nothing that the block owns (the sanitizer sees a wrong free).
    const std::vector<std::vector<int32_t>> stored = {{-1, 4}, {-10, 12, 20, 30}, {7}};
    // One way of changing list 1, with the entries expected afterwards in stored form, where a
    // negative entry starts a range that the next entry ends. Lists 0 and 2 are the neighbours
    // that must stay as they were.
    struct Case {
        const char* name;
        std::function<void(integer_lists&)> change;
        std::vector<int32_t> list1;
    };
    integer_lists source;
    ASSERT_TRUE(source.construct(ctx.t, false));
    // Merged into 10-12, 20, 30, these values show both kinds of joining: 13 extends the first
    // range to 10-13, and 25 and 26 become a range of their own.
    for (int32_t v : {13, 25, 26}) source.add_to_integer_list(ctx.t, 0, v);
    // The thirty even numbers 42 to 100 never touch each other, so no range forms and the list
    // must grow from 4 entries to 34.
    std::vector<int32_t> with_evens{-10, 12, 20, 30};
    for (int32_t v = 42; v <= 100; v += 2) with_evens.push_back(v);
    const Case cases[] = {
        {"insert in the middle", [&](integer_lists& l) { l.add_to_integer_list(ctx.t, 1, 25); }, {-10, 12, 20, 25, 30}},
        {"many inserts",
         [&](integer_lists& l) {
             // From high to low, so each new member belongs before those just added, and the
             // entries behind it have to move.
             for (int32_t v = 100; v > 40; v -= 2) l.add_to_integer_list(ctx.t, 1, v);
         },
         with_evens},
        {"folded additions",
         [&](integer_lists& l) {
             // 13 extends 10-12 to 10-13, and 21 turns the single 20 into the range 20-21, so the
             // fold ends with five entries where the block held four.
             l.add_to_integer_list_later(ctx.t, 1, 13);
             l.add_to_integer_list_later(ctx.t, 1, 21);
             l.fold_pending_members(ctx.t);
         },
         {-10, 13, -20, 21, 30}},
        {"merge", [&](integer_lists& l) { l.merge_integer_list(ctx.t, 1, source, 0); }, {-10, 13, 20, -25, 26, 30}},
        {"from flags",
         [&](integer_lists& l) {
             // The position in the array is the member, so positions 1 and 3 give {1, 3}. Position
             // 3 counts although 3 is also the last argument: that bound is inclusive.
             const uint8_t flags[] = {0, 1, 0, 1, 0};
             l.set_integer_list_from_flags(ctx.t, 1, flags, 3);
         },
         {1, 3}},
        {"clear", [&](integer_lists& l) { l.clear_integer_list(ctx.t, 1); }, {}},
    };
    // Each case reads the file anew, so no change builds on an earlier one. The stream is closed
    // before the change, so the lists must not need it any more.
    for (const Case& c : cases) {
        integer_lists lists;
        std::FILE* file = file_with(list_file(stored));
        ASSERT_TRUE(read_integer_lists(ctx.t, lists, file, "stored"));
        std::fclose(file);
        c.change(lists);
        ASSERT_FALSE(ctx.t->error_flag) << c.name << ": " << ctx.t->error_stream.str();
        EXPECT_EQ(entries_of(lists, 1), c.list1) << c.name;
        EXPECT_EQ(entries_of(lists, 0), stored[0]) << c.name;
        EXPECT_EQ(entries_of(lists, 2), stored[2]) << c.name;
    }
}

TEST(IntegerListsFile, EmptyFileGivesNoListsAndThenGrows) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    // Something for the read to replace: an empty file is a successful read that leaves no lists,
    // not one that keeps the old ones.
    lists.add_to_integer_list(ctx.t, 1, 1);
    std::FILE* file = file_with({});
    ASSERT_TRUE(read_integer_lists(ctx.t, lists, file, "empty"));
    EXPECT_EQ(lists.list_count(), 0u);
    lists.add_to_integer_list(ctx.t, 5, 3);
    // Adding to list 5 makes more lists than the six needed to reach it; the count includes the
    // empty ones.
    EXPECT_EQ(lists.list_count(), 11u);
    EXPECT_EQ(entries_of(lists, 5), std::vector<int32_t>{3});
    EXPECT_FALSE(ctx.t->error_flag);
    std::fclose(file);
}

TEST(IntegerListsFile, DamagedFilesRaise) {
    core_test_context ctx;
    // 45 bytes: 5 of head, 24 of lengths and 16 of entries. The truncated cases are cut from it.
    const std::vector<uint8_t> good = list_file({{}, {-1, 3, 7}, {2}});
    // A null param2 means that the second message parameter is not checked for that case.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* token;
        const char* param2;
    };
    // For a version error the second parameter is the version expected. For the count 0xffffffff
    // it is the size of one length array, 4 * 4294967295 = 17179869180, which does not fit in 32
    // bits, so the reader must compute it in a wider type.
    std::vector<Case> cases = {
        {"old version", {4, 0, 0, 0, 0}, "{ERROR_DATABASE_VERSION}", "5"},
        {"count without its arrays", {5, 0xff, 0xff, 0xff, 0xff}, "{ERROR_DATABASE_READ_SHORT}", "17179869180"},
        {"length beyond the file", list_file({{1}, {}}), "{ERROR_DATABASE_READ_SHORT}", nullptr},
        {"negative length", list_file({{}}), "{ERROR_INTEGER_LIST_CORRUPT}", "0"},
        {"range start at the end", list_file({{1, -5}}), "{ERROR_INTEGER_LIST_CORRUPT}", "0"},
        {"descending members", list_file({{}, {7, 3}}), "{ERROR_INTEGER_LIST_CORRUPT}", "1"},
        {"range end below its start", list_file({{-5, 4}}), "{ERROR_INTEGER_LIST_CORRUPT}", "0"},
        {"zero member", list_file({{0}}), "{ERROR_INTEGER_LIST_CORRUPT}", "0"},
        {"repeated member", list_file({{2}, {3, 3}}), "{ERROR_INTEGER_LIST_CORRUPT}", "1"},
        {"member repeated as a range start", list_file({{3, -3, 5}}), "{ERROR_INTEGER_LIST_CORRUPT}", "0"},
        {"range end repeated as a member", list_file({{-3, 5, 5}}), "{ERROR_INTEGER_LIST_CORRUPT}", "0"},
    };
    // Lengths that claim more entries than there are bytes.
    cases[2].bytes[5] = 0x40;
    // Both copies of list 0's length now say 64 where 1 stood. They agree with each other, so what
    // is left to find is that 256 bytes of entries are claimed and 4 are there.
    cases[2].bytes[13] = 0x40;
    // A length of -1 in both arrays.
    for (size_t i : {5, 6, 7, 8, 9, 10, 11, 12}) cases[3].bytes[i] = 0xff;
    cases[3].bytes.resize(13);
    // Every cut from 1 to 44 bytes must be reported as short. Cut 0 is left out because an empty
    // file is valid and gives no lists.
    for (size_t cut = 1; cut < good.size(); ++cut)
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut), "{ERROR_DATABASE_READ_SHORT}", nullptr});

    for (const Case& c : cases) {
        integer_lists lists;
        // A constructed object starts with a hundred lists, so the count of 0 checked below shows
        // that a failed read also gives up what was there before.
        ASSERT_TRUE(lists.construct(ctx.t, false));
        std::FILE* file = file_with(c.bytes);
        EXPECT_FALSE(read_integer_lists(ctx.t, lists, file, "damaged")) << c.name << " " << c.bytes.size();
        std::fclose(file);
        EXPECT_TRUE(ctx.t->error_flag) << c.name;
        EXPECT_NE(raised_token(ctx.t).find(c.token), std::string::npos) << c.name << ": " << raised_token(ctx.t);
        EXPECT_EQ(std::string(message_parameter(ctx.t, 1).view()), "damaged") << c.name;
        if (c.param2) {
            EXPECT_EQ(std::string(message_parameter(ctx.t, 2).view()), c.param2) << c.name;
        }
        EXPECT_EQ(lists.list_count(), 0u) << c.name;  // nothing half-read stays usable
        // The cases share one thread, and an error left in place would be mistaken for the next
        // case's.
        clear_error(ctx.t);
    }
    // The found version is reported.
    integer_lists lists;
    std::FILE* file = file_with({4, 0, 0, 0, 0});
    read_integer_lists(ctx.t, lists, file, "old");
    EXPECT_EQ(std::string(message_parameter(ctx.t, 3).view()), "4");
    std::fclose(file);
}

// The lists of a file are checked together, one list after another in one block: where one
// list ends and the next begins, the entries may fall or both be range starts' neighbours, and
// that is no damage; a damaged list is named whichever neighbours it has.
TEST(IntegerListsFile, EachListIsCheckedApartFromItsNeighbours) {
    core_test_context ctx;
    // The one int32_t whose negation does not fit the type, so a check that simply negates a range
    // start to compare it would go wrong here.
    const int32_t lowest = INT32_MIN;
    struct Case {
        std::vector<std::vector<int32_t>> lists;
        int damaged;  // the list named, -1 for none
    };
    // In the good cases 9 may be followed by the next list's -1, and a range may end at the
    // highest int32_t. In the others an empty list still counts towards the number named, a range
    // start may not be closed by a following list or by the end of the block, and in the last case
    // the 8 that ends list 2 must not draw the blame away from list 3.
    const Case cases[] = {
        {{{-5, 9}, {-1, 3}, {2}, {}, {-7, 8}}, -1},
        {{{9}, {1, 2}, {-3, 4}}, -1},
        {{{-2147483646, 2147483647}, {1}}, -1},
        {{{1}, {5, 3}}, 1},
        {{{9}, {1, 2}, {7, 3}}, 2},
        {{{9}, {-4, 6}, {}, {-1, -3, 5}}, 3},
        {{{3}, {-4}}, 1},
        {{{-2, 4}, {0}, {6}}, 1},
        {{{5}, {6, 0}}, 1},
        {{{1}, {lowest, 5}}, 1},
        {{{2}, {3, lowest}}, 1},
        {{{4, 6}, {7}, {8}, {8, 8}}, 3},
    };
    for (const Case& c : cases) {
        integer_lists lists;
        std::FILE* file = file_with(list_file(c.lists));
        const bool read = read_integer_lists(ctx.t, lists, file, "lists");
        std::fclose(file);
        const std::string name = ::testing::PrintToString(c.lists);
        EXPECT_EQ(read, c.damaged < 0) << name;
        if (c.damaged < 0) {
            for (size_t l = 0; l < c.lists.size(); ++l)
                EXPECT_EQ(entries_of(lists, static_cast<int32_t>(l)), c.lists[l]) << name;
            // The checks after this are for refused files: the list named, and no lists left.
            continue;
        }
        EXPECT_NE(raised_token(ctx.t).find("{ERROR_INTEGER_LIST_CORRUPT}"), std::string::npos) << name;
        EXPECT_EQ(std::string(message_parameter(ctx.t, 2).view()), std::to_string(c.damaged)) << name;
        EXPECT_EQ(lists.list_count(), 0u) << name;
        clear_error(ctx.t);
    }
}

// Sections of a buffer file each hold their lists, one after another in one stream: each read
// counts the bytes left from where the stream stands, and a cut last one is still short.
TEST(IntegerListsFile, ReadsListsOneAfterAnotherFromOneStream) {
    core_test_context ctx;
    // The first section takes 33 bytes and the second 41. With one byte cut, the first read must
    // still succeed and the second finds 40 bytes.
    std::vector<uint8_t> bytes = list_file({{}, {-1, 3, 7}});
    const std::vector<uint8_t> second = list_file({{}, {4}, {-8, 9}});
    bytes.insert(bytes.end(), second.begin(), second.end());
    for (const size_t cut : {size_t{0}, size_t{1}}) {
        std::vector<uint8_t> content(bytes.begin(), bytes.end() - static_cast<ptrdiff_t>(cut));
        std::FILE* file = file_with(content);
        integer_lists first_lists, second_lists;
        // This read must leave the stream right after its last entry, at byte 33: anything taken
        // beyond that would be missing from the second section.
        ASSERT_TRUE(read_integer_lists(ctx.t, first_lists, file, "sections")) << cut;
        EXPECT_EQ(members_of(first_lists, 1), (std::vector<int32_t>{1, 2, 3, 7}));
        EXPECT_EQ(read_integer_lists(ctx.t, second_lists, file, "sections"), cut == 0) << cut;
        std::fclose(file);
        if (cut == 0) {
            EXPECT_EQ(members_of(second_lists, 1), (std::vector<int32_t>{4}));
            EXPECT_EQ(members_of(second_lists, 2), (std::vector<int32_t>{8, 9}));
        } else {
            EXPECT_NE(raised_token(ctx.t).find("{ERROR_DATABASE_READ_SHORT}"), std::string::npos);
            clear_error(ctx.t);
        }
    }
}

// A pipe has no size to ask for and no position to return to, so the reader has to notice a short
// file from the reading itself. The last case promises three lists and then gives a single byte of
// their lengths.
TEST(IntegerListsFile, ReadsFromAStreamThatCannotSeek) {
    core_test_context ctx;
    for (const auto& [bytes, ok] : {std::pair{list_file({{}, {-1, 3, 7}, {2}}), true},
                                    std::pair{list_file({{}, {-1, 3, 7}}), true},
                                    std::pair{std::vector<uint8_t>{5, 3, 0, 0, 0, 9}, false}}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The few dozen bytes fit into the pipe's buffer, so they can be written before anyone
        // reads and no second thread is needed.
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Without this the reader would never see the end of the data, and the short case would
        // wait forever instead of raising.
        close(fds[1]);
        // The stream takes over the descriptor, so the fclose below closes the read end too.
        std::FILE* file = fdopen(fds[0], "rb");
        integer_lists lists;
        EXPECT_EQ(read_integer_lists(ctx.t, lists, file, "pipe"), ok);
        std::fclose(file);
        if (ok) {
            EXPECT_EQ(members_of(lists, 1), (std::vector<int32_t>{1, 2, 3, 7}));
        } else {
            EXPECT_NE(raised_token(ctx.t).find("{ERROR_DATABASE_READ_SHORT}"), std::string::npos);
            clear_error(ctx.t);
        }
    }
}

TEST(IntegerListsFile, ShortWriteRaises) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/vantrel-lists-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Opened for reading, so writing to the stream fails whatever rights the user has; file
    // permissions would not stop a test run as root.
    std::FILE* read_only = std::fopen(path, "rb");
    EXPECT_FALSE(write_integer_lists(ctx.t, lists, read_only, "lists.dat"));
    std::fclose(read_only);
    unlink(path);
    EXPECT_NE(raised_token(ctx.t).find("{ERROR_WRITE_SHORT}"), std::string::npos);
    // The name reported is the one passed to the writer, not the path of the file behind the
    // stream.
    EXPECT_EQ(std::string(message_parameter(ctx.t, 1).view()), "lists.dat");
    EXPECT_EQ(std::string(message_parameter(ctx.t, 2).view()), "1");
    EXPECT_EQ(std::string(message_parameter(ctx.t, 3).view()), "32");
}

}  // namespace

// Integer lists: canonical range form under any insertion order, flags in and out, and lists
// read into one shared block. (Their file layout: database/integer_list_files_test.cpp.)
#include "core/integer_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "core/error_trace.h"
#include "core/core_context.h"
#include "core/integer_list_contents.h"

namespace {

// The one canonical encoding of a set.
std::vector<int32_t> canonical(const std::set<int32_t>& members) {
    std::vector<int32_t> out;
    for (auto it = members.begin(); it != members.end();) {
        int32_t first = *it, last = *it;
        for (++it; it != members.end() && *it == last + 1; ++it) last = *it;
        if (first == last) {
            out.push_back(first);
        } else {
            out.push_back(-first);
            out.push_back(last);
        }
    }
    return out;
}

// Replaces the lists by the given entries as a reader of a file does: every list in one shared
// block.
void read_into(thread_struct* t, integer_lists& lists, const std::vector<std::vector<int32_t>>& stored) {
    int32_t* lengths = lists.lengths_to_read(t, static_cast<uint32_t>(stored.size()));
    ASSERT_NE(lengths, nullptr);
    size_t entries = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        lengths[i] = static_cast<int32_t>(stored[i].size());
        entries += stored[i].size();
    }
    if (entries == 0) return;
    int32_t* block = lists.entries_to_read(t, entries * sizeof(int32_t));
    ASSERT_NE(block, nullptr);
    for (const auto& list : stored) block = std::copy(list.begin(), list.end(), block);
}

std::string raised_token(thread_struct* t) { return t->error_stream.str(); }

TEST(IntegerLists, InsertionKeepsTheRangeForm) {
    core_test_context ctx;
    struct Case {
        const char* name;
        std::vector<int32_t> adds;
        std::vector<int32_t> entries;
    };
    const Case cases[] = {
        {"ascending run", {1, 2, 3}, {-1, 3}},
        {"run from the middle", {3, 1, 2}, {-1, 3}},
        {"gap filled", {5, 7, 6}, {-5, 7}},
        {"inside a range", {1, 2, 3, 2}, {-1, 3}},
        {"joins two ranges", {1, 2, 3, 5, 6, 7, 4}, {-1, 7}},
        {"single joins the range after it", {1, 3, 4, 5, 2}, {-1, 5}},
        {"mixed", {1, 2, 3, 7, 9, 10}, {-1, 3, 7, -9, 10}},
        {"descending singles", {10, 8, 6, 4}, {4, 6, 8, 10}},
        {"descending pair", {10, 9}, {-9, 10}},
        {"before a range start", {5, 6, 4}, {-4, 6}},
        {"after a range end, before a single", {1, 2, 9, 3}, {-1, 3, 9}},
        {"single before single", {9, 3, 4}, {-3, 4, 9}},
        {"front", {5, 6, 1}, {1, -5, 6}},
        {"largest value", {2147483647, 2147483646, 1}, {1, -2147483646, 2147483647}},
    };
    for (const Case& c : cases) {
        integer_lists lists;
        ASSERT_TRUE(lists.construct(ctx.t, false));
        for (int32_t v : c.adds) lists.add_to_integer_list(ctx.t, 0, v);
        EXPECT_EQ(entries_of(lists, 0), c.entries) << c.name;
    }
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(IntegerLists, RandomInsertsMatchASet) {
    core_test_context ctx;
    struct Case {
        uint32_t seed;
        int32_t highest;
        int adds;
    };
    // Small ranges make long runs and many joins; a wide one mostly singles.
    const Case cases[] = {{1, 40, 200}, {2, 300, 1000}, {3, 5000, 3000}, {4, 2000000000, 2000}};
    for (const Case& c : cases) {
        integer_lists lists;
        ASSERT_TRUE(lists.construct(ctx.t, true));
        std::set<int32_t> model;
        std::mt19937 random(c.seed);
        std::uniform_int_distribution<int32_t> value(1, c.highest);
        for (int i = 0; i < c.adds; ++i) {
            const int32_t v = value(random);
            lists.add_to_integer_list(ctx.t, 7, v);
            model.insert(v);
            if (i % 50 == 0) {
                ASSERT_EQ(entries_of(lists, 7), canonical(model)) << "seed " << c.seed << " after " << i;
            }
        }
        ASSERT_FALSE(ctx.t->error_flag);
        EXPECT_EQ(entries_of(lists, 7), canonical(model)) << "seed " << c.seed;
        EXPECT_EQ(members_of(lists, 7), std::vector<int32_t>(model.begin(), model.end())) << "seed " << c.seed;
        EXPECT_EQ(lists.integer_list_count(ctx.t, 7), static_cast<int64_t>(model.size()));
        EXPECT_EQ(lists.member_counter(), static_cast<int64_t>(model.size()));
    }
}

TEST(IntegerLists, CountIterationAndEmptiness) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    for (int32_t v : {7, 1, 2, 3}) lists.add_to_integer_list(ctx.t, 4, v);
    EXPECT_EQ(entries_of(lists, 4), (std::vector<int32_t>{-1, 3, 7}));
    EXPECT_EQ(lists.integer_list_count(ctx.t, 4), 4);
    integer_list_iterator it;
    EXPECT_EQ(lists.integer_list_first(4, it), 1);
    for (int32_t want : {2, 3, 7, 0, 0}) EXPECT_EQ(integer_list_next(it), want);

    EXPECT_EQ(lists.integer_list_first(5, it), 0);
    EXPECT_EQ(lists.integer_list_first(100000, it), 0);
    EXPECT_TRUE(lists.integer_list_is_empty(ctx.t, 5));
    EXPECT_TRUE(lists.integer_list_is_empty(ctx.t, 100000));
    EXPECT_FALSE(lists.integer_list_is_empty(ctx.t, 4));
    EXPECT_EQ(lists.integer_list_count(ctx.t, 100000), 0);

    lists.clear_integer_list(ctx.t, 4);
    EXPECT_TRUE(lists.integer_list_is_empty(ctx.t, 4));
    lists.add_to_integer_list(ctx.t, 4, 7);  // the last value was reset with the list
    EXPECT_EQ(entries_of(lists, 4), std::vector<int32_t>{7});
}

TEST(IntegerLists, ListNumbersBeyondTheCountGrowTheArrays) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    EXPECT_EQ(lists.list_count(), 100u);
    lists.add_to_integer_list(ctx.t, 3, 9);
    lists.add_to_integer_list(ctx.t, 250, 4);
    EXPECT_EQ(lists.list_count(), 501u);
    EXPECT_EQ(entries_of(lists, 3), std::vector<int32_t>{9});
    EXPECT_EQ(entries_of(lists, 250), std::vector<int32_t>{4});

    // A list of many members keeps growing its entry array.
    for (int32_t v = 1; v <= 20000; v += 2) lists.add_to_integer_list(ctx.t, 1, v);
    EXPECT_EQ(lists.length(1), 10000);
    EXPECT_FALSE(ctx.t->error_flag);
}

// Where bytes are counted against a limit, the arrays grow to what is asked and no further, and
// a long list's slack stays a fraction of it; what the lists hold is the same.
TEST(IntegerLists, CountedListsGrowByWhatIsAsked) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, true));
    lists.add_to_integer_list(ctx.t, 7, 70);
    const int64_t before = lists.byte_counter();
    ASSERT_TRUE(lists.reserve_lists(ctx.t, 130));
    EXPECT_EQ(lists.list_count(), 130u);
    EXPECT_EQ(lists.byte_counter() - before, 30 * 20);  // a pointer and three integers a list
    ASSERT_TRUE(lists.reserve_lists(ctx.t, 120));  // never shrinks
    EXPECT_EQ(lists.list_count(), 130u);
    EXPECT_EQ(entries_of(lists, 7), std::vector<int32_t>{70});

    std::set<int32_t> model;
    for (int32_t v = 1; v <= 40000; v += 3) {
        lists.add_to_integer_list_later(ctx.t, 129, v);
        model.insert(v);
    }
    lists.fold_pending_members(ctx.t);
    lists.release_pending_batch();
    ASSERT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(members_of(lists, 129), std::vector<int32_t>(model.begin(), model.end()));
    const int64_t held = lists.byte_counter() - before - 30 * 20;
    EXPECT_LE(held, static_cast<int64_t>(model.size()) * 4 * 5 / 4 + 64);
}

TEST(IntegerLists, InvalidMembersAndListsRaise) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    for (std::pair<int32_t, int32_t> bad : {std::pair{0, 0}, std::pair{0, -3}, std::pair{-1, 5}}) {
        lists.add_to_integer_list(ctx.t, bad.first, bad.second);
        EXPECT_TRUE(ctx.t->error_flag) << bad.first << " " << bad.second;
        EXPECT_NE(raised_token(ctx.t).find("{ERROR_INTERNAL_MISC}"), std::string::npos);
        clear_error(ctx.t);
    }
    EXPECT_TRUE(lists.integer_list_is_empty(ctx.t, 0));
}

// A later addition of several members that meets an invalid one raises, and the members before
// it still wait and join their list at the fold, after those of the calls around it.
TEST(IntegerLists, LaterMembersBeforeAnInvalidOneStillWait) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, true));
    const int32_t first[] = {20, 21}, broken[] = {5, 6, 0, 9}, last[] = {40};
    lists.add_to_integer_list_later(ctx.t, 2, first, 2);
    lists.add_to_integer_list_later(ctx.t, 3, broken, 4);
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
    lists.add_to_integer_list_later(ctx.t, 3, last, 1);
    lists.add_to_integer_list_later(ctx.t, 2, last, 1);
    EXPECT_EQ(lists.pending_member_count(), 6u);
    lists.fold_pending_members(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    EXPECT_EQ(members_of(lists, 2), (std::vector<int32_t>{20, 21, 40}));
    EXPECT_EQ(members_of(lists, 3), (std::vector<int32_t>{5, 6, 40}));
    EXPECT_EQ(lists.member_counter(), 6);
}

TEST(IntegerLists, SetFromFlags) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, false));
    const uint8_t flags[] = {0, 1, 1, 1, 0, 1, 0};
    lists.set_integer_list_from_flags(ctx.t, 2, flags, 5);
    EXPECT_EQ(entries_of(lists, 2), (std::vector<int32_t>{-1, 3, 5}));

    // The value added last before the replacement can be added again afterwards.
    lists.add_to_integer_list(ctx.t, 9, 4);
    const uint8_t only_two[] = {0, 0, 1, 0, 0, 0};
    lists.set_integer_list_from_flags(ctx.t, 9, only_two, 4);
    EXPECT_EQ(entries_of(lists, 9), std::vector<int32_t>{2});
    lists.add_to_integer_list(ctx.t, 9, 4);
    EXPECT_EQ(entries_of(lists, 9), (std::vector<int32_t>{2, 4}));

    // Many runs: the entry array is replaced by a larger one, and adds still work after it.
    std::vector<uint8_t> many(2002, 0);
    for (int i = 1; i <= 2000; ++i) many[i] = (i % 3) != 0;
    lists.set_integer_list_from_flags(ctx.t, 9, many.data(), 2000);
    std::set<int32_t> model;
    for (int i = 1; i <= 2000; ++i)
        if (many[i]) model.insert(i);
    EXPECT_EQ(entries_of(lists, 9), canonical(model));
    lists.add_to_integer_list(ctx.t, 9, 3);
    model.insert(3);
    EXPECT_EQ(entries_of(lists, 9), canonical(model));

    const uint8_t none[] = {0, 0, 0};
    lists.set_integer_list_from_flags(ctx.t, 9, none, 1);
    EXPECT_TRUE(lists.integer_list_is_empty(ctx.t, 9));
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(IntegerLists, MergeAddsEveryMember) {
    core_test_context ctx;
    integer_lists a, b;
    ASSERT_TRUE(a.construct(ctx.t, false));
    ASSERT_TRUE(b.construct(ctx.t, false));
    for (int32_t v : {1, 2, 3, 4, 5, 9}) a.add_to_integer_list(ctx.t, 1, v);
    for (int32_t v : {6, 7, 20}) b.add_to_integer_list(ctx.t, 3, v);
    a.merge_integer_list(ctx.t, 1, b, 3);
    EXPECT_EQ(entries_of(a, 1), (std::vector<int32_t>{-1, 7, 9, 20}));
    a.merge_integer_list(ctx.t, 2, a, 1);  // from another list of the same object
    EXPECT_EQ(entries_of(a, 2), (std::vector<int32_t>{-1, 7, 9, 20}));
    a.merge_integer_list(ctx.t, 1, a, 1);
    EXPECT_EQ(entries_of(a, 1), (std::vector<int32_t>{-1, 7, 9, 20}));
    a.merge_integer_list(ctx.t, 300, b, 3);  // grows the target's arrays
    EXPECT_EQ(entries_of(a, 300), (std::vector<int32_t>{-6, 7, 20}));
    EXPECT_FALSE(ctx.t->error_flag);
}

// A list above the target's end is appended as it stands; one that touches the end merges.
TEST(IntegerLists, MergeAboveTheEndAppendsOrJoins) {
    core_test_context ctx;
    struct Case {
        std::vector<int32_t> target, source, merged;
    };
    const Case cases[] = {
        {{}, {3, 4, 5, 9}, {-3, 5, 9}},
        {{1, 2, 5}, {7, 8, 20}, {-1, 2, 5, -7, 8, 20}},
        {{1, 2, 5}, {6, 7, 20}, {-1, 2, -5, 7, 20}},       // starts right after the end: joins it
        {{1, 2, 3}, {4}, {-1, 4}},
        {{1, 9}, {10, 2147483647}, {1, -9, 10, 2147483647}},
        {{4}, {1, 2, 3}, {-1, 4}},                          // below: merged
        {{1, 2, 3, 7}, {2, 7}, {-1, 3, 7}},                 // nothing new
    };
    for (const Case& c : cases) {
        integer_lists target, source;
        ASSERT_TRUE(target.construct(ctx.t, true));
        ASSERT_TRUE(source.construct(ctx.t, false));
        for (int32_t v : c.target) target.add_to_integer_list(ctx.t, 1, v);
        for (int32_t v : c.source) source.add_to_integer_list(ctx.t, 2, v);
        const int64_t before = target.member_counter();
        target.merge_integer_list(ctx.t, 1, source, 2);
        ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        EXPECT_EQ(entries_of(target, 1), c.merged) << c.target.size() << " + " << c.source.size();
        EXPECT_EQ(target.member_counter() - before, target.integer_list_count(ctx.t, 1) - static_cast<int64_t>(c.target.size()));
    }
}

TEST(IntegerLists, MergeOfRandomListsIsTheUnion) {
    core_test_context ctx;
    struct Case {
        uint32_t seed;
        int32_t highest;  // small: long runs and joins across the two lists; large: singles
        int members;
    };
    const Case cases[] = {{21, 30, 20}, {22, 400, 300}, {23, 100000, 2000}, {24, 2147483647, 500}};
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        std::uniform_int_distribution<int32_t> value(1, c.highest);
        integer_lists target, source;
        ASSERT_TRUE(target.construct(ctx.t, true));
        ASSERT_TRUE(source.construct(ctx.t, false));
        std::set<int32_t> model;
        for (int round = 0; round < 5; ++round) {
            source.clear_integer_list(ctx.t, 2);
            for (int i = 0; i < c.members; ++i) {
                const int32_t v = value(random);
                (i % 2 ? source : target).add_to_integer_list(ctx.t, 2, v);
                model.insert(v);
            }
            target.merge_integer_list(ctx.t, 2, source, 2);
            ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
            ASSERT_EQ(entries_of(target, 2), canonical(model)) << "seed " << c.seed << " round " << round;
        }
        EXPECT_EQ(target.member_counter(), static_cast<int64_t>(model.size())) << "seed " << c.seed;
    }
}

// Many lists of other objects merged at once give each list the bytes that merging them one by
// one gives: dense spans (through a bitmap, runs that cross its words), sparse ones (united in
// pairs), lists with members of their own or read from a file, one part or many, empty parts.
TEST(IntegerLists, MergeOfManyPartsIsTheUnionOfOneByOne) {
    core_test_context ctx;
    struct Case {
        uint32_t seed;
        int32_t highest;  // small: dense, long runs across the parts; large: sparse singles
        int sources, members;
        bool own_from_file;  // the target's own members read as from a file, else added
        bool far_apart;      // every other member as far from 1 as the rest are near it: a sparse
                             // span made of dense runs
    };
    const Case cases[] = {
        {31, 200, 12, 40, false, false}, {32, 5000, 30, 400, true, false}, {33, 2147483647, 9, 60, false, false},
        {34, 130, 3, 300, true, false},  {35, 100000, 20, 100, false, false}, {36, 300, 16, 50, false, true},
        {37, 40, 5, 20, true, true},
    };
    constexpr int32_t list_count = 40;
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        std::uniform_int_distribution<int32_t> near(1, c.highest), list(0, list_count - 1), coin(0, 3);
        bool far = false;
        const auto value = [&](std::mt19937& r) {
            const int32_t v = near(r);
            far = c.far_apart && !far;
            return far ? 2147483647 - v + 1 : v;
        };
        std::vector<std::set<int32_t>> model(list_count);
        // The target's own members: some lists have none.
        std::vector<std::vector<int32_t>> own(list_count);
        for (int32_t l = 0; l < list_count; l += 2) {
            for (int i = 0; i < c.members; ++i) model[static_cast<size_t>(l)].insert(value(random));
            own[static_cast<size_t>(l)] = canonical(model[static_cast<size_t>(l)]);
        }
        integer_lists at_once, one_by_one;
        for (integer_lists* target : {&at_once, &one_by_one}) {
            if (c.own_from_file) {
                read_into(ctx.t, *target, own);
            } else {
                ASSERT_TRUE(target->construct(ctx.t, true));
                for (int32_t l = 0; l < list_count; ++l)
                    for (int32_t v : model[static_cast<size_t>(l)]) target->add_to_integer_list(ctx.t, l, v);
            }
        }
        std::vector<std::unique_ptr<integer_lists>> sources;
        std::vector<integer_lists::list_part> parts;
        for (int s = 0; s < c.sources; ++s) {
            sources.push_back(std::make_unique<integer_lists>());
            integer_lists& source = *sources.back();
            ASSERT_TRUE(source.construct(ctx.t, false));
            for (int k = 0; k < 8; ++k) {
                const int32_t into = list(random), row = k + 1;
                std::set<int32_t> members;
                if (coin(random) != 0)  // else an empty part
                    for (int i = 0; i < c.members; ++i) members.insert(value(random));
                for (int32_t v : members) source.add_to_integer_list(ctx.t, row, v);
                model[static_cast<size_t>(into)].insert(members.begin(), members.end());
                parts.push_back({into, &source, row});
            }
        }
        parts.push_back({list_count + 200, sources[0].get(), 1});  // beyond the lists there are
        parts.push_back({list_count + 200, sources[1].get(), 1});
        for (const integer_lists::list_part& part : parts)
            one_by_one.merge_integer_list(ctx.t, part.list, *part.other, part.other_list);
        at_once.merge_integer_lists(ctx.t, parts);
        ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        for (int32_t l = 0; l <= list_count + 200; ++l) {
            ASSERT_EQ(entries_of(at_once, l), entries_of(one_by_one, l)) << "seed " << c.seed << " list " << l;
            if (l < list_count) {
                ASSERT_EQ(entries_of(at_once, l), canonical(model[static_cast<size_t>(l)])) << "seed " << c.seed;
            }
        }
        EXPECT_EQ(at_once.list_count(), one_by_one.list_count()) << "seed " << c.seed;
        EXPECT_EQ(at_once.member_counter(), one_by_one.member_counter()) << "seed " << c.seed;
    }
}

TEST(IntegerLists, LaterAdditionsMatchASetOnceFolded) {
    core_test_context ctx;
    struct Case {
        uint32_t seed;
        int32_t lists;
        int32_t highest;
        int adds;
        int fold_every;  // 0: only the folds that the batch size starts
        int run = 0;     // members per call of the run form (a list's visitors at once); 0: one by one
    };
    // A few additions, batches that fold by themselves, lists busy enough (and values wide
    // enough) for the radix passes of a list's members, many lists of a member or two, and folds
    // between direct additions. Runs come in any order and repeat lists within a batch; a few
    // lists taking hundreds of runs a batch have members dense over their span (one in a
    // few numbers) or sparse (one in hundreds).
    const Case cases[] = {{31, 3, 50, 100, 0},         {32, 40, 3000, 30000, 0},  {33, 5, 2147483647, 5000, 0},
                          {34, 300000, 1000, 6000, 0}, {35, 20, 500, 8000, 700},  {36, 300000, 2147483647, 20000, 0, 9},
                          {37, 70, 100, 6000, 0, 40},  {38, 4, 5000, 40000, 0, 60}, {39, 3, 200000, 30000, 0, 30}};
    for (const Case& c : cases) {
        integer_lists lists;
        ASSERT_TRUE(lists.construct(ctx.t, true));
        std::vector<std::set<int32_t>> model(static_cast<size_t>(c.lists));
        std::mt19937 random(c.seed);
        std::uniform_int_distribution<int32_t> list(0, c.lists - 1), value(1, c.highest);
        for (int i = 0; i < c.adds; ++i) {
            const int32_t l = list(random), v = value(random);
            if (c.run > 0) {
                // Repeats inside a run too, apart and together.
                std::vector<int32_t> run(static_cast<size_t>(1 + i % c.run), v);
                for (size_t k = 1; k < run.size(); ++k) run[k] = k % 3 == 2 ? run[k - 1] : value(random);
                lists.add_to_integer_list_later(ctx.t, l, run.data(), run.size());
                model[static_cast<size_t>(l)].insert(run.begin(), run.end());
                continue;
            }
            if (i % 5 == 4)
                lists.add_to_integer_list(ctx.t, l, v);  // both kinds of addition on one object
            else
                lists.add_to_integer_list_later(ctx.t, l, v);
            model[static_cast<size_t>(l)].insert(v);
            if (c.fold_every && i % c.fold_every == 0) lists.fold_pending_members(ctx.t);
        }
        lists.fold_pending_members(ctx.t);
        ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        EXPECT_EQ(lists.pending_member_count(), 0u);
        int64_t members = 0;
        for (int32_t l = 0; l < c.lists; ++l) {
            ASSERT_EQ(entries_of(lists, l), canonical(model[static_cast<size_t>(l)]))
                << "seed " << c.seed << " list " << l;
            members += static_cast<int64_t>(model[static_cast<size_t>(l)].size());
        }
        EXPECT_EQ(lists.member_counter(), members) << "seed " << c.seed;
    }
}

// Lists of one or two entries (a member, a range, two members) take no array of their own:
// every operation moves a list into and out of that form, here against a set model, with lists
// read from a file, merged within one object and written back.
TEST(IntegerLists, ShortListsMatchASetThroughEveryOperation) {
    core_test_context ctx;
    constexpr int32_t list_count = 60, highest = 12;  // few members: lists stay short or just pass two entries
    std::mt19937 random(41);
    std::uniform_int_distribution<int32_t> list(0, list_count - 1), value(1, highest), operation(0, 9);
    integer_lists lists, other;
    ASSERT_TRUE(lists.construct(ctx.t, true));
    ASSERT_TRUE(other.construct(ctx.t, false));
    std::vector<std::set<int32_t>> model(list_count), other_model(list_count);
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 200; ++i) {
            const int32_t l = list(random), m = list(random), v = value(random);
            auto& members = model[static_cast<size_t>(l)];
            switch (operation(random)) {
                case 0:
                    lists.add_to_integer_list(ctx.t, l, v);
                    members.insert(v);
                    break;
                case 1:
                    lists.merge_integer_list(ctx.t, l, other, m);
                    members.insert(other_model[static_cast<size_t>(m)].begin(), other_model[static_cast<size_t>(m)].end());
                    break;
                case 2:
                    lists.fold_pending_members(ctx.t);  // the source must have no additions waiting
                    lists.merge_integer_list(ctx.t, l, lists, m);
                    members.insert(model[static_cast<size_t>(m)].begin(), model[static_cast<size_t>(m)].end());
                    break;
                case 3:
                    if (i % 7 == 0) {
                        lists.clear_integer_list(ctx.t, l);
                        members.clear();
                    } else {
                        other.add_to_integer_list(ctx.t, m, v);
                        other_model[static_cast<size_t>(m)].insert(v);
                    }
                    break;
                case 4: {
                    uint8_t flags[highest + 2] = {};
                    for (int32_t f = v; f <= highest; f += v) flags[f] = 1;
                    lists.set_integer_list_from_flags(ctx.t, l, flags, highest);
                    members.clear();
                    for (int32_t f = v; f <= highest; f += v) members.insert(f);
                    break;
                }
                default:
                    lists.add_to_integer_list_later(ctx.t, l, v);
                    members.insert(v);
            }
            ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        }
        lists.fold_pending_members(ctx.t);
        for (int32_t l = 0; l < list_count; ++l)
            ASSERT_EQ(entries_of(lists, l), canonical(model[static_cast<size_t>(l)])) << "round " << round << " list " << l;
        if (round % 10 == 9) {  // as through a file: short lists are read into the shared block
            std::vector<std::vector<int32_t>> stored;
            for (uint32_t l = 0; l < lists.list_count(); ++l) stored.push_back(entries_of(lists, static_cast<int32_t>(l)));
            read_into(ctx.t, lists, stored);
            for (int32_t l = 0; l < list_count; ++l)
                ASSERT_EQ(members_of(lists, l), std::vector<int32_t>(model[static_cast<size_t>(l)].begin(),
                                                                     model[static_cast<size_t>(l)].end()));
        }
    }

    // Lists of one member or one range hold no bytes beyond their rows.
    integer_lists counted;
    ASSERT_TRUE(counted.construct(ctx.t, true));
    const int64_t empty = counted.byte_counter();
    for (int32_t l = 0; l < 100; ++l) {
        counted.add_to_integer_list_later(ctx.t, l, 7 * l + 1);
        if (l % 2) counted.add_to_integer_list_later(ctx.t, l, 7 * l + 2);
    }
    counted.fold_pending_members(ctx.t);
    counted.release_pending_batch();
    ASSERT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(counted.byte_counter(), empty);
    EXPECT_EQ(entries_of(counted, 3), (std::vector<int32_t>{-22, 23}));
    EXPECT_EQ(entries_of(counted, 4), std::vector<int32_t>{29});
}

// Counted lists take their arrays from the object's pool and give them back as they grow or
// are cleared: the arrays given back and reused must never hold another list's entries (the
// test build poisons them), and once every list is cleared the bytes counted are the rows' again.
TEST(IntegerLists, CountedListsReuseTheArraysTheyGiveBack) {
    core_test_context ctx;
    struct Case {
        const char* name;
        uint32_t seed;
        int32_t highest;
    };
    const Case cases[] = {
        {"lists within the pooled sizes", 5, 150},
        {"lists growing past them into blocks of their own", 6, 4000},
    };
    constexpr int32_t list_count = 40;
    for (const Case& c : cases) {
        integer_lists lists;
        ASSERT_TRUE(lists.construct(ctx.t, true));
        ASSERT_TRUE(lists.reserve_lists(ctx.t, list_count));
        const int64_t rows = lists.byte_counter();
        std::mt19937 random(c.seed);
        std::uniform_int_distribution<int32_t> list(0, list_count - 1), value(1, c.highest), operation(0, 19);
        std::vector<std::set<int32_t>> model(list_count);
        for (int round = 0; round < 3; ++round) {  // the pool is made again after each release
            for (int i = 0; i < 6000; ++i) {
                const int32_t l = list(random), v = value(random);
                auto& members = model[static_cast<size_t>(l)];
                switch (operation(random)) {
                    case 0:
                        lists.clear_integer_list(ctx.t, l);
                        members.clear();
                        break;
                    case 1: {
                        const int32_t m = list(random);
                        lists.fold_pending_members(ctx.t);
                        lists.merge_integer_list(ctx.t, l, lists, m);
                        members.insert(model[static_cast<size_t>(m)].begin(), model[static_cast<size_t>(m)].end());
                        break;
                    }
                    case 2:
                    case 3:
                        lists.add_to_integer_list(ctx.t, l, v);
                        members.insert(v);
                        break;
                    default:
                        lists.add_to_integer_list_later(ctx.t, l, v);
                        members.insert(v);
                }
                ASSERT_FALSE(ctx.t->error_flag) << c.name << ": " << ctx.t->error_stream.str();
            }
            lists.fold_pending_members(ctx.t);
            for (int32_t l = 0; l < list_count; ++l)
                ASSERT_EQ(entries_of(lists, l), canonical(model[static_cast<size_t>(l)])) << c.name << " list " << l;
            for (int32_t l = 0; l < list_count; ++l) {
                lists.clear_integer_list(ctx.t, l);
                model[static_cast<size_t>(l)].clear();
            }
            lists.release_pending_batch();
            EXPECT_EQ(lists.byte_counter(), rows) << c.name << " round " << round;
            lists.destroy();
            ASSERT_TRUE(lists.construct(ctx.t, true));
            ASSERT_TRUE(lists.reserve_lists(ctx.t, list_count));
        }
    }
}

// A list holding `held` takes `batch`, folded as later additions or merged from another list: it
// then holds the set's union, and its member count grew by the members that were new.
void expect_batch_matches_set(core_test_context& ctx, const std::vector<int32_t>& held,
                              const std::vector<int32_t>& batch, bool later) {
    integer_lists lists, source;
    ASSERT_TRUE(lists.construct(ctx.t, true));
    ASSERT_TRUE(source.construct(ctx.t, false));
    std::set<int32_t> model(held.begin(), held.end());
    for (int32_t v : held) lists.add_to_integer_list(ctx.t, 1, v);
    const int64_t members = lists.member_counter();
    for (int32_t v : batch) {
        model.insert(v);
        if (later)
            lists.add_to_integer_list_later(ctx.t, 1, v);
        else
            source.add_to_integer_list(ctx.t, 3, v);
    }
    if (later)
        lists.fold_pending_members(ctx.t);
    else
        lists.merge_integer_list(ctx.t, 1, source, 3);
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    EXPECT_EQ(entries_of(lists, 1), canonical(model));
    EXPECT_EQ(lists.member_counter() - members, static_cast<int64_t>(model.size() - held.size()));
}

// Members that come back change nothing, and the union starts at the first new one: batches and
// merged lists that the list holds already (singles, inside ranges, at range ends), and ones
// whose new members follow held ones, join a range's edge or fill the gap between two.
TEST(IntegerLists, HeldMembersBeforeNewOnesMatchASet) {
    core_test_context ctx;
    const std::vector<int32_t> held = {2, 4, 5, 6, 7, 10, 20, 21, 22, 40};
    const std::vector<std::vector<int32_t>> batches = {
        {2, 5, 7, 22, 40},      // all held
        {4, 6, 21, 41},         // a new end joins the last single
        {2, 10, 20, 50, 60},    // new beyond the end
        {5, 8},                 // joins a range's end
        {3},                    // fills the gap between a single and a range
        {7, 11, 19},            // joins both sides of the gap from 10 to 20
        {1, 2, 23, 39},         // new at the front, then after held ones
    };
    for (size_t b = 0; b < batches.size(); ++b) {
        for (const bool later : {true, false}) {
            SCOPED_TRACE(testing::Message() << "batch " << b << (later ? " folded" : " merged"));
            expect_batch_matches_set(ctx, held, batches[b], later);
        }
    }
}

// A batch folded into a list of single members, none next to another (most of a buffer's
// lists): new members between them, next to them or to each other make ranges where they touch.
TEST(IntegerLists, SingleMembersAndABatchMatchASet) {
    core_test_context ctx;
    const std::vector<int32_t> held = {2, 5, 9, 14, 20, 27, 35, 44, 54, 65};
    const std::vector<std::vector<int32_t>> batches = {
        {5, 14, 27, 65},         // all held
        {11, 30, 40, 50},        // between members
        {30, 11, 30, 70, 11},    // repeats, and one beyond the end
        {7, 60, 66},             // the last joins the list's end
        {10, 16},                // joins the member below it
        {12, 13},                // next to each other, and the second to the member above
        {1, 3},                  // at the front, on both sides of the first member
        {22, 34},                // next to the member after the batch's last
        {3, 4},                  // fills the gap between two members
    };
    for (size_t b = 0; b < batches.size(); ++b) {
        SCOPED_TRACE(testing::Message() << "batch " << b);
        expect_batch_matches_set(ctx, held, batches[b], true);
    }
}

// Visitor numbers mostly rise: a fold appends a list's batch when it lies above the list's end
// and merges it otherwise. Both, at the edges between them, with repeats, at the top of the
// member range and with batches large enough for the wide sort digits.
TEST(IntegerLists, RisingLaterAdditionsMatchASetOnceFolded) {
    core_test_context ctx;
    using additions = std::vector<std::pair<int32_t, int32_t>>;  // list, value
    struct Case {
        const char* name;
        std::function<additions()> make;
        int fold_every;
    };
    const Case cases[] = {
        {"rising runs and gaps over lists, with repeats",
         [] {
             additions out;
             std::mt19937 random(41);
             for (int32_t v = 1; v < 40000; v += 1 + static_cast<int32_t>(random() % 3)) {
                 out.push_back({static_cast<int32_t>(random() % 7), v});
                 if (random() % 4 == 0) out.push_back({static_cast<int32_t>(random() % 7), v});
             }
             return out;
         },
         500},
        {"a batch starting just above the end joins the last interval",
         [] { return additions{{1, 5}, {1, 6}, {2, 9}, {0, 0}, {1, 7}, {1, 9}, {2, 10}, {2, 12}, {0, 0}, {1, 8}, {2, 11}}; },
         0},
        {"the highest members",
         [] {
             return additions{{3, 2147483645}, {0, 0}, {3, 2147483647}, {3, 2147483646}, {4, 2147483647}, {0, 0},
                              {4, 1}, {4, 2147483646}};
         },
         0},
        {"old and new visitors mixed",
         [] {
             additions out;
             std::mt19937 random(43);
             for (int32_t i = 1; i < 30000; ++i) {
                 const int32_t v = random() % 3 == 0 ? i : static_cast<int32_t>(random() % static_cast<uint32_t>(i)) + 1;
                 out.push_back({static_cast<int32_t>(random() % 50), v});
             }
             return out;
         },
         0},
        {"a batch of tens of thousands",
         [] {
             additions out;
             for (int32_t v = 2; v <= 300000; v += 2) out.push_back({0, v});  // 150,000 entries held
             out.push_back({0, 0});
             std::mt19937 random(47);
             for (int i = 0; i < 18000; ++i)
                 out.push_back({static_cast<int32_t>(random() % 3), static_cast<int32_t>(random() % 400000) + 1});
             return out;
         },
         0},
    };
    for (const Case& c : cases) {
        integer_lists lists;
        ASSERT_TRUE(lists.construct(ctx.t, true));
        std::vector<std::set<int32_t>> model(64);
        int i = 0;
        for (auto [l, v] : c.make()) {
            if (v == 0) {  // a fold here
                lists.fold_pending_members(ctx.t);
                continue;
            }
            lists.add_to_integer_list_later(ctx.t, l, v);
            model[static_cast<size_t>(l)].insert(v);
            if (c.fold_every && ++i % c.fold_every == 0) lists.fold_pending_members(ctx.t);
        }
        lists.fold_pending_members(ctx.t);
        ASSERT_FALSE(ctx.t->error_flag) << c.name << ": " << ctx.t->error_stream.str();
        int64_t members = 0;
        for (int32_t l = 0; l < 64; ++l) {
            ASSERT_EQ(entries_of(lists, l), canonical(model[static_cast<size_t>(l)])) << c.name << ", list " << l;
            members += static_cast<int64_t>(model[static_cast<size_t>(l)].size());
        }
        EXPECT_EQ(lists.member_counter(), members) << c.name;
    }
}

TEST(IntegerLists, WaitingAdditionsAreCountedInBytesAndRefusedByReaders) {
    core_test_context ctx;
    integer_lists lists;
    ASSERT_TRUE(lists.construct(ctx.t, true));
    const int64_t empty = lists.byte_counter();
    for (int32_t v = 600; v >= 1; --v) lists.add_to_integer_list_later(ctx.t, 3, v);
    EXPECT_EQ(lists.pending_member_count(), 600u);
    EXPECT_GE(lists.byte_counter() - empty, 600 * 8);  // what a memory limit must see
    EXPECT_TRUE(lists.integer_list_is_empty(ctx.t, 3));

    // Counting or merging from them now would lose them: an internal error instead (writing them
    // too: database/integer_list_files_test.cpp).
    EXPECT_TRUE(lists.raise_if_pending(ctx.t));
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
    lists.integer_list_count(ctx.t, 3);
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
    integer_lists other;
    ASSERT_TRUE(other.construct(ctx.t, false));
    other.merge_integer_list(ctx.t, 1, lists, 3);
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
    other.merge_integer_lists(ctx.t, {{1, &lists, 3}, {2, &lists, 3}});
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);

    lists.fold_pending_members(ctx.t);
    EXPECT_EQ(entries_of(lists, 3), (std::vector<int32_t>{-1, 600}));
    EXPECT_EQ(lists.integer_list_count(ctx.t, 3), 600);

    // A cleared list does not get back what waited for it; the value added last is forgotten.
    lists.add_to_integer_list_later(ctx.t, 4, 9);
    lists.add_to_integer_list_later(ctx.t, 5, 8);
    lists.clear_integer_list(ctx.t, 4);
    lists.fold_pending_members(ctx.t);
    EXPECT_TRUE(lists.integer_list_is_empty(ctx.t, 4));
    EXPECT_EQ(entries_of(lists, 5), std::vector<int32_t>{8});
    lists.add_to_integer_list_later(ctx.t, 4, 9);
    lists.fold_pending_members(ctx.t);
    EXPECT_EQ(entries_of(lists, 4), std::vector<int32_t>{9});

    lists.add_to_integer_list_later(ctx.t, 0, 0);
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
}

TEST(IntegerLists, MarkMembersOfAHierarchy) {
    core_test_context ctx;
    integer_lists tree;
    ASSERT_TRUE(tree.construct(ctx.t, false));
    // 1 -> {2, 3}; 2 -> {4, 5}; 3 has no members.
    for (auto [item, member] : {std::pair{1, 2}, {1, 3}, {2, 4}, {2, 5}}) tree.add_to_integer_list(ctx.t, item, member);
    const int32_t size = 8;
    std::vector<uint8_t> flags(size + 2, 9);

    tree.mark_integer_list_members(ctx.t, 1, flags.data(), size, false, true);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
    tree.mark_integer_list_members(ctx.t, 1, flags.data(), size, true, true);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 0, 0, 0, 0}));
    tree.mark_integer_list_members(ctx.t, 6, flags.data(), size, false, false);  // without clearing
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 0, 0, 0, 0}));
    tree.mark_integer_list_members(ctx.t, 5000, flags.data(), size, true, true);
    EXPECT_EQ(flags, std::vector<uint8_t>(size + 2, 0));
    EXPECT_FALSE(ctx.t->error_flag);

    // A damaged hierarchy with a cycle still ends.
    tree.add_to_integer_list(ctx.t, 4, 1);
    tree.add_to_integer_list(ctx.t, 4, 7);
    tree.mark_integer_list_members(ctx.t, 1, flags.data(), size, true, true);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_FALSE(ctx.t->error_flag);

    tree.mark_integer_list_members(ctx.t, 1, nullptr, size, false, true);
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
    tree.add_to_integer_list(ctx.t, 6, 50);  // beyond the flag array
    tree.mark_integer_list_members(ctx.t, 6, flags.data(), size, false, true);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_NE(raised_token(ctx.t).find("{ERROR_INTERNAL_MISC}"), std::string::npos);
}

TEST(IntegerLists, HierarchyListingNamesItemsAndMembers) {
    core_test_context ctx;
    integer_lists tree;
    ASSERT_TRUE(tree.construct(ctx.t, false));
    for (auto [item, member] : {std::pair{1, 2}, {1, 3}, {3, 4}}) tree.add_to_integer_list(ctx.t, item, member);
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    tree.dump_integer_lists_hierarchy(ctx.t, sstring("page"), [](int32_t item) {
        return sstring(("/item" + std::to_string(item)).c_str());
    });
    std::cout.flush();
    std::cout.rdbuf(saved);
    EXPECT_NE(captured.str().find("The subpages hierarchy:\n"
                                  "pages of \"/item1\" (1):\n"
                                  "  \"/item2\" (2)\n"
                                  "  \"/item3\" (3)\n"
                                  "pages of \"/item3\" (3):\n"
                                  "  \"/item4\" (4)\n"),
              std::string::npos)
        << captured.str();
}

}  // namespace

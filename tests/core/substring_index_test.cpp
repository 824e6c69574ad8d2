// The one-pass substring search must answer exactly what a search per substring answers.
#include "core/substring_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The answers of one search per row, as the tables were matched before.
int32_t first_by_search(const std::vector<std::string_view>& rows, std::string_view text, int32_t after = -1) {
    for (size_t i = static_cast<size_t>(after + 1); i < rows.size(); ++i)
        if (text.find(rows[i]) != std::string_view::npos) return static_cast<int32_t>(i);
    return -1;
}

int32_t last_by_search(const std::vector<std::string_view>& rows, std::string_view text) {
    for (size_t i = rows.size(); i-- > 0;)
        if (text.find(rows[i]) != std::string_view::npos) return static_cast<int32_t>(i);
    return -1;
}

TEST(SubstringIndex, AnswersAsASearchPerRowDoes) {
    const std::vector<std::string_view> rows = {"/scripts/root.exe", "/MSADC/root.exe", "../Admin.dll", "/c/Admin.dll",
                                                "/default.ida?", "/_vti_bin/shtml.exe/_vti_rpc", "/_vti_inf.html"};
    const substring_index index(rows);
    struct Case {
        const char* text;
        int32_t first, last;
    };
    const Case cases[] = {
        {"/index.html", -1, -1},
        {"/scripts/root.exe?/c+dir", 0, 0},
        {"/c/Admin.dll", 3, 3},
        {"/x/../Admin.dll/c/Admin.dll", 2, 3},  // two rows at different places
        {"/_vti_bin/shtml.exe/_vti_rpc", 5, 5},
        {"/_vti_bin/shtml.exe/_vti_rp", -1, -1},  // cut one byte short at the end
        {"/default.ida", -1, -1},
        {"", -1, -1},
        {"/", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.first_held(c.text), c.first) << c.text;
        EXPECT_EQ(index.last_held(c.text), c.last) << c.text;
    }
    EXPECT_EQ(index.first_held("/x/../Admin.dll/c/Admin.dll", 2), 3) << "only rows after the one given";
    EXPECT_EQ(index.first_held("/x/../Admin.dll/c/Admin.dll", 3), -1);
    EXPECT_EQ(substring_index().first_held("anything"), -1) << "an empty table";
}

// Rows that share their first bytes, rows of one byte and an empty row, against random texts of
// a small alphabet so that near misses abound.
TEST(SubstringIndex, AgreesWithASearchPerRowOnRandomTexts) {
    const std::vector<std::string_view> rows = {"abc", "ab", "b", "abca", "ca", "cab", "bb", "a", "cc", "abcab", ""};
    const std::vector<std::string_view> without_empty(rows.begin(), rows.end() - 1);
    const substring_index index(rows), index_without_empty(without_empty);
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 9, 'a');
        for (char& c : text) c = "abcd"[random() % 4];
        const int32_t after = static_cast<int32_t>(random() % 4) - 1;
        ASSERT_EQ(index.first_held(text, after), first_by_search(rows, text, after)) << text << " after " << after;
        ASSERT_EQ(index.last_held(text), last_by_search(rows, text)) << text;
        ASSERT_EQ(index_without_empty.first_held(text, after), first_by_search(without_empty, text, after)) << text;
        ASSERT_EQ(index_without_empty.last_held(text), last_by_search(without_empty, text)) << text;
    }
}

// Rows all longer than two bytes, which last_held finds by reading the text's pairs only every
// few bytes: a row must be found wherever it starts, at the text's ends too, and a row that
// holds a pair twice or shares pairs with another must not be taken where only a part lies.
TEST(SubstringIndex, RowsOfThreeBytesOrMoreAreFoundWhereverTheyStart) {
    const std::vector<std::vector<std::string_view>> tables = {
        {"abc", "bcab", "cabd", "dab", "abcabd"},
        {"abcda", "dabca", "bcbcb", "aabbccdd", "cdcdcd", "bbbbb"},
        {"ab", "abc"},  // a row of two bytes: every pair is read
        {"", "abca", "dd"},
    };
    std::mt19937 random(11);
    for (const auto& rows : tables) {
        const substring_index index(rows);
        for (int i = 0; i < 3000; ++i) {
            std::string text(random() % 24, 'a');
            for (char& c : text) c = "abcd"[random() % 4];
            ASSERT_EQ(index.last_held(text), last_by_search(rows, text)) << text << " in table of " << rows[0];
            ASSERT_EQ(index.first_held(text), first_by_search(rows, text)) << text << " in table of " << rows[0];
        }
    }
}

// Long rows let the text be read once in several bytes: a row spliced in at any place, whole or
// cut short at either end, beside rows that share its grams, must still be told apart.
TEST(SubstringIndex, LongRowsAreFoundAtEveryPlaceOfALongText) {
    const std::vector<std::string_view> rows = {"/scripts/root.exe", "/MSADC/root.exe", "/c/Admin.dll",
                                                "../Admin.dll",      "/NULL.idq",       "ripts/roo"};
    const substring_index index(rows);
    std::mt19937 random(5);
    const std::string_view filler = "/.acdilmnoprstx";
    for (int i = 0; i < 4000; ++i) {
        std::string text(random() % 40, 'a');
        for (char& c : text) c = filler[random() % filler.size()];
        const std::string_view row = rows[random() % rows.size()];
        const size_t cut_front = random() % 3 == 0 ? random() % 2 : 0, cut_back = random() % 3 == 0 ? random() % 2 : 0;
        text.insert(random() % (text.size() + 1), row.substr(cut_front, row.size() - cut_front - cut_back));
        ASSERT_EQ(index.first_held(text), first_by_search(rows, text)) << text;
        ASSERT_EQ(index.first_held(text, 1), first_by_search(rows, text, 1)) << text;
        ASSERT_EQ(index.last_held(text), last_by_search(rows, text)) << text;
    }
}

}  // namespace

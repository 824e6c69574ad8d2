// The built-in English label and short description of every option: each option of the table has
// both, no entry names an option that does not exist, and every text reads back through the
// language module's tokenizer and the markup expander exactly as it was written.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_tokens.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/option_table.h"
#include "config/read_config_file.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/test_context.h"

namespace {

constexpr std::string_view texts_file = "languages/options/option-texts.txt";
constexpr std::string_view label_prefix = "OPTION_LABEL_";
constexpr std::string_view description_prefix = "OPTION_SHORT_DESCRIPTION_";

struct text_entry {
    std::string name;
    std::string value;  // as the file holds it, still %XX-encoded
    int line = 0;
};

struct option_texts {
    std::vector<text_entry> entries;               // in file order
    std::map<std::string, std::string> labels;        // by shortcut
    std::map<std::string, std::string> descriptions;  // by shortcut
    std::vector<std::string> faults;                  // malformed lines, unknown names, duplicates
};

// Reads a module file of option texts: blank lines, "#" comment lines, and lines of a name, one
// blank and a value in double quotes with no double quote inside it.
option_texts read_option_texts(std::string_view text) {
    option_texts result;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty() || line.front() == '#') continue;

        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank + 2 > line.size() || line[blank + 1] != '"' ||
            line.back() != '"' || blank + 2 == line.size()) {
            result.faults.push_back(where + "not a name and a quoted value");
            continue;
        }
        text_entry entry{std::string(line.substr(0, blank)),
                         std::string(line.substr(blank + 2, line.size() - blank - 3)), number};
        if (entry.value.find('"') != std::string::npos) {
            result.faults.push_back(where + "a raw double quote inside the value");
            continue;
        }
        std::map<std::string, std::string>* target = nullptr;
        std::string shortcut;
        if (entry.name.starts_with(label_prefix)) {
            target = &result.labels;
            shortcut = entry.name.substr(label_prefix.size());
        } else if (entry.name.starts_with(description_prefix)) {
            target = &result.descriptions;
            shortcut = entry.name.substr(description_prefix.size());
        } else {
            result.faults.push_back(where + "unknown name " + entry.name);
            continue;
        }
        if (!target->emplace(shortcut, entry.value).second) {
            result.faults.push_back(where + "second entry for " + entry.name);
            continue;
        }
        result.entries.push_back(std::move(entry));
    }
    return result;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// What is wrong with a value as the module file holds it: a raw double quote, unbalanced braces or
// square brackets (the markup expander refuses the text), a markup token other than
// {PRODUCT_NAME}, a '%' that is not a %XX escape, or '&' and a digit (a character code to the
// tokenizer).
std::vector<std::string> value_faults(std::string_view value) {
    std::vector<std::string> faults;
    if (value.find_first_not_of(' ') == std::string_view::npos) faults.push_back("empty");
    if (value.find('"') != std::string_view::npos) faults.push_back("raw double quote");

    int braces = 0;
    int brackets = 0;
    size_t token_start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '{') {
            if (braces++ == 0) token_start = i + 1;
        } else if (c == '}') {
            if (--braces < 0) break;
            if (braces == 0 && value.substr(token_start, i - token_start) != "PRODUCT_NAME")
                faults.push_back("markup token {" + std::string(value.substr(token_start, i - token_start)) + "}");
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (--brackets < 0) break;
        } else if (c == '%') {
            if (i + 2 >= value.size() || !is_hex(value[i + 1]) || !is_hex(value[i + 2]))
                faults.push_back("percent sign without two hex digits");
        } else if (c == '&' && i + 1 < value.size() && std::isdigit(static_cast<unsigned char>(value[i + 1]))) {
            faults.push_back("character code");
        }
    }
    if (braces != 0) faults.push_back("unbalanced braces");
    if (brackets != 0) faults.push_back("unbalanced square brackets");
    return faults;
}

// The value with each %XX decoded once, as a reader of the page should see it.
std::string decoded(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && is_hex(value[i + 1]) && is_hex(value[i + 2])) {
            out.push_back(static_cast<char>(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string_view builtin_file_text() {
    const embedded_file* file = find_embedded_file(texts_file);
    if (!file) return {};
    return std::string_view(file->data, file->size);
}

class OptionTexts : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(option_definitions().empty());
        const std::string_view text = builtin_file_text();
        ASSERT_FALSE(text.empty()) << texts_file << " is not built in";
        texts = read_option_texts(text);
    }
    option_texts texts;
};

TEST_F(OptionTexts, FileHoldsOnlyCommentsAndOneEntryPerName) {
    EXPECT_TRUE(texts.faults.empty()) << testing::PrintToString(texts.faults);
}

TEST_F(OptionTexts, EveryOptionHasALabelAndAShortDescription) {
    for (const option_definition& option : option_definitions()) {
        const auto label = texts.labels.find(option.shortcut);
        const auto description = texts.descriptions.find(option.shortcut);
        ASSERT_NE(label, texts.labels.end()) << "no label for " << option.long_name;
        ASSERT_NE(description, texts.descriptions.end()) << "no short description for " << option.long_name;
        EXPECT_TRUE(value_faults(label->second).empty()) << option.long_name;
        EXPECT_TRUE(value_faults(description->second).empty()) << option.long_name;
    }
}

TEST_F(OptionTexts, NoEntryForAShortcutThatDoesNotExist) {
    std::set<std::string> shortcuts;  // case matters, as in the table
    for (const option_definition& option : option_definitions()) shortcuts.insert(option.shortcut);
    for (const text_entry& entry : texts.entries) {
        const std::string shortcut = entry.name.substr(
            entry.name.starts_with(label_prefix) ? label_prefix.size() : description_prefix.size());
        EXPECT_TRUE(shortcuts.count(shortcut)) << "line " << entry.line << ": " << entry.name;
    }
}

TEST_F(OptionTexts, EveryValueIsSafeModuleText) {
    for (const text_entry& entry : texts.entries)
        EXPECT_TRUE(value_faults(entry.value).empty())
            << "line " << entry.line << " " << entry.name << ": " << testing::PrintToString(value_faults(entry.value));
}

// A label is a short title shown beside a form field; a description is one or two sentences.
TEST_F(OptionTexts, LabelsAreTitlesAndDescriptionsAreSentences) {
    for (const auto& [shortcut, label] : texts.labels) {
        EXPECT_LE(label.size(), 60u) << shortcut;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(label.front())) || label.front() == '{') << shortcut;
        EXPECT_NE(label.back(), '.') << shortcut;
    }
    for (const auto& [shortcut, description] : texts.descriptions) {
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(description.front())) || description.front() == '{')
            << shortcut;
        EXPECT_EQ(description.back(), '.') << shortcut;
        EXPECT_NE(description, texts.labels[shortcut]) << shortcut;
    }
}

// The module reader tokenizes the file and the page shows each value through the markup expander:
// every name must come back paired with its value, and every value must show as written, with
// the product's name in place of its token.
TEST_F(OptionTexts, ReadBackThroughTheModuleReaderAsWritten) {
    test_context ctx;
    const std::string text(builtin_file_text());
    config_token_list tokens;
    ASSERT_TRUE(tokenize_config_text(ctx.t, text.c_str(), "option texts", CONFIG_MODE_LANGUAGE, tokens))
        << error_message_text(ctx.t);
    ASSERT_EQ(tokens.size(), 2 * texts.entries.size());

    const std::string product = get_language_variable(ctx.t, "PRODUCT_NAME").text();
    ASSERT_FALSE(product.empty());
    ASSERT_NE(product, "PRODUCT_NAME");
    for (size_t i = 0; i < texts.entries.size(); ++i) {
        const text_entry& entry = texts.entries[i];
        EXPECT_EQ(tokens[2 * i].view(), entry.name) << "line " << entry.line;
        const char* shown = expand_markup(ctx.t, tokens[2 * i + 1].text());
        ASSERT_FALSE(ctx.t->error_flag) << entry.name << ": " << error_message_text(ctx.t);
        EXPECT_EQ(std::string(shown), replace_all(decoded(entry.value), "{PRODUCT_NAME}", product))
            << "line " << entry.line << " " << entry.name;
    }
}

TEST(OptionTextChecks, ValueFaultsFindBrokenTexts) {
    struct Case {
        const char* value;
        bool sound;
    };
    const Case cases[] = {
        {"Web Server Port", true},
        {"The LogFormat string, such as %25h %22%25r%22.", true},
        {"{PRODUCT_NAME} keeps it.", true},
        {"", false},
        {"   ", false},
        {"a \"raw\" quote", false},
        {"an open {brace", false},
        {"a closing } brace", false},
        {"{PRODUCT_NAME the rest", false},
        {"{OTHER_NAME} is no product", false},
        {"an open [link", false},
        {"a closing ] bracket", false},
        {"100% sure", false},
        {"cut short %2", false},
        {"a code &035 for a hash", false},
    };
    for (const Case& c : cases) EXPECT_EQ(value_faults(c.value).empty(), c.sound) << '"' << c.value << '"';
}

TEST(OptionTextChecks, ReaderReportsMalformedAndRepeatedLines) {
    const option_texts read = read_option_texts(
        "## a comment\n"
        "\n"
        "OPTION_LABEL_wsp \"Web Server Port\"\n"
        "OPTION_LABEL_wsp \"Port Again\"\n"
        "OPTION_SHORT_DESCRIPTION_wsp  \"two blanks\"\n"
        "OPTION_SHORT_DESCRIPTION_cd \"unclosed\n"
        "OPTION_SHORT_DESCRIPTION_sh \"a \"quoted\" word\"\n"
        "OPTION_HELP_th \"not an option text\"\n"
        "OPTION_SHORT_DESCRIPTION_acl \"Fine.\"\n");
    EXPECT_EQ(read.faults.size(), 5u) << testing::PrintToString(read.faults);
    EXPECT_EQ(read.labels.at("wsp"), "Web Server Port") << "the first entry stands";
    EXPECT_EQ(read.descriptions.at("acl"), "Fine.");
    EXPECT_EQ(read.entries.size(), 2u);
}

}  // namespace

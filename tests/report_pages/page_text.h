// What a report page says, for tests that read pages the real program wrote.
#pragma once
#include <regex>
#include <string>

// The page's text without tags, blanks between the texts of cells.
inline std::string plain(const std::string& html) {
    std::string text;
    bool in_tag = false;
    for (char c : html) {
        if (c == '<') {
            in_tag = true;
            text += ' ';
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            text += c == '\n' ? ' ' : c;
        }
    }
    return std::regex_replace(std::regex_replace(text, std::regex("&nbsp;"), " "), std::regex(" +"), " ");
}

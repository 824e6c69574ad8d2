// Markup expansion: names and directives in braces, documentation links in square brackets,
// the plural and capital rules, and the splitting of directive texts into pieces.
#include "config/markup.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/language_module.h"
#include "config/option_table.h"
#include "core/ascii.h"
#include "core/compiled_regex.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "logproc/services.h"
#include "report_parts/services.h"
#include "webui/services.h"

namespace {

// Options whose values are secrets: markup never shows them, whoever wrote the text.
constexpr std::string_view secret_option_shortcuts[] = {"acl", "clp", "cvsp", "lsfp", "lsu"};

// Compares shortcuts only, although replace_name finds options by long name. An option whose value
// must stay out of expanded text therefore needs its shortcut in the list above.
bool is_secret_option(const config_option* option) {
    for (std::string_view shortcut : secret_option_shortcuts)
        if (shortcut == option->shortcut) return true;
    return false;
}

// Expansion levels of the calling thread, over every entry into the expander.
thread_local int markup_depth = 0;

// The plural and capital rules' patterns, compiled once per thread: a configuration's views
// label every field through them, and a compile costs far more than the match. Keyed by the
// pattern text, so a rule changed by another language module is compiled anew.
const compiled_regex* rule_expression(thread_struct* t, const std::string& pattern) {
    // The map is thread_local, so lookups need no lock. A pattern that fails to compile gives null
    // and is not stored, so its next use compiles it again.
    thread_local std::unordered_map<std::string, std::unique_ptr<compiled_regex>> compiled;
    if (auto found = compiled.find(pattern); found != compiled.end()) return found->second.get();
    auto expression = std::make_unique<compiled_regex>();
    if (!expression->compile(t, pattern.c_str(), false)) return nullptr;
    // Clearing comes before the insertion, so the new entry survives. It does destroy the
    // expressions returned earlier, so a caller may use the returned pointer only until its next
    // call here; apply_rules uses each one before it asks for another.
    if (compiled.size() >= 256) compiled.clear();  // rule sets are small: this bounds odd texts
    return compiled.emplace(pattern, std::move(expression)).first->second.get();
}

// Counts one expansion level for as long as a call of expand runs. The destructor lowers the
// counter on every return path, errors included, so a failed expansion leaves no levels behind for
// the thread's next text.
struct depth_guard {
    depth_guard() { ++markup_depth; }
    ~depth_guard() { --markup_depth; }
    depth_guard(const depth_guard&) = delete;
    depth_guard& operator=(const depth_guard&) = delete;
};

// Closers don't count: a stray '}' or ']' outside a token is copied as it stands, so only an
// opener can mean that work is left.
bool has_opener(std::string_view text) { return text.find_first_of("{[") != std::string_view::npos; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A language text in the encoded form: its markup stays live; only '%' is encoded, because the
// text was decoded once when it was read.
std::string encode_language_text(std::string_view text) {
    // Example: "5% of {X}" becomes "5%25 of {X}", so the final decoding restores the percent sign
    // while the token is still expanded.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

// Names arrive in the encoded form but are looked up or compared as plain text, so callers decode
// a private copy and leave the encoded one usable for output. Decoding happens in place, and the
// resize drops the leftover tail.
std::string decoded(std::string_view text) {
    std::string out(text);
    out.resize(static_cast<size_t>(url_decode_in_place(out.data())));
    return out;
}


// The pieces between the colons outside braces; false when the braces do not balance (the
// pieces are complete even then).
bool split_pieces(std::string_view text, std::vector<std::string_view>& pieces) {
    // Example: "a:{b:c}:" gives "a", "{b:c}" and an empty last piece, because the inner colon
    // stands at level 1. Square brackets don't protect a colon. The pieces are views into the
    // text, which must outlive them.
    int level = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            ++level;
        } else if (text[i] == '}') {
            --level;
        } else if (text[i] == ':' && level == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return level == 0;
}

// Keeps the message short, since a text that ran too deep may have grown large on the way.
std::string shown_excerpt(std::string_view text) {
    if (text.size() > 100) return std::string(text.substr(0, 100)) + "...";
    return std::string(text);
}

// Turns one encoded text into another with no live markup left. expand finds the tokens and links,
// replace_token and replace_link give each its replacement, and expand_again resolves markup
// inside that replacement. Methods return false with an error raised on the thread; callers add a
// trace and pass the false on. Decoding is left to expand_text, outside the recursion.
class expander {
public:
    explicit expander(thread_struct* t) : t_(t) {}

    // One pass over the text at the next level: every token and link replaced (and its
    // replacement expanded again), the rest copied. The result is still encoded.
    bool expand(std::string_view text, std::string& out) {
        // The guard comes before the check so that the refused level is counted down too. Levels 1
        // to 64 run and the 65th raises: a variable A whose text is "{A}" goes one level deeper on
        // each replacement until it stops there.
        depth_guard level_guard;
        if (markup_depth > max_markup_depth) return too_deep(text);
        // mark is the start of the text not yet copied, open the place of the current opener. For
        // "a{B}c", "a" is copied at index 1, the closer at index 3 gives the inner text "B", mark
        // moves to 4, and "c" is appended after the loop.
        size_t mark = 0, open = 0;
        int level = 0;
        char kind = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (level == 0) {
                if (c == '{' || c == '[') {
                    out.append(text.substr(mark, i - mark));
                    kind = c;
                    open = i;
                    level = 1;
                }
                continue;
            }
            // Only brackets of the kind that opened the token are counted, so "{a[b}" ends at its
            // brace. Brackets of the other kind are matched later, if the inner text is itself
            // expanded.
            if (kind == '{') {
                if (c == '{') ++level;
                if (c == '}') --level;
            } else {
                if (c == '[') ++level;
                if (c == ']') --level;
            }
            if (level > 0) continue;
            const std::string_view inner = text.substr(open + 1, i - open - 1);
            std::string replacement;
            const bool replaced = kind == '{' ? replace_token(inner, replacement) : replace_link(inner, replacement);
            // The replacement is expanded on its own before it joins the output, so its brackets
            // can't pair with those of the surrounding text.
            if (!replaced || !expand_again(replacement)) {
                TRACE_ERROR(t_);
                return false;
            }
            out += replacement;
            mark = i + 1;
        }
        // An opener without its closer reaches the end with a level above 0. The output already
        // holds the part before it, which is why expand_text empties its result on failure.
        if (level != 0) {
            RAISE(t_, "{ERROR_MISMATCHED_BRACKETS}");
            return false;
        }
        out.append(text.substr(mark));
        return true;
    }

    // Re-expansion: a replacement that still holds an opener is expanded again as a whole.
    bool expand_again(std::string& text) {
        // This limit is separate from the nesting depth: it bounds repeated passes over one
        // replacement, while the depth counter bounds calls within calls.
        for (int rounds = 0; has_opener(text); ++rounds) {
            if (rounds >= max_markup_depth) return too_deep(text);
            std::string next;
            if (!expand(text, next)) {
                TRACE_ERROR(t_);
                return false;
            }
            text.swap(next);
        }
        return true;
    }

    bool apply_rules(std::string_view set, std::string_view text, std::string& out);

private:
    // Returns false every time, so a caller can raise and leave in one statement.
    bool too_deep(std::string_view text) {
        RAISE(t_, "{ERROR_MARKUP_TOO_DEEP}", shown_excerpt(text), max_markup_depth);
        return false;
    }

    bool replace_token(std::string_view token, std::string& out);
    bool replace_name(std::string_view token, std::string& out);
    bool replace_link(std::string_view link, std::string& out);
    bool lookup(std::string_view name, std::string& out, bool& found);
    bool expand_pieces(std::string_view text, std::vector<std::string>& pieces);
    bool image_tag(std::string_view token, std::string& out);
    void choose_link_form(std::string_view text, const std::string& title, std::string& out);

    thread_struct* t_;
};

// A language variable in the encoded form: a plain task value so that it shows as it stands,
// any other value with its markup live.
bool expander::lookup(std::string_view name, std::string& out, bool& found) {
    // When the name isn't found, out keeps its old content; replace_link relies on this to keep
    // its default title. The error flag is tested first, because a failed search must not pass for
    // an undefined name.
    sstring value;
    bool plain = false;
    found = find_language_variable(t_, std::string(name).c_str(), value, plain);
    if (t_->error_flag) {
        TRACE_ERROR(t_);
        return false;
    }
    if (found) out = plain ? std::string(encode_plain_markup_value(value.view()).view()) : encode_language_text(value.view());
    return true;
}

// Splits before expanding, so a colon that comes out of a variable's value can't add a piece.
// Every piece is expanded, including the branch that won't be chosen, so an error in either branch
// fails the whole directive.
bool expander::expand_pieces(std::string_view text, std::vector<std::string>& pieces) {
    std::vector<std::string_view> raw;
    if (!split_pieces(text, raw)) {
        RAISE(t_, "{ERROR_MISMATCHED_BRACKETS_IFEQUAL}");
        return false;
    }
    for (std::string_view piece : raw) {
        std::string expanded;
        if (!expand(piece, expanded)) {
            TRACE_ERROR(t_);
            return false;
        }
        pieces.push_back(std::move(expanded));
    }
    return true;
}

// Directives are tested before names, so a language variable can't replace one. Each branch leaves
// encoded text in out, which may still hold markup because expand runs expand_again on it. An
// empty out makes the token vanish.
bool expander::replace_token(std::string_view token, std::string& out) {
    if (starts_with(token, "FULLLINK:")) {
        // The link's own text (the rest of the token) keeps its markup, expanded again below.
        const std::string text(token.substr(9));
        const sstring link = server_url_link(t_, text.c_str());
        RETURN_IF_ERROR(t_, false);
        out = encode_language_text(link.view());
        return true;
    }
    // Matched without a colon, so any token that begins with this word is taken here and never
    // reaches the name lookup.
    if (starts_with(token, "LOGFORMATS")) {
        const sstring list = scan_log_formats(t_, log_format_scan::list);
        RETURN_IF_ERROR(t_, false);
        out = encode_plain_markup_value(list.view()).view();
        return true;
    }
    if (starts_with(token, "QUOTEVAR:")) {
        // The value shows literally, its own markup unexpanded.
        const std::string name(token.substr(9));
        const sstring value = get_language_variable(t_, name.c_str());
        RETURN_IF_ERROR(t_, false);
        out = encode_plain_markup_value(value.view()).view();
        return true;
    }
    // The text is taken as written, with no expansion of its markup, and leaves percent-encoded
    // for the final decoding to turn back.
    if (starts_with(token, "QUOTE:")) {
        const std::string text(token.substr(6));
        out = url_encode(t_, text.c_str());
        RETURN_IF_ERROR(t_, false);
        return true;
    }
    const bool plural = starts_with(token, "PLURALIZE:");
    if (plural || starts_with(token, "CAPITALIZE:")) {
        std::string expanded;
        if (!expand(token, expanded)) {
            TRACE_ERROR(t_);
            return false;
        }
        // The whole token was expanded, prefix included; the prefix holds no markup and comes
        // through unchanged. "PLURALIZE:" is 10 characters long and "CAPITALIZE:" 11, so the word
        // starts right after it.
        const size_t skip = plural ? 10 : 11;
        const std::string_view word = std::string_view(expanded).substr(std::min(skip, expanded.size()));
        if (!apply_rules(plural ? "PLURALIZE" : "CAPITALIZE", word, out)) {
            TRACE_ERROR(t_);
            return false;
        }
        return true;
    }
    if (starts_with(token, "FAQ:")) {
        // The variable must be set before {FAQ_ENTRY} is expanded, so that the entry's text can
        // refer to it. It stays set afterwards.
        set_language_variable(t_, "FAQPAGENAME", decoded(token.substr(4)).c_str());
        RETURN_IF_ERROR(t_, false);
        if (!expand("{FAQ_ENTRY}", out)) {
            TRACE_ERROR(t_);
            return false;
        }
        return true;
    }
    if (starts_with(token, "STARTFORM")) {
        out = form_opening(t_, "", "").view();
        RETURN_IF_ERROR(t_, false);
        return true;
    }
    if (starts_with(token, "IMAGE:")) return image_tag(token, out);
    if (starts_with(token, "IFDEFINED:")) {
        std::vector<std::string> pieces;
        if (!expand_pieces(token, pieces)) {
            TRACE_ERROR(t_);
            return false;
        }
        std::string value;
        bool defined = false;
        // The token was split with its directive name, so piece 0 is "IFDEFINED", piece 1 the name
        // to test and piece 2 the text. The colon in the prefix guarantees that piece 1 exists.
        if (!lookup(decoded(pieces[1]), value, defined)) {
            TRACE_ERROR(t_);
            return false;
        }
        // Without a text piece a defined name gives the empty text too.
        if (defined && pieces.size() >= 3) out = pieces[2];
        return true;
    }
    if (starts_with(token, "IFEQUAL:")) {
        std::vector<std::string> pieces;
        if (!expand_pieces(token.substr(8), pieces)) {
            TRACE_ERROR(t_);
            return false;
        }
        if (pieces.size() != 6) {
            RAISE(t_, "{ERROR_IFEQUAL}", std::string(token), pieces.size());
            return false;
        }
        // Pieces 2 and 4 are separators whose wording is not checked. For
        // "IFEQUAL:a:A:then:yes:else:no" the six pieces after the prefix compare "a" with "A"
        // ignoring case, and the result is piece 3, "yes".
        out = equal_ignoring_case(decoded(pieces[0]), decoded(pieces[1])) ? pieces[3] : pieces[5];
        return true;
    }
    return replace_name(token, out);
}

// Resolves a name in order: language variable, then the option with that long name, then the name
// itself. A name holding markup is expanded first, so a name can be built from other variables.
bool expander::replace_name(std::string_view token, std::string& out) {
    std::string name(token);
    if (has_opener(token)) {
        name.clear();
        if (!expand(token, name)) {
            TRACE_ERROR(t_);
            return false;
        }
    }
    const std::string lookup_name = decoded(name);
    bool found = false;
    if (!lookup(lookup_name, out, found)) {
        TRACE_ERROR(t_);
        return false;
    }
    if (found) return true;
    const config_struct* config = t_->config;
    if (config && config->option_table) {
        for (const auto& option : *config->option_table) {
            if (!equal_ignoring_case(option->long_name, lookup_name)) continue;
            // A secret option, or one without values, ends the search as if nothing had matched,
            // so its name is shown in place of a value.
            if (is_secret_option(option.get()) || option->values.empty()) break;
            const char* value = option->values[0]->value_text(t_, false);
            RETURN_IF_ERROR(t_, false);
            out = encode_plain_markup_value(value ? value : "").view();
            return true;
        }
    }
    // An undefined name shows as itself (still encoded, so that nothing in it turns into markup).
    out = name;
    return true;
}

bool expander::image_tag(std::string_view token, std::string& out) {
    // The search starts at 6, just past "IMAGE:". In "IMAGE:logo.gif:20:30" the colons at 14 and
    // 17 give the name "logo.gif", width 20 and height 30. With either colon absent the token
    // gives empty text and no error.
    const size_t name_end = token.find(':', 6);
    if (name_end == std::string_view::npos) return true;
    const size_t width_end = token.find(':', name_end + 1);
    if (width_end == std::string_view::npos) return true;
    const std::string name(token.substr(6, name_end - 6));
    const std::string width(token.substr(name_end + 1, width_end - name_end - 1));
    const std::string height(token.substr(width_end + 1));
    const sstring tag = make_image_tag(t_, name.c_str(), static_cast<int32_t>(std::strtol(width.c_str(), nullptr, 10)),
                                       static_cast<int32_t>(std::strtol(height.c_str(), nullptr, 10)), false);
    RETURN_IF_ERROR(t_, false);
    out = encode_plain_markup_value(tag.view()).view();
    return true;
}

bool expander::replace_link(std::string_view link, std::string& out) {
    // "ERROR" marks a title not yet found; if it is still there after the branches, the link's own
    // text in quotes takes its place.
    std::string title = "ERROR";
    bool found = false;
    if (starts_with(link, "docs-") || starts_with(link, "DOCS-")) {
        const std::string_view page = link.substr(5);
        // "docs-regexp" looks up DOCS_PAGE_TITLE_regexp and falls back to the title "regexp".
        if (!lookup("DOCS_PAGE_TITLE_" + std::string(page), title, found)) {
            TRACE_ERROR(t_);
            return false;
        }
        if (!found) title = page;
    }
    if (starts_with(link, "faq-") || starts_with(link, "FAQ-")) {
        const std::string entry(link.substr(4));
        if (!lookup("FAQ_TITLE_" + entry, title, found)) {
            TRACE_ERROR(t_);
            return false;
        }
        // An entry name holding markup names its title only once expanded.
        if (!found) {
            title.clear();
            if (!expand("{FAQ_TITLE_" + entry + "}", title)) {
                TRACE_ERROR(t_);
                return false;
            }
        }
    } else if (starts_with(link, "cat-")) {
        const std::string_view category = link.substr(4);
        if (category == "all") {
            title = "All Options";
        } else {
            // The title is left as a token, which the caller's expand_again turns into the
            // category's name. An unknown category has number 0 and keeps the marker.
            if (option_category_number(category) != 0) title = "{CATEGORY_NAME_" + std::string(category) + "}";
        }
    } else if (t_->config && t_->config->option_table) {
        for (const auto& option : *t_->config->option_table) {
            if (!equal_ignoring_case(option->long_name, link) && !equal_ignoring_case(option->shortcut, link)) continue;
            const sstring label = option_label(option.get(), t_);
            RETURN_IF_ERROR(t_, false);
            title = encode_language_text(label.view());
            break;
        }
    }
    if (title == "ERROR") title = "\"" + std::string(link) + "\"";
    choose_link_form(link, title, out);
    return true;
}

// A link to the help page in a web page that shows documentation links; a quoted title in
// other interactive output; the bare title in generated pages and e-mail.
void expander::choose_link_form(std::string_view text, const std::string& title, std::string& out) {
    const globals_struct* g = t_->globals;
    const config_struct* config = t_->config;
    // Without globals the output counts as interactive but never as a web page, so the title comes
    // out quoted.
    const bool interactive = !g || g->interactive;
    const bool links = g && g->cgi_mode && interactive && config &&
                       (config->show_docs_links_in_stats || !(config->configuration_mode == "view_statistics"));
    if (links) {
        const sstring program = program_url_name(t_);
        out = "<a target=\"vantrel_docs\" href=\"";
        out += encode_plain_markup_value(program.view()).view();
        out += "?ho+";
        out += text;
        out += "\">";
        out += title;
        out += "</a>";
    } else if (t_->faq_answers_below && starts_with(text, "faq-")) {
        // A page read as a file links within itself: the answer follows under this anchor.
        out = "<a href=\"#";
        out += html_escape(text).view();
        out += "\">" + title + "</a>";
    } else if (interactive) {
        out = "\"" + title + "\"";
    } else {
        out = title;
    }
}

// Tries the rules in number order and lets the first match win. Its replacement becomes the whole
// result, so text outside the sub-matches is lost: with "^(.*)y$ -> $1ies", "entry" gives $1 =
// "entr" and the result "entries".
bool expander::apply_rules(std::string_view set, std::string_view text, std::string& out) {
    // A '$' of the text itself must never read as a sub-match reference.
    std::string subject(text);
    for (char& c : subject)
        if (c == '$') c = '\1';
    const std::string prefix = std::string(set) + "_RULE_";
    const std::shared_ptr<const std::vector<sstring>> rules = numbered_language_texts(t_, prefix.c_str());
    // A null list without an error means the set has no rules, and the text comes back unchanged.
    if (!rules) RETURN_IF_ERROR(t_, false);
    const size_t rule_count = rules ? rules->size() : 0;
    // $0 .. $9, every one written by a match: one list for all the rules.
    std::vector<regex_group> matches(10);
    for (size_t number = 1; number <= rule_count; ++number) {
        const sstring& rule = (*rules)[number - 1];
        const int32_t arrow = rule.find(" -> ");
        if (arrow < 0) {
            RAISE(t_, "No -> found in " + prefix + std::to_string(number));
            return false;
        }
        const std::string pattern(rule.view().substr(0, static_cast<size_t>(arrow)));
        const std::string_view replacement = rule.view().substr(static_cast<size_t>(arrow) + 4);

        const compiled_regex* expression = rule_expression(t_, pattern);
        if (!expression) {
            // The pattern is shown as written, never read as markup.
            RAISE(t_, "Invalid regular expression in " + std::string(set) + " rules (" +
                          std::string(encode_plain_markup_value(pattern).view()) + ")");
            return false;
        }
        if (expression->search(t_, subject.c_str(), &matches) != regex_result::matched) continue;
        std::string result;
        for (size_t i = 0; i < replacement.size(); ++i) {
            const char c = replacement[i];
            if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9') {
                const regex_group& sub = matches[static_cast<size_t>(replacement[i + 1] - '0')];
                // A negative begin marks a group that took no part in the match; it adds nothing.
                // The offsets fit subject because swapping '$' for a single byte keeps its length.
                if (sub.begin >= 0)
                    result.append(subject, static_cast<size_t>(sub.begin), static_cast<size_t>(sub.end - sub.begin));
                ++i;
            } else {
                result += c;
            }
        }
        for (char& r : result)
            if (r == '\1') r = '$';
        out = std::move(result);
        return true;
    }
    out = text;  // no rule matched
    return true;
}

// Sets a pending error aside because lookup and the other steps test the thread's error flag and
// would take an old error for their own failure.
bool expand_text(thread_struct* t, const char* text, bool decode, std::string& out) {
    if (!text || !*text) return true;
    // Texts are shown while an error is pending too (the error page itself).
    error_set_aside set_aside(t);
    expander run(t);
    if (!run.expand(text, out)) {
        TRACE_ERROR(t);
        out.clear();
        return false;
    }
    // Decoding must happen just once: a plain value "%41" travels as "%2541" and decodes to "%41",
    // while a second pass would turn it into "A".
    if (decode) out.resize(static_cast<size_t>(url_decode_in_place(out.data())));
    return true;
}

const char* to_temp(thread_struct* t, const std::string& text) {
    if (text.empty()) return "";
    return temp_copy_span(t, text.data(), text.size());
}

}  // namespace

sstring encode_plain_markup_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // Each character is encoded once, so the percent signs added here aren't encoded again:
        // "5% {X}" becomes "5%25 %7BX%7D". With no opener left, expand_again doesn't touch the
        // value.
        switch (c) {
        case '%': out += "%25"; break;
        case '{': out += "%7B"; break;
        case '}': out += "%7D"; break;
        case '[': out += "%5B"; break;
        case ']': out += "%5D"; break;
        default: out += c;
        }
    }
    return sstring(std::string_view(out));
}

const char* expand_markup_maybe_decode(thread_struct* t, const char* text, bool decode) {
    std::string out;
    if (!expand_text(t, text, decode, out)) return "";
    return to_temp(t, out);
}

const char* expand_markup(thread_struct* t, const char* text) { return expand_markup_maybe_decode(t, text, true); }

const char* expand_markup_tokens(thread_struct* t, const char* text) {
    return expand_markup_maybe_decode(t, text, false);
}

sstring expand_markup_string_maybe_decode(thread_struct* t, const sstring& text, bool decode) {
    std::string out;
    if (!expand_text(t, text.text(), decode, out)) return sstring();
    return sstring(std::string_view(out));
}

sstring expand_markup_string(thread_struct* t, const sstring& text) {
    return expand_markup_string_maybe_decode(t, text, true);
}

// Works on the text as given, with no markup expansion or decoding. Neither argument may be null,
// since both are turned into string views.
const char* apply_markup_rules(thread_struct* t, const char* set, const char* text) {
    std::string out;
    error_set_aside set_aside(t);
    expander run(t);
    if (!run.apply_rules(set, text, out)) {
        TRACE_ERROR(t);
        return "";
    }
    return to_temp(t, out);
}

bool split_markup_pieces(thread_struct* t, const char* text, std::vector<const char*>& pieces) {
    std::vector<std::string_view> found;
    const bool balanced = split_pieces(text, found);
    for (std::string_view piece : found) {
        // The pieces found are views into the caller's text; copying them to the pool lets them
        // outlive it. If a copy raises an error, those already added stay in the list.
        pieces.push_back(temp_copy_span(t, piece.data(), piece.size()));
        RETURN_IF_ERROR(t, false);
    }
    if (!balanced) {
        RAISE(t, "{ERROR_MISMATCHED_BRACKETS_IFEQUAL}");
        return false;
    }
    return true;
}

// Reading a rules file and applying its rules to a text.
#include "logproc/rewrite_rules.h"

#include "config/config_file_kinds.h"
#include "config/config_tokens.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "logproc/log_filter.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

namespace {

// References go up to $9: the whole match and nine groups.
constexpr size_t reference_groups = 10;

// Makes the list the one that read_rewrite_rule fills while its file is read, and forgets it
// afterwards whatever happens.
class rules_being_read {
public:
    // Keeping the former pointer instead of assuming null lets a nested read hand the outer list
    // back when it ends.
    rules_being_read(thread_struct* t, rewrite_rules* rules) : t_(t), previous_(logproc_thread(t).current_rewrite_rules) {
        logproc_thread(t).current_rewrite_rules = rules;
    }
    ~rules_being_read() { logproc_thread(t_).current_rewrite_rules = previous_; }
    // A copied guard would put the old pointer back a second time, possibly while another list is
    // being read.
    rules_being_read(const rules_being_read&) = delete;
    rules_being_read& operator=(const rules_being_read&) = delete;

private:
    thread_struct* t_;
    rewrite_rules* previous_;
};

}  // namespace

std::unique_ptr<rewrite_rules> load_rewrite_rules(thread_struct* t, const sstring& name) {
    // A rules name from a filter never reaches outside the data directory.
    if (!is_valid_config_name(name.view())) {
        RAISE(t, "{ERROR_UNSAFE_REWRITE_RULES_NAME}", name);
        return nullptr;
    }
    auto rules = std::make_unique<rewrite_rules>();
    {
        // The inner block ends this guard before the error test below, so the thread's pointer is
        // already reset when a failed load destroys the list it pointed to.
        rules_being_read reading(t, rules.get());
        read_named_config(t, name, CONFIG_MODE_REWRITE_RULES);
    }
    RETURN_IF_ERROR(t, nullptr);
    return rules;
}

void register_rewrite_rules_file_kind() {
    register_config_file_kind(CONFIG_MODE_REWRITE_RULES, {nullptr, read_rewrite_rule});
}

void read_rewrite_rule(thread_struct* t, const config_token_list& tokens, config_token_position& position,
                       const char* source) {
    rewrite_rules* rules = logproc_thread(t).current_rewrite_rules;
    // The list is set only while load_rewrite_rules reads a file; a call at any other time has
    // nowhere to put its rule.
    if (!rules) {
        RAISE_INTERNAL(t);
        return;
    }
    const config_token_position end = tokens_end(tokens);
    sstring words[4];
    for (int i = 0; i < 4; ++i) {
        // Advancing before each word but the first leaves position on the options word, and
        // testing position + 1 first keeps end from being dereferenced. With only "RewriteRule",
        // "a" and "b" left, the fourth round finds end behind "b" and raises. The first word is
        // read untested, so the caller must pass a position that is on a token.
        if (i > 0) {
            if (position + 1 == end) {
                RAISE(t, "{ERROR_UNEXPECTED_EOF_IN_REWRITE_FILE}");
                return;
            }
            ++position;
        }
        words[i] = *position;
        // Tested before the other words are fetched, so a misspelled rule type is reported as such
        // even when it is the last word of the file.
        if (i == 0 && words[0] != "RewriteRule") {
            RAISE(t, "{ERROR_UNKNOWN_REWRITE_RULE_TYPE}", words[0]);
            return;
        }
    }
    auto rule = std::make_unique<rewrite_rule>();
    if (words[3] == "[L]") {
        rule->last = true;
    } else if (!words[3].empty() && words[3] != "[]") {
        RAISE(t, "{ERROR_UNKNOWN_OPTIONS_IN_REWRITE_FILE}", words[3]);
        return;
    }
    if (!rule->expression.compile(t, words[1].text(), false)) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", words[1]);
        return;
    }
    rule->replacement = words[2];
    // Added only once its options and expression were accepted, so the list holds no half-built
    // rule.
    rules->rules.push_back(std::move(rule));
}

std::string expand_match_references(std::string_view replacement, std::string_view text,
                                    const std::vector<regex_group>& groups) {
    std::string out;
    out.reserve(replacement.size());
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        // One digit is taken: "$12" gives group 1 followed by a literal "2", and a '$' at the very
        // end falls through as text.
        if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9') {
            const size_t d = static_cast<size_t>(replacement[i + 1] - '0');
            if (d < groups.size()) {
                const regex_group& g = groups[d];
                if (g.begin >= 0 && g.end >= g.begin && static_cast<size_t>(g.end) <= text.size())
                    out.append(text.substr(static_cast<size_t>(g.begin), static_cast<size_t>(g.end - g.begin)));
            }
            // Skips the digit even when the group is absent or took no part, so such a reference
            // leaves nothing in the output.
            ++i;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> apply_rewrite_rule(thread_struct* t, const rewrite_rule& rule, std::string_view text) {
    filter_output_line(t, "Rewriting ", text);
    // The search takes a NUL-terminated string, which a view need not be; the group offsets then
    // refer to this copy.
    const std::string subject(text);
    std::vector<regex_group> groups(reference_groups);
    const regex_result found = rule.expression.search(t, subject.c_str(), &groups);
    if (found == regex_result::too_complex) {
        // The caller gets the same empty result as for no match and must test the error flag to
        // tell them apart.
        RAISE(t, "{ERROR_REGEXP_TOO_COMPLEX}", "");
        return std::nullopt;
    }
    if (found != regex_result::matched) return std::nullopt;
    filter_output_line(t, "Rewrite rule matched");
    std::string result = expand_match_references(rule.replacement.view(), subject, groups);
    filter_output_line(t, "Rewritten field: ", result);
    return result;
}

std::optional<std::string> apply_rewrite_rules(thread_struct* t, const rewrite_rules& rules, std::string_view text) {
    std::optional<std::string> current;
    for (const auto& rule : rules.rules) {
        // The view into current stays valid during the call because the result is a separate
        // string, moved in afterwards. With rules a to b and b to c, "a" becomes "c"; if the first
        // rule is last, it stays "b".
        std::optional<std::string> result = apply_rewrite_rule(t, *rule, current ? std::string_view(*current) : text);
        RETURN_IF_ERROR(t, std::nullopt);
        if (!result) continue;
        current = std::move(result);
        if (rule->last) break;
    }
    return current;
}

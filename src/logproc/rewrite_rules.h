// Rewrite rules: an ordered list of expression/replacement rules read from a rules file, which
// turn one field value into another (rewrite_field_using_rules). Read once, then read-only, so
// any number of filter threads may apply one list at the same time.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_tokens.h"
#include "core/compiled_regex.h"
#include "core/sstring.h"

struct thread_struct;

// One rule: an expression (extended syntax, case counts), its replacement with references $0 to
// $9, and whether no further rule is tried after it matched ("[L]").
struct rewrite_rule {
    compiled_regex expression;
    sstring replacement;
    bool last = false;
};

struct rewrite_rules {
    std::vector<std::unique_ptr<rewrite_rule>> rules;
};

// Reads the rules file of that name, looked up in the data directory's Configs, Bookmarks and
// RewriteRules (in that order). Only a plain name is taken: one with '/', '\' or a leading '.'
// raises "{ERROR_UNSAFE_REWRITE_RULES_NAME}". Errors of the file and of its rules are raised;
// the result is then null.
std::unique_ptr<rewrite_rules> load_rewrite_rules(thread_struct* t, const sstring& name);

// Reads one rule ("RewriteRule", expression, replacement, options) at position into the rule set
// under construction, leaving position on its last token. Raises
// "{ERROR_UNEXPECTED_EOF_IN_REWRITE_FILE}", "{ERROR_UNKNOWN_REWRITE_RULE_TYPE}" or
// "{ERROR_UNKNOWN_OPTIONS_IN_REWRITE_FILE}".
void read_rewrite_rule(thread_struct* t, const config_token_list& tokens, config_token_position& position,
                       const char* source);
// Registers read_rewrite_rule as the reader of rules files; at start.
void register_rewrite_rules_file_kind();

// Applies the rules in order, each to the result of the previous match; a matching last rule
// ends the list. Nothing when no rule matched.
std::optional<std::string> apply_rewrite_rules(thread_struct* t, const rewrite_rules& rules, std::string_view text);
// The replacement of one rule for the text, or nothing when it does not match.
std::optional<std::string> apply_rewrite_rule(thread_struct* t, const rewrite_rule& rule, std::string_view text);

// The replacement with "$d" replaced by sub-match d of text (groups[0] the whole match; a group
// that took no part gives ""); a '$' in inserted text is never a reference, and a '$' followed
// by anything but a digit stays as it is.
std::string expand_match_references(std::string_view replacement, std::string_view text,
                                    const std::vector<regex_group>& groups);

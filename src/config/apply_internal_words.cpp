// Internal option words and the working settings they name.
#include "config/apply_internal_words.h"

#include "config/config_tokens.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"

void apply_internal_words(thread_struct* t, std::span<const internal_word> words, const char* source) {
    sstring text;
    // All the words go into one text, each pair followed by a space, and are parsed together
    // before any setting is copied.
    for (const internal_word& word : words) text = text + word.option + " " + config_word(word.value) + " ";
    parse_config_string(t, text, source, CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t);
    for (const internal_word& word : words) {
        const option_definition* definition = find_option_definition(word.option);
        // The word may be a shortcut, so the long name is looked up; a word without a definition
        // is passed on as it stands.
        copy_option_to_settings(t, definition ? definition->long_name : word.option);
        RETURN_IF_ERROR(t);
    }
}

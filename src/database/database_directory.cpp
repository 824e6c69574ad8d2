// Opening, describing, writing and erasing a database directory.
#include "database/database_directory.h"

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "config/apply_option_word.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/progress_bar.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/item_tables.h"
#include "database/services.h"
#include "database/storage_state.h"
#include "database/subitem_lists.h"
#include "platform/clock.h"

namespace {

// The options a database's config file holds, by shortcut.
constexpr const char* shape_options[] = {"sle", "lfi", "nds", "ch", "cpv", "cb", "cv", "dfi", "crg"};

// The caller passes its own __LINE__, so the internal error points at the function that lacked a
// database and not at this helper. A null return means the error is already raised, and the
// callers return at once.
database_state* state_or_raise(thread_struct* t, int line) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) raise_internal_error(t, VANTREL_FILE, line);
    return state;
}

// The name is appended with nothing in between, so state->directory has to end in a slash.
sstring database_file(const database_state* state, const char* name) { return state->directory + name; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// An empty text is no number. With nonzero set, a text of zeros alone fails too: "0" and "00" give
// false, "12" and "010" give true.
bool all_digits(std::string_view text, bool nonzero) {
    if (text.empty()) return false;
    bool any_nonzero = false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        if (c != '0') any_nonzero = true;
    }
    return !nonzero || any_nonzero;
}

// Replaces a text file of the database atomically, with the database files' permissions.
void write_database_text(thread_struct* t, const sstring& path, const std::string& text) {
    // commit runs only after the whole text was written: a failed write returns from the || test
    // before it, so a half-written text is not put in place.
    atomic_file_writer writer;
    if (!writer.open(t, path.text(), true, "{ERROR_WRITE_FILE}", database_file_permissions_of(t))) return TRACE_ERROR(t);
    if (!writer.write(t, text.data(), text.size()) || !writer.commit(t)) TRACE_ERROR(t);
}

// A cross-reference group's directory.
bool is_group_directory_name(std::string_view name) {
    // "hits_xrefgroup" is 14 characters, so substr(14) is the group number: "hits_xrefgroup12"
    // leaves "12", while the bare prefix leaves an empty text, which all_digits refuses.
    // "hits_by_" is the older naming that group_directory also looks for, taken with whatever
    // ending.
    return (starts_with(name, "hits_xrefgroup") && all_digits(name.substr(14), false)) || starts_with(name, "hits_by_");
}

// A path whose status cannot be had, such as one that does not exist, counts as not being of the
// kind.
bool is_kind(const std::string& path, file_kind kind) {
    file_status status;
    return get_file_status(path.c_str(), status, false) == 0 && status.kind == kind;
}

// The path as the user knows it: a safe update works on a copy, but the damage is in the database.
std::string shown_path(const database_state* state, const std::string& path) {
    // Outside a safe update both directories are the same and the path is returned unchanged.
    // Otherwise the copy's prefix is swapped for the database's: with copy "/d/copy/" and database
    // "/d/db/", "/d/copy/info" is shown as "/d/db/info".
    const sstring database = database_directory_of_copy(state->directory);
    const std::string_view copy = state->directory.view();
    if (database.view() == copy || !std::string_view(path).starts_with(copy)) return path;
    return std::string(database.view()) + path.substr(copy.size());
}

// Whether the field's file is there under its name or an older one.
bool field_file_exists(thread_struct* t, const std::string& path, int32_t field, const char* prefix,
                       const char* suffix) {
    return file_exists(t, path.c_str()) || file_exists(t, field_file_name(t, field, prefix, suffix).c_str());
}

// A database that holds any of its data files must hold them all: a build writes every field's
// items and hierarchy, every segment of every group and "info" together (one that counted
// nothing writes none of them). A segment must also be as long as its header says. A stat per
// file and a segment's header: a report opens the database too.
void check_database_files(thread_struct* t, database_state* state) {
    // The verdict waits until the walk is over: an absent file is an error only if some other file
    // is present, and that one may come later. Of several absent files the first is named.
    std::string missing;
    bool any_present = false;
    const auto note = [&](bool present, const std::string& path) {
        any_present = any_present || present;
        if (!present && missing.empty()) missing = path;
    };
    note(file_exists(t, database_file(state, "info").text()), std::string(database_file(state, "info").view()));
    for (int32_t field = 0; field < num_database_fields(t->globals); ++field) {
        const std::string items = items_file_path(t, field), hierarchy = hierarchy_file_path(t, field);
        note(field_file_exists(t, items, field, "all_", "s"), items);
        note(field_file_exists(t, hierarchy, field, "sub", "s"), hierarchy);
        RETURN_IF_ERROR(t);
    }
    const int32_t groups = static_cast<int32_t>(state->xref_groups.size());
    for (int32_t group = 0; group < groups; ++group) {
        for (int32_t number = 0; number < segment_count(t); ++number) {
            // main_segment raises an internal error when the segment objects do not exist, so
            // reopen_database_segments has to run before this check, as it does in open_database.
            database_segment* segment = main_segment(t, group, static_cast<uint32_t>(number));
            RETURN_IF_ERROR(t);
            bool present = false;
            int64_t size = 0, wanted = 0;
            segment->check_file(t, present, size, wanted);
            RETURN_IF_ERROR(t);
            // A short segment is reported at once, ahead of a missing file, since it is an error
            // whatever the other files say. wanted comes from the slot count in the header, or
            // from the header's own length when the file ends inside it.
            if (present && size < wanted) {
                RAISE(t, "{ERROR_DATABASE_FILE_SHORT}", shown_path(state, std::string(segment->path.view())), wanted,
                      size);
                return;
            }
            note(present, std::string(segment->path.view()));
        }
    }
    // Set before the error for a missing file is raised, so it tells that some data was found even
    // when the check fails.
    state->holds_data = any_present;
    if (any_present && !missing.empty()) RAISE(t, "{ERROR_DATABASE_FILE_MISSING}", shown_path(state, missing));
}

}  // namespace

int32_t database_file_permissions_of(const thread_struct* t) {
    return t && t->config ? t->config->database_file_permissions : 0;
}

// The word is looked up in the option table first, so a long name and its shortcut meet in one
// definition, whose shortcut is compared with the list. A null or unknown word gives false.
bool is_database_shape_option(const char* word) {
    const option_definition* definition = find_option_definition(word ? word : "");
    if (!definition) return false;
    for (const char* shortcut : shape_options)
        if (std::strcmp(definition->shortcut, shortcut) == 0) return true;
    return false;
}

std::string database_config_text(thread_struct* t) {
    // The current configuration goes into the settings before the text is made; without this step
    // the text could show older values.
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t, std::string());
    std::string text;
    for (const auto& option : *t->config->option_table) {
        // Empty table entries, options without values and options outside the shape list are
        // passed over. The last test keeps the text acceptable to apply_database_config_text,
        // which raises an error for other options.
        if (!option || !option->holds_values() || !is_database_shape_option(option->shortcut)) continue;
        const char* line = option_to_config_text(t, option.get(), true, false);
        RETURN_IF_ERROR(t, std::string());
        text += line;
        text += "\n";
    }
    return text;
}

void write_database_config(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    // The text is complete before the file is touched, so an error while it is formed leaves the
    // old "config" in place.
    const std::string text = database_config_text(t);
    RETURN_IF_ERROR(t);
    write_database_text(t, database_file(state, "config"), text);
}

void write_database_info(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    write_database_text(t, database_file(state, "info"), std::string(processed_filenames_text(state).view()));
}

void read_database_config(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    const sstring path = database_file(state, "config");
    file_status status;
    // Without the file there is nothing to apply and no error: the current option values stand.
    if (get_file_status(path.text(), status) != 0) return;
    sstring text;
    if (!read_whole_file(t, text, path.text())) return TRACE_ERROR(t);
    apply_database_config_text(t, text, path.text());
    RETURN_IF_ERROR(t);
    // This time was taken before the text was read, so a file replaced in between leaves the older
    // time here, not one newer than the text that was applied.
    state->config_read_time = status.modified;
}

void apply_database_config_text(thread_struct* t, const sstring& text, const char* source) {
    config_token_list tokens;
    if (!tokenize_config_text(t, text.text(), source, CONFIG_MODE_FILE, tokens)) return TRACE_ERROR(t);
    // Only the options that shape the stored data: a writable database directory must not be a
    // way to set any other option.
    const config_token_position end = tokens_end(tokens);
    for (config_token_position p = tokens_begin(tokens); p != end; ++p) {
        if (!is_database_shape_option(p->text())) {
            RAISE(t, "{ERROR_DATABASE_CONFIG_OPTION}", source, *p);
            return;
        }
        // The call is handed p and the end so that it can take the option's values as well; the
        // loop's ++p then steps to the next option word, which is tested above.
        apply_command_line_option(t, p, source, end, CONFIG_MODE_FILE);
        RETURN_IF_ERROR(t);
    }
    // What derives from the options is made again once, after the last of them is applied: first
    // the settings, then the cross-reference groups, then the date and time formats.
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    setup_xref_groups(t);
    RETURN_IF_ERROR(t);
    setup_log_date_time_formats(t);
    RETURN_IF_ERROR(t);
}

void read_database_info(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    const sstring path = database_file(state, "info");
    // A missing "info" is no error: a new database has none until write_item_tables has run.
    if (!file_exists(t, path.text())) return;
    read_named_config(t, path, CONFIG_MODE_DATABASE_INFO);
    RETURN_IF_ERROR(t);
}

void reopen_database_segments(thread_struct* t) {
    // create_database_groups returns at once while a store exists, so the old objects are freed
    // first; otherwise segments with the former fields and paths would stay. Pointers obtained
    // from main_segment before this call are dead after it.
    free_database_groups(t);
    create_database_groups(t);
    RETURN_IF_ERROR(t);
}

void open_database(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    // Cleared first, so that an earlier opening does not leave its answer behind;
    // check_database_files sets it again for an existing database.
    state->holds_data = false;
    if (!state->items_initialised) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
    // The "config" file marks an existing database. Without it the current options are written and
    // nothing is read. With it the order matters: config fixes the fields and groups, the segment
    // objects are made from these, and the file check needs those objects.
    if (!file_exists(t, database_file(state, "config").text())) {
        write_database_config(t);
        RETURN_IF_ERROR(t);
    } else {
        read_database_config(t);
        RETURN_IF_ERROR(t);
        read_database_info(t);
        RETURN_IF_ERROR(t);
        reopen_database_segments(t);
        RETURN_IF_ERROR(t);
        check_database_files(t, state);
        RETURN_IF_ERROR(t);
        // Item tables are read when first used: a report reads only those of the fields it shows.
        for (int32_t field = 0; field < num_database_fields(t->globals); ++field) {
            defer_items_file(t, field);
            RETURN_IF_ERROR(t);
            read_hierarchy_file(t, field);
            RETURN_IF_ERROR(t);
        }
    }
    // The time the data last changed; a new database shows the present time.
    file_status status;
    // The first field's item table stands for the data as a whole, because write_item_tables
    // writes it together with the others when the database has changed.
    const int64_t modified = get_file_status(database_file(state, "items_dbfield0").text(), status) == 0
                                 ? status.modified
                                 : current_time_seconds();
    const time_t when = static_cast<time_t>(modified);
    struct tm local {};
    // localtime_r fills the caller's own struct, so threads doing this at the same time do not
    // share a result as they would with localtime.
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, "%d/%b/%Y %H:%M:%S", &local);
    set_language_variable(t, "DB_DATA_MODIFICATION_DATETIME", text);
}

bool database_holds_data(thread_struct* t) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    return state && state->holds_data;
}

void write_item_tables(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    storage_task_state* storage = storage_of(t);
    // Either mark is enough to go on: storage->modified is shared by the feeding threads,
    // t->database_changed belongs to this one, and note_modified sets both.
    if (!storage->modified.load() && !t->database_changed) return;
    const int32_t fields = num_database_fields(t->globals);
    if (state->final_pass) {
        // The segments are written: the disk takes them while the item files are made.
        flush_deferred_tree_while_writing(t);
        set_progress_status(t, get_language_variable(t, "PROGRESS_BAR_BUILDING_INDICES").text(), fields);
        RETURN_IF_ERROR(t);
    }
    {
        // Code that holds both locks must take them in this order, subitem_lock first, or two
        // threads can wait for each other. They are released at the end of the block, before
        // config and info are written.
        scoped_lock subitems(t, state->subitem_lock);
        scoped_lock items(t, state->item_table_lock);
        for (int32_t field = 0; field < fields; ++field) {
            write_items_file(t, field);
            RETURN_IF_ERROR(t);
            write_hierarchy_file(t, field);
            RETURN_IF_ERROR(t);
            if (state->final_pass) update_progress(t, field + 1);
        }
    }
    if (state->final_pass) finish_progress(t);
    // These two follow the item files, so an error in a field's table returns before either is
    // rewritten.
    write_database_config(t);
    RETURN_IF_ERROR(t);
    write_database_info(t);
    RETURN_IF_ERROR(t);
    state->item_table_lock.set_disabled(false);
    state->subitem_lock.set_disabled(false);
    state->item_tables_write_time = current_time_seconds();
}

bool is_database_own_entry(std::string_view relative_path, file_kind kind) {
    const bool directory = kind == file_kind::directory;
    const size_t slash = relative_path.find('/');
    // Paths are judged by depth. At the top "info" must not be a directory and "hits_xrefgroup0"
    // must be one; below, "hits_xrefgroup0/db3" and "RawSessionData/12" are taken and
    // "RawSessionData/0" is not. What matches no case gives false, so a foreign file in the
    // directory outlives an erase.
    const std::string_view first = relative_path.substr(0, slash);
    if (slash == std::string_view::npos) {
        if (starts_with(first, "items_dbfield") || starts_with(first, "hierarchy_dbfield") || first == "config" ||
            first == "seendata" || first == "info" || first == "flock" || first == "lastoperation")
            return !directory;
        return directory && (is_group_directory_name(first) || first == "SessionsCache" || first == "RawSessionData");
    }
    const std::string_view rest = relative_path.substr(slash + 1);
    const size_t second_slash = rest.find('/');
    if (second_slash == std::string_view::npos) {
        if (is_group_directory_name(first)) return !directory && starts_with(rest, "db");
        if (first == "RawSessionData") return !directory && all_digits(rest, true);
        return first == "SessionsCache" && directory;
    }
    // name is what follows the second slash, so a deeper path such as "SessionsCache/a/b/page"
    // leaves "b/page" and is refused. This case asks for a regular file, while the file cases
    // above take whatever is not a directory.
    const std::string_view name = rest.substr(second_slash + 1);
    return first == "SessionsCache" && kind == file_kind::regular && (name == "SessionsInfo" || name == "page");
}

namespace {

// The database's own files and directories below the directory, files in listing order and each
// directory after what it holds.
void collect_database_entries(const std::string& directory, const std::string& relative,
                              std::vector<std::string>& files, std::vector<std::string>& directories) {
    std::vector<directory_entry> entries;
    if (list_directory_entries(directory.c_str(), entries, true) != 0) return;
    for (const directory_entry& entry : entries) {
        if (entry.name[0] == '.') continue;
        // Two forms of the path are carried along: inside, relative to the database, is what
        // is_database_own_entry judges, and path is what gets removed. A directory that is not the
        // database's own is not entered, so nothing below it is collected.
        const std::string inside = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (!is_database_own_entry(inside, entry.kind)) continue;
        const std::string path = directory + "/" + entry.name;
        if (entry.kind != file_kind::directory) {
            files.push_back(path);
            continue;
        }
        collect_database_entries(path, inside, files, directories);
        directories.push_back(path);
    }
}

}  // namespace

void erase_database(thread_struct* t, bool made_again) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    std::string directory(state->directory.view());
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty() || !is_kind(directory, file_kind::directory)) return;
    std::vector<std::string> names;
    if (list_directory_names(directory.c_str(), names, true) != 0) return;

    // Only a database directory is erased: one holding "config", or an empty one.
    bool has_config = false;
    for (const std::string& name : names)
        if (name == "config") has_config = true;
    // A directory with other contents and no "config" is left alone without an error, so a setting
    // that points at some unrelated directory erases nothing there.
    if (!has_config && !names.empty()) return;

    std::vector<std::string> files, directories;
    collect_database_entries(directory, std::string(), files, directories);
    // The empty copy a rebuild has just made stays: removing a directory waits for the disk where
    // freed blocks are discarded, and it would be made again the same.
    const bool keep_directory =
        made_again && names.empty() &&
        is_fresh_directory(directory.c_str(), static_cast<uint32_t>(t->config->database_directory_permissions));
    // Added last, so that its removal is tried after that of the directories inside it.
    directories.push_back(directory);

    set_progress_status(t, "{MSG_ERASING_DATABASE}", static_cast<double>(files.size() + directories.size()));
    RETURN_IF_ERROR(t);
    double done = 0;
    for (const std::string& path : files) {
        const int error = remove_file(path.c_str());
        // A file that is already gone counts as removed. Another failure ends the erase here, with
        // the files before it deleted.
        if (error && error != ENOENT) {
            RAISE(t, "{ERROR_DELETE_FILE}", path, system_error_text(error));
            return;
        }
        update_progress(t, ++done);
        RETURN_IF_ERROR(t);
    }
    // A directory that still holds something else stays.
    for (const std::string& path : directories) {
        // A kept directory still counts as a step, so the progress reaches the total announced
        // above.
        if (!keep_directory || path != directory) remove_empty_directory(path.c_str());
        update_progress(t, ++done);
        RETURN_IF_ERROR(t);
    }
    finish_progress(t);
    // The segment objects describe files that are gone now, so they are dropped;
    // create_database_groups has to make new ones before main_segment is used again.
    free_database_groups(t);
}

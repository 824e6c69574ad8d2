// Conversion of a previous-version database. The old config is read first and compared with the
// configuration: a database of other fields, groups or segment count is refused before the new
// directory is touched, since every old entry is re-added as a combination of the new group.
#include "database/convert_database.h"

#include <string>
#include <utility>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "control/progress_bar.h"
#include "control/view_output.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/add_entry.h"
#include "database/consolidation.h"
#include "database/database_directory.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/item_tables.h"
#include "database/previous_version_segment.h"
#include "database/services.h"
#include "platform/files.h"

namespace {

// A lone "/" is kept and an empty path stays empty. "/data/db//" becomes "/data/db", so a suffix
// or "/name" can be appended without landing inside the directory or doubling the slash.
std::string without_closing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Points the database state at another directory for the life of the object.
class directory_scope {
public:
    // The old directory is saved in the initialiser list, before the body overwrites it. The slash
    // is added here, so the directory has to be passed without one.
    directory_scope(database_state* state, const std::string& directory) : state_(state), saved_(state->directory) {
        state_->directory = sstring(std::string_view(directory + "/"));
    }
    // Runs on the early error returns too, so a failed read still leaves the state at the
    // directory it had before.
    ~directory_scope() { state_->directory = saved_; }
    directory_scope(const directory_scope&) = delete;
    directory_scope& operator=(const directory_scope&) = delete;

private:
    database_state* state_;
    sstring saved_;
};

// Puts other groups in place of the state's for the life of the object.
class groups_scope {
public:
    // The state's groups are moved out, not copied, so the groups passed in must not be the
    // state's own vector: the move would empty them before the assignment.
    groups_scope(database_state* state, const std::vector<xref_group>& groups)
        : state_(state), saved_(std::move(state->xref_groups)) {
        state_->xref_groups = groups;
    }
    ~groups_scope() { state_->xref_groups = std::move(saved_); }
    groups_scope(const groups_scope&) = delete;
    groups_scope& operator=(const groups_scope&) = delete;

private:
    database_state* state_;
    std::vector<xref_group> saved_;
};

// For error messages: "a" and "b" give "(a, b)", an empty list gives "()".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return "(" + text + ")";
}

// Reads the old database's config in the previous version's mode: its groups keep the visitor
// id field. Gives those groups and the old shape; the state keeps pointing where it pointed.
bool read_previous_config(thread_struct* t, const std::string& previous, std::vector<xref_group>& groups,
                          database_shape& shape) {
    database_state* state = t->globals->database;
    directory_scope at_previous(state, previous);
    // The flag covers just this one read. It is cleared before the error check, so a failed read
    // does not leave later config reads in the previous version's mode.
    state->reading_previous_version = true;
    read_database_config(t);
    state->reading_previous_version = false;
    RETURN_IF_ERROR(t, false);
    // A copy, because the caller applies its own config again and that replaces the state's
    // groups.
    groups = state->xref_groups;
    // Has to be taken while the old config is still the applied one, since the shape is built from
    // the state's current fields and groups.
    shape = current_database_shape(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

// Re-adds every entry of one old segment, with the old groups' column layout.
void convert_segment(thread_struct* t, int32_t group, int32_t segment, const std::string& path,
                     const std::vector<xref_group>& previous_groups) {
    database_state* state = t->globals->database;
    std::unique_ptr<database_6_1_8> old;
    {
        // The old groups are in place just while the segment object is constructed. The block must
        // end before the loop below, where the state's groups have to be the new ones both for the
        // field count and for adding entries.
        const groups_scope previous(state, previous_groups);
        old = std::make_unique<database_6_1_8>(t, segment, 0, group, sstring(std::string_view(path)), false, false);
    }
    old->open(t);
    RETURN_IF_ERROR(t);
    old->read_table(t);
    RETURN_IF_ERROR(t);
    // The file is done with once the table is read; the loop below works on the loaded slots.
    old->close();

    // Negative when the old group has no visitor column; then no column index matches it and all
    // the columns become items.
    const int32_t visitor_position = previous_groups[group].visitor_id_position;
    const size_t wanted = state->xref_groups[group].fields.size();
    std::vector<uint32_t> items;
    for (uint32_t slot = 0; slot < old->slots; ++slot) {
        if (!old->occupied(slot)) continue;
        const uint8_t* entry = old->entry_at(slot);
        const uint32_t* columns = old->entry_items(t, entry);
        RETURN_IF_ERROR(t);
        items.clear();
        uint32_t visitor = 0;
        // Splits the visitor from the items and keeps the items in column order, which is the new
        // group's field order. With columns 7, 42, 9 and visitor position 1, visitor becomes 42
        // and items 7, 9.
        for (int c = 0; c < old->field_count; ++c) {
            if (c == visitor_position)
                visitor = columns[c];
            else
                items.push_back(columns[c]);
        }
        // The root visitor item holds the total over all visitors, which the others add up to.
        if (visitor_position >= 0 && visitor == 1) continue;
        // The add below gets a bare pointer without a length, so the item count must equal the new
        // group's field count before the call.
        if (items.size() != wanted) return RAISE_INTERNAL(t);
        const uint32_t hits = old->read_column(t, entry, old->hits_column());
        const uint32_t page_views = old->read_column(t, entry, old->page_views_column());
        const double bytes = old->read_real_column(t, entry, old->bytes_column());
        RETURN_IF_ERROR(t);
        // Old entries that differ just in their visitor arrive here with the same items and
        // different visitor numbers. Item numbers are passed on unchanged, so they keep their
        // meaning only with the old items files, which copy_kept_files brings over.
        add_entry_to_segment(t, group, items.data(), hits, page_views, bytes, visitor_position >= 0 ? visitor : 0,
                             nullptr, 0);
        RETURN_IF_ERROR(t);
    }
}

// Copies the old database's files that are kept as they are.
void copy_kept_files(thread_struct* t, const std::string& previous, const std::string& directory) {
    for (const char* name : {"config", "info", "seendata"}) {
        copy_file(t, (previous + "/" + name).c_str(), (directory + "/" + name).c_str(), true, database_file_permissions_of(t));
        RETURN_IF_ERROR(t);
    }
    copy_file(t, (previous + "/lastoperation").c_str(), (directory + "/lastoperation").c_str(), false,
              database_file_permissions_of(t));
    RETURN_IF_ERROR(t);
    // Two files a field, named by its number: field 3 has hierarchy_dbfield3 and items_dbfield3.
    for (int32_t field = 0; field < num_database_fields(t->globals); ++field) {
        for (const char* prefix : {"hierarchy_dbfield", "items_dbfield"}) {
            const std::string name = prefix + std::to_string(field);
            copy_file_stream(t, (previous + "/" + name).c_str(), (directory + "/" + name).c_str(), true,
                             database_file_permissions_of(t));
            RETURN_IF_ERROR(t);
        }
    }
}

// Copies the raw session files; the date items they are named by are then rewritten in the
// current form when the old items file holds the previous one.
void copy_raw_session_data(thread_struct* t, const std::string& previous, const std::string& directory) {
    const std::string target = directory + "/RawSessionData";
    make_directory_path(t, target.c_str(), true, static_cast<uint32_t>(t->config->database_directory_permissions));
    RETURN_IF_ERROR(t);
    const std::string source = previous + "/RawSessionData";
    std::vector<std::string> names;
    // A source directory that cannot be listed ends the step without an error, and the date items
    // are then not rewritten either.
    if (list_directory_names(source.c_str(), names, true) != 0) return;
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.') continue;
        copy_file(t, (source + "/" + name).c_str(), (target + "/" + name).c_str(), true, database_file_permissions_of(t));
        RETURN_IF_ERROR(t);
    }
    const int32_t date_field = t->globals->special_field_indices[special_field::date_time];
    if (date_field < 0) return;
    // Depends on copy_kept_files having put the old items file in place. Nothing here edits the
    // items, so they are marked changed by hand between the read and the write.
    read_items_file(t, date_field);
    RETURN_IF_ERROR(t);
    mark_items_changed(t, date_field);
    write_items_file(t, date_field);
    RETURN_IF_ERROR(t);
}

}  // namespace

// Describes whichever config is applied at the moment of the call. On an error the shape comes
// back partly filled, so callers must check the error flag before using it.
database_shape current_database_shape(thread_struct* t) {
    database_shape shape;
    const database_state* state = t->globals->database;
    for (int32_t field = 0; field < num_database_fields(t->globals); ++field) {
        shape.fields.push_back(std::string(database_field_name(t, field).view()));
        RETURN_IF_ERROR(t, shape);
    }
    for (const xref_group& group : state->xref_groups) {
        std::vector<std::string> names;
        for (size_t i = 0; i < group.fields.size(); ++i) {
            // The position is an index into the group's fields, not a field number: fields 5, 2, 8
            // with position 1 give the names of 5 and 8. Leaving the visitor out lets an old group
            // that has the column equal a new one without it.
            if (static_cast<int32_t>(i) == group.visitor_id_position) continue;
            names.push_back(std::string(database_field_name(t, group.fields[i]).view()));
            RETURN_IF_ERROR(t, shape);
        }
        shape.groups.push_back(std::move(names));
    }
    shape.segments = segment_count(t);
    return shape;
}

// Gives the first difference found, or an empty string when the shapes agree. Names are compared
// in order, because convert_segment matches columns to fields by position alone.
std::string shape_difference(const database_shape& previous, const database_shape& wanted) {
    if (previous.fields != wanted.fields)
        return "its database fields are " + joined(previous.fields) + ", the configuration's " + joined(wanted.fields);
    // Must come before the loop, which indexes both lists with the same number.
    if (previous.groups.size() != wanted.groups.size())
        return "it has " + std::to_string(previous.groups.size()) + " cross-reference groups, the configuration " +
               std::to_string(wanted.groups.size());
    for (size_t g = 0; g < previous.groups.size(); ++g)
        if (previous.groups[g] != wanted.groups[g])
            return "its cross-reference group " + std::to_string(g + 1) + " is " + joined(previous.groups[g]) +
                   ", the configuration's " + joined(wanted.groups[g]);
    if (previous.segments != wanted.segments)
        return "it has " + std::to_string(previous.segments) + " database segments, the configuration " +
               std::to_string(wanted.segments);
    return std::string();
}

void convert_61_database_run(thread_struct* t) {
    database_state* state = t->globals->database;
    if (!state) return RAISE_INTERNAL(t);
    if (!state->items_initialised) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
    // The state's directory wins; the configured one is used when the state has none yet.
    const std::string directory = without_closing_slash(std::string(
        (state->directory.empty() ? t->config->database_directory : state->directory).view()));
    if (directory.empty()) return RAISE_INTERNAL(t);
    // The old database must already lie beside the new one: "/data/db/" is converted from
    // "/data/db-6.1".
    const std::string previous = directory + "-6.1";
    const std::string previous_config = previous + "/config";
    if (!file_exists(t, previous_config.c_str())) {
        RAISE(t, "{ERROR_READ_FILE}", previous_config);
        return;
    }

    // The old config is applied to read it; the configuration's own shape is put back after.
    const std::string own_config = database_config_text(t);
    RETURN_IF_ERROR(t);
    // Taken before the old config is read, since that read replaces the applied fields and groups.
    const database_shape wanted = current_database_shape(t);
    RETURN_IF_ERROR(t);
    std::vector<xref_group> previous_groups;
    database_shape found;
    read_previous_config(t, previous, previous_groups, found);
    RETURN_IF_ERROR(t);
    // Done before the comparison, so that a refusal also leaves the configuration's own shape
    // applied.
    apply_database_config_text(t, sstring(std::string_view(own_config)), "(configuration)");
    RETURN_IF_ERROR(t);
    const std::string difference = shape_difference(found, wanted);
    if (!difference.empty()) {
        RAISE(t, "{ERROR_CONVERT_CONFIG_MISMATCH}", previous, difference);
        return;
    }

    // The first step that alters the new directory; the checks that can refuse the old database
    // must stay above it.
    erase_database(t);
    RETURN_IF_ERROR(t);
    connect_database(t);
    RETURN_IF_ERROR(t);
    create_database_groups(t);
    RETURN_IF_ERROR(t);

    // The shapes agree by now, so these counts also bound the old groups and the old segment
    // files.
    const int32_t segments = segment_count(t);
    const int32_t groups = static_cast<int32_t>(state->xref_groups.size());
    set_progress_status(t, "{CONVERTING_DATABASE}", static_cast<double>(segments) * groups);
    RETURN_IF_ERROR(t);
    for (int32_t group = 0; group < groups; ++group) {
        // The old group directory in the name form chosen for the new database.
        sstring group_path;
        {
            // Ends right after the path is built: entries added by convert_segment must go to the
            // new directory.
            const directory_scope at_previous(state, previous);
            group_path = group_directory(t, group);
        }
        RETURN_IF_ERROR(t);
        for (int32_t segment = 0; segment < segments; ++segment) {
            // With 4 segments and 3 groups the total is 12; group 1, segment 2 reports 1 * 4 + 2 +
            // 1 = 7, and the last segment reports 12.
            update_progress(t, static_cast<double>(group) * segments + segment + 1);
            RETURN_IF_ERROR(t);
            const std::string path = std::string(group_path.view()) + "/db" + std::to_string(segment);
            convert_segment(t, group, segment, path, previous_groups);
            RETURN_IF_ERROR(t);
        }
    }
    // Merges the re-added entries into segment files, on the calling thread alone as the thread
    // count is left at its default of one.
    write_database_files(t, true);
    RETURN_IF_ERROR(t);
    finish_progress(t);

    // Follows the merge, so that item tables written during the run do not come after the old
    // items files the entries' numbers refer to.
    copy_kept_files(t, previous, directory);
    RETURN_IF_ERROR(t);
    copy_raw_session_data(t, previous, directory);
    RETURN_IF_ERROR(t);
}

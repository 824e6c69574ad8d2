// Subitem lists of every database field, the per-thread flag buffers and the hierarchy files.
#include "database/subitem_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_directory.h"
#include "database/database_state.h"
#include "database/integer_list_files.h"
#include "database/item_tables.h"
#include "database/services.h"
#include "database/storage_state.h"
#include "database/superitems.h"
#include "database/thread_state.h"

namespace {

// Links a feeding thread gathers before it records them.
constexpr size_t deferred_subitem_batch = 4096;

// The field's lists, or null after raising when they are not made or the field is unknown.
integer_lists* lists_of(thread_struct* t, int32_t field, int line) {
    // Without globals the state stays null, so the next test covers both a missing globals struct
    // and a missing database. The index is checked against the vector's size before the vector is
    // read.
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state || field < 0 || field >= static_cast<int32_t>(state->subitem_lists.size()) ||
        !state->subitem_lists[field]) {
        // The line comes from the caller's __LINE__, so the error points at the method that asked
        // for the lists and not at this helper.
        raise_internal_error(t, VANTREL_FILE, line);
        return nullptr;
    }
    // The vector keeps ownership. The pointer dies when init_subitem_lists, free_subitem_lists or
    // read_hierarchy_file replaces or drops the lists, so it must not be kept across those calls.
    return state->subitem_lists[field].get();
}

std::string older_hierarchy_path(thread_struct* t, int32_t field) {
    std::string name(database_field_name(t, field).view());
    // A separator in the field name would turn one file name into a path: a field named
    // "date/time" gives "subdate_times".
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    return std::string(t->globals->database->directory.view()) + "sub" + name + "s";
}

// Deleter for the unique_ptr holders below, so that early returns after an error still close the
// stream.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The lists are built in a local vector and moved into the state once the last one is constructed.
// An error halfway drops the local vector and leaves the state's lists untouched.
void init_subitem_lists(thread_struct* t) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) return RAISE_INTERNAL(t);
    const int32_t count = num_database_fields(t->globals);
    std::vector<std::unique_ptr<integer_lists>> lists;
    for (int32_t field = 0; field < count; ++field) {
        auto list = std::make_unique<integer_lists>();
        list->construct(t, false);
        RETURN_IF_ERROR(t);
        lists.push_back(std::move(list));
    }
    scoped_lock hold(t, state->subitem_lock);
    state->subitem_lists = std::move(lists);
}

// Takes no lock, so no other thread may be using the lists. Afterwards the vector is empty and
// lists_of raises for whatever field it is given.
void free_subitem_lists(database_state* state) { state->subitem_lists.clear(); }

void add_subitem(thread_struct* t, int32_t field, int32_t parent, int32_t child) {
    // Tested before the equality below, so that 0 under 0 raises while 5 under 5 returns quietly.
    // 0 also ends a list walk, so it cannot be a member.
    if (parent == 0 || parent == -1 || child == 0 || child == -1) return RAISE_INTERNAL(t);
    if (parent == child) return;
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) return RAISE_INTERNAL(t);
    storage_thread_state* work = thread_storage_of(t);
    // A deferred link is gathered without checking its field: an unknown one raises later, in the
    // flush. With the lock disabled the link is recorded directly.
    if (work->defer_subitems && !state->subitem_lock.disabled()) {
        work->deferred_subitems.push_back({field, parent, child});
        // The batch that reaches 4096 links is recorded by this very call, and its errors surface
        // here. A smaller remainder stays invisible to readers of the lists until
        // flush_deferred_subitems is called.
        if (work->deferred_subitems.size() >= deferred_subitem_batch) flush_deferred_subitems(t);
        return;
    }
    // Taken before the lists are looked up, because read_hierarchy_file swaps them under the same
    // lock.
    scoped_lock hold(t, state->subitem_lock);
    integer_lists* lists = lists_of(t, field, __LINE__);
    if (!lists) return;
    lists->add_to_integer_list(t, parent, child);
    RETURN_IF_ERROR(t);
}

void defer_subitems(thread_struct* t) { thread_storage_of(t)->defer_subitems = true; }

void flush_deferred_subitems(thread_struct* t) {
    std::vector<subitem_link>& links = thread_storage_of(t)->deferred_subitems;
    // Also keeps a context that gathered nothing away from the unchecked database pointer below.
    // Gathered links prove that add_subitem found a database.
    if (links.empty()) return;
    // In list order, so that each list takes its new members in ascending order (appends).
    std::sort(links.begin(), links.end(), [](const subitem_link& a, const subitem_link& b) {
        // Orders by field, then parent, then child: {2,7,9}, {2,7,4}, {1,8,3} become {1,8,3},
        // {2,7,4}, {2,7,9}. Equal links end up side by side and are not dropped here.
        return std::tie(a.field, a.parent, a.child) < std::tie(b.field, b.parent, b.child);
    });
    {
        scoped_lock hold(t, t->globals->database->subitem_lock);
        for (const subitem_link& link : links) {
            integer_lists* lists = lists_of(t, link.field, __LINE__);
            if (!lists) return;
            lists->add_to_integer_list(t, link.parent, link.child);
            RETURN_IF_ERROR(t);
        }
    }
    // Reached only when the whole batch was recorded; an error above returns with the links still
    // gathered. Clearing keeps the vector's capacity for the next batch.
    links.clear();
}

bool item_has_subitems(thread_struct* t, int32_t field, int32_t item) {
    integer_lists* lists = lists_of(t, field, __LINE__);
    // False here follows a raised error, so a caller has to check the error to tell it from an
    // item without subitems.
    if (!lists) return false;
    return !lists->integer_list_is_empty(t, item);
}

int64_t count_subitems(thread_struct* t, int32_t field, int32_t item) {
    integer_lists* lists = lists_of(t, field, __LINE__);
    if (!lists) return 0;
    return lists->integer_list_count(t, item);
}

double hierarchy_list_bytes(thread_struct* t, int32_t field) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    // Tests the same conditions as lists_of but gives 0 without raising, so sizes can be asked
    // before the lists are made.
    if (!state || field < 0 || static_cast<size_t>(field) >= state->subitem_lists.size() ||
        !state->subitem_lists[field])
        return 0;
    const integer_lists& lists = *state->subitem_lists[field];
    double entries = 0;
    for (uint32_t list = 0; list < lists.list_count(); ++list) entries += lists.length(static_cast<int32_t>(list));
    // Three lists holding ten entries together give 8 * 3 + 4 * 10 = 64 bytes.
    return 8.0 * lists.list_count() + 4.0 * entries;
}

void mark_subitems(thread_struct* t, int32_t field, int32_t item, uint8_t* buffer, int32_t item_count, bool descend,
                   bool clear) {
    integer_lists* lists = lists_of(t, field, __LINE__);
    if (!lists) return;
    lists->mark_integer_list_members(t, item, buffer, item_count, descend, clear);
    RETURN_IF_ERROR(t);
}

uint8_t* ensure_subitem_buffer(thread_struct* t, int32_t slot, int32_t item_count) {
    if (slot < 0 || item_count < 0) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    std::vector<std::vector<uint8_t>>& buffers = database_thread(t).subitem_buffers;
    // Growing the outer vector moves the inner ones without moving their bytes, so pointers given
    // out for other slots stay valid.
    if (static_cast<size_t>(slot) >= buffers.size()) buffers.resize(static_cast<size_t>(slot) + 1);
    std::vector<uint8_t>& buffer = buffers[slot];
    // Ten items need 12 bytes, indexes 0 to 11. The cast comes before the addition, so the largest
    // item count does not overflow.
    const size_t wanted = static_cast<size_t>(item_count) + 2;
    // Buffers grow and do not shrink. Growing may move this slot's bytes, which invalidates a
    // pointer from an earlier call for the same slot; old flags are kept and new bytes are zero.
    if (buffer.size() < wanted) buffer.resize(wanted);
    return buffer.data();
}

// The child's own list is left as it is, since its tree is not asked to be emptied.
void remove_subitem(thread_struct* t, int32_t field, int32_t parent, int32_t child) {
    detach_subitem_trees(t, field, parent, {child}, false);
}

// Takes no lock itself: detach_subitem_trees calls it while holding subitem_lock. The item also
// stays listed under its own parent.
void clear_subitem_tree(thread_struct* t, int32_t field, int32_t item) {
    integer_lists* lists = lists_of(t, field, __LINE__);
    if (!lists) return;
    // Depth first without recursion; every list is emptied once, so a damaged hierarchy with a
    // cycle still ends.
    std::vector<int32_t> pending{item};
    while (!pending.empty()) {
        const int32_t next = pending.back();
        pending.pop_back();
        integer_list_iterator it;
        // The members must be read before the list is emptied below. With 2 over {5, 6} and 5 over
        // {7}, the items are taken in the order 2, 6, 5, 7.
        for (int32_t sub = lists->integer_list_first(next, it); sub; sub = integer_list_next(it)) pending.push_back(sub);
        lists->clear_integer_list(t, next);
    }
}

void detach_subitem_trees(thread_struct* t, int32_t field, int32_t parent, std::vector<int32_t> children,
                          bool with_trees) {
    if (children.empty()) return;
    integer_lists* lists = lists_of(t, field, __LINE__);
    if (!lists) return;
    std::sort(children.begin(), children.end());
    // A repeated child would match just one member, and the count test after the walk would then
    // raise for a valid request.
    children.erase(std::unique(children.begin(), children.end()), children.end());
    // One walk of the parent's list: the members that stay, in order.
    std::vector<int32_t> kept;
    kept.reserve(static_cast<size_t>(lists->length(parent)));
    size_t removed = 0;
    integer_list_iterator it;
    for (int32_t member = lists->integer_list_first(parent, it); member; member = integer_list_next(it)) {
        // Both sequences ascend, so removed doubles as the index of the next child to find. From
        // {3, 5, 8, 9}, children {5, 9} leave {3, 8} and removed at 2; with {5, 6} it stops at 1,
        // as 6 never matches.
        if (removed < children.size() && children[removed] == member) {
            ++removed;
            continue;
        }
        kept.push_back(member);
    }
    // Must stay ahead of the first change below: this is what leaves the hierarchy untouched when
    // a child is missing.
    if (removed != children.size()) return RAISE_INTERNAL(t);
    scoped_lock hold(t, t->globals->database->subitem_lock);
    if (with_trees)
        for (int32_t child : children) {
            clear_subitem_tree(t, field, child);
            RETURN_IF_ERROR(t);
        }
    // Ascending additions to an emptied list append without searching.
    lists->clear_integer_list(t, parent);
    RETURN_IF_ERROR(t);
    for (int32_t member : kept) {
        lists->add_to_integer_list(t, parent, member);
        RETURN_IF_ERROR(t);
    }
}

bool item_is_under(thread_struct* t, int32_t field, int32_t ancestor, int32_t item) {
    const uint32_t count = static_cast<uint32_t>(item_count(t, field));
    // As unsigned numbers, negative ones become huge and fail the same comparison: -1 turns into
    // 4294967295.
    if (static_cast<uint32_t>(ancestor) > count || static_cast<uint32_t>(item) > count || item == 0) {
        RAISE_INTERNAL(t);
        return false;
    }
    const char* text = item_text(t, field, item);
    RETURN_IF_ERROR(t, false);
    // Made with recording off, so the walk adds no links, and with the field's depth limits on, so
    // it visits the levels the field really produces.
    std::unique_ptr<superitems> splitter(make_superitems(t, field, text, false, true));
    RETURN_IF_ERROR(t, false);
    if (!splitter) return false;
    for (;;) {
        // Looking up a level must not add items: a level that is no item cannot be the ancestor.
        const int32_t level = superitems_level(splitter.get());
        if (level < 0) return false;
        // The root is item 1 by definition and needs no lookup. For other levels 0 means that no
        // such item exists.
        const int32_t level_item = level == 0 ? 1 : superitems_existing_item(splitter.get());
        RETURN_IF_ERROR(t, false);
        // The walk goes from the deepest level to the root. In a page field without depth limits,
        // "/a/b.html" is compared as "/a/b.html", then "/a/", then "/".
        if (level_item == ancestor) return true;
        if (level_item == 1) return false;
        superitems_next(splitter.get());
        RETURN_IF_ERROR(t, false);
    }
}

void dump_subitems_hierarchy(thread_struct* t, int32_t field) {
    integer_lists* lists = lists_of(t, field, __LINE__);
    if (!lists) return;
    const sstring name = database_field_name(t, field);
    RETURN_IF_ERROR(t);
    // The lists hold item numbers alone, so the dump gets a function that turns a number into its
    // text.
    lists->dump_integer_lists_hierarchy(t, name, [t, field](int32_t item) { return sstring(item_text(t, field, item)); });
    RETURN_IF_ERROR(t);
}

std::string hierarchy_file_path(thread_struct* t, int32_t field) {
    // Named by number, so renaming a field does not change its path: field 3 gives
    // "hierarchy_dbfield3" right after the directory text, with no separator added.
    return std::string(t->globals->database->directory.view()) + "hierarchy_dbfield" + std::to_string(field);
}

bool write_hierarchy_file(thread_struct* t, int32_t field) {
    integer_lists* lists = lists_of(t, field, __LINE__);
    if (!lists) return false;
    const std::string path = hierarchy_file_path(t, field);
    const sstring name = database_field_name(t, field);
    RETURN_IF_ERROR(t, false);
    debug_output(t, OUTPUT_DATABASE_IO, "Writing sub" + std::string(name.view()) + "s file to " + path + "\n");
    // The lists are written into memory first, then replace the file in one step.
    char* bytes = nullptr;
    size_t size = 0;
    std::unique_ptr<std::FILE, file_closer> memory(open_memstream(&bytes, &size));
    if (!memory) {
        RAISE(t, "{ERROR_WRITE_FILE}", path);
        return false;
    }
    // The result is kept and tested further down, so that the stream is closed and its buffer has
    // an owner before a failure returns.
    const bool written = write_integer_lists(t, *lists, memory.get(), path.c_str());
    // Closing the memory stream is what makes bytes and size final; neither may be used before
    // this.
    memory.reset();
    // The buffer of open_memstream belongs to the caller and has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    RETURN_IF_ERROR(t, false);
    if (!written) return false;
    atomic_file_writer writer;
    writer.open(t, path.c_str(), true, "{ERROR_WRITE_FILE}", database_file_permissions_of(t));
    RETURN_IF_ERROR(t, false);
    writer.write(t, bytes, size);
    RETURN_IF_ERROR(t, false);
    writer.commit(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

bool read_hierarchy_file(thread_struct* t, int32_t field) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    // Also vouches for the state and the field's range, which the swap at the end relies on
    // without testing again.
    if (!lists_of(t, field, __LINE__)) return false;
    const sstring name = database_field_name(t, field);
    RETURN_IF_ERROR(t, false);
    // Spares setting the variable and expanding the message when this output is off.
    if (debug_stream(t, OUTPUT_DATABASE_IO)) {
        set_language_variable(t, "PARAM1", name.text());
        debug_output(t, OUTPUT_DATABASE_IO, std::string(expand_markup(t, "{MSG_READING_SUBS_FILE}")) + "\n");
    }
    std::string path = hierarchy_file_path(t, field);
    if (!file_exists(t, path.c_str())) {
        path = older_hierarchy_path(t, field);
        RETURN_IF_ERROR(t, false);
        // A database that was never built has no hierarchy yet: the lists stay as they are.
        if (!file_exists(t, path.c_str())) return true;
    }
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
    // The file was found just above, so failing to open it is an error and not taken for a
    // database that was never built.
    if (!file) {
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    // Read into new lists: a damaged file leaves the old ones in place.
    auto lists = std::make_unique<integer_lists>();
    const bool read = read_integer_lists(t, *lists, file.get(), path.c_str());
    RETURN_IF_ERROR(t, false);
    if (!read) return false;
    // Held for the swap alone: reading a long file does not keep other threads from recording
    // links. The old lists are destroyed by the assignment.
    scoped_lock hold(t, state->subitem_lock);
    state->subitem_lists[field] = std::move(lists);
    return true;
}

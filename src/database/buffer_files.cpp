// Appending buffer segments to buffer files and merging those files into segment files.
#include "database/buffer_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_directory.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/integer_list_files.h"
#include "database/storage_state.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// A thread's buffer file is completed (and can be merged) once it holds this much.
constexpr int64_t completed_buffer_file_size = 4 << 20;

// A final-pass segment file at least this large starts its way to the disk when written.
constexpr int64_t early_writeback_bytes = 256 << 10;

// How much a buffer segment's table may grow at one append.
constexpr uint64_t max_buffer_growth = 4;

// The bytes of buffer sections' visitor lists that a merge keeps to merge in one pass a list;
// past this it merges them and lets them go (a segment's buffer files may hold up to the disk
// bound). A merge that runs alone keeps up to kept_section_bytes; merges on many threads at once
// (a threaded run's end) share kept_by_all_bytes, so that their peaks do not add up to the run's.
// The final pass's merges on several threads always share it: one left running alone for a
// moment would otherwise keep more than their memory budget leaves room for. Two of them share
// as much as one alone keeps: with a quarter of it each merged its lists afresh every few
// sections, a sixth more work in the final pass of a two-processor build. 16 MB was slower: what
// they keep comes off the budget that lets merges run side by side.
constexpr int64_t kept_section_bytes = 4 << 20;
constexpr int64_t kept_by_all_bytes = 1 << 20;
constexpr int64_t kept_by_two_bytes = kept_section_bytes;
std::atomic<int32_t> merges_running{0};
std::atomic<int64_t> kept_by_all{0};  // bytes kept by merges under the shared budget

int64_t size_of(const char* path) {
    file_status status;
    return get_file_status(path, status) == 0 ? status.size : 0;
}

// The merge of buffer sections (from a file or held in memory) into a main segment.
class section_merge {
public:
    section_merge(thread_struct* t, database_segment* segment, bool final_pass) : t_(t), segment_(segment) {
        const storage_task_state* storage = storage_of(t);
        always_shared_ = final_pass && storage && storage->final_merge_threads > 1;
        shared_limit_ = always_shared_ ? section_bytes_kept_by_all(storage->final_merge_threads) : kept_by_all_bytes;
        surplus_ = std::clamp(t->config->hash_table_surplus_factor, 0, 9);
        expansion_ = std::max(1, t->config->hash_table_expansion_factor);
        count_visitors_ = t->config->count_visitors;
        merges_running.fetch_add(1);
    }
    ~section_merge() {
        kept_by_all.fetch_sub(shared_bytes_);
        merges_running.fetch_sub(1);
    }
    section_merge(const section_merge&) = delete;
    section_merge& operator=(const section_merge&) = delete;

    // Widens the table ahead of a section of that many entries.
    bool make_room(uint32_t incoming) {
        // Room for a visitor part per incoming entry, made once: grown by each part, the parts
        // were copied again at every doubling.
        if (count_visitors_ && parts_.capacity() - parts_.size() < incoming)
            parts_.reserve(std::max(parts_.size() + incoming, 2 * parts_.capacity()));
        const uint64_t combined = static_cast<uint64_t>(incoming) + segment_->entries;
        if (combined <= segment_->threshold) return true;
        const uint64_t wanted = combined * 10 / (10 - surplus_) * expansion_;
        segment_->resize_segment_table(t_, 0, wanted > 2147483647u ? 2147483647u : static_cast<uint32_t>(wanted));
        return !t_->error_flag;
    }

    // Starts a section laid out as `layout` says: whether its item columns are the segment's is
    // known from here on (only a key built for one of its entries widens the segment's).
    void use_layout(const database_segment& layout) { same_columns_ = same_item_columns(layout); }

    // Adds one entry of the section (use_layout first), laid out as `layout` says, with its visitors' row in `visitors`;
    // the row is merged at finish, so the lists must be kept until then.
    bool add(database_segment& layout, const uint8_t* entry, const integer_lists& visitors) {
        const uint32_t hits = column(layout, entry, layout.hits_column());
        const uint32_t page_views = column(layout, entry, layout.page_views_column());
        const double bytes = layout.widths[layout.bytes_column()] == 8
                                 ? layout.read_column_real(t_, entry, layout.bytes_column())
                                 : column(layout, entry, layout.bytes_column());
        const uint32_t row = count_visitors_ ? column(layout, entry, layout.visitor_row_column()) : 0;
        if (t_->error_flag) return false;
        // Item columns as wide as the segment's (the usual case) lie where its key has them: the
        // entry's own bytes are the key, with no items read out and put back.
        const uint8_t* key = entry;
        if (!same_columns_) {
            key = segment_->make_entry_key(t_, layout.entry_items(t_, entry));
            if (t_->error_flag) return false;
            if (!key) {
                RAISE_INTERNAL(t_);
                return false;
            }
            // The key may have widened the segment's columns to the section's.
            same_columns_ = same_item_columns(layout);
        }
        int64_t slot = segment_->find_or_add_entry(t_, key, true);
        if (t_->error_flag) return false;
        segment_->add_totals(t_, slot, hits, page_views, bytes, 0);
        if (t_->error_flag) return false;
        if (!noted_modified_) {
            segment_->note_modified(t_);
            noted_modified_ = true;
        }
        if (count_visitors_ && row != 0) {
            // The entry's row is given now, in the order a merge at once gave it: the file's rows
            // stay as they were.
            const uint32_t into = segment_->visitor_row(t_, slot);
            if (t_->error_flag) return false;
            parts_.push_back({static_cast<int32_t>(into), &visitors, static_cast<int32_t>(row)});
        }
        return true;
    }

    // Keeps a section's visitor lists, read from `bytes` of its file, for finish. Merged one
    // section at a time, a list that many sections add to was rewritten for each of them.
    bool keep(std::unique_ptr<integer_lists> lists, int64_t bytes) {
        kept_.push_back(std::move(lists));
        kept_bytes_ += bytes;
        if (!always_shared_ && merges_running.load() == 1) return kept_bytes_ <= kept_section_bytes || finish();
        if (kept_by_all.fetch_add(bytes) + bytes <= shared_limit_) {
            shared_bytes_ += bytes;
            return true;
        }
        kept_by_all.fetch_sub(bytes);
        return finish();
    }

    // Merges the visitor lists of the entries added so far and lets the kept sections go.
    bool finish() {
        segment_->merge_visitor_lists(t_, parts_);
        parts_.clear();
        kept_.clear();
        kept_bytes_ = 0;
        kept_by_all.fetch_sub(shared_bytes_);
        shared_bytes_ = 0;
        return !t_->error_flag;
    }

    // A buffer segment held in memory: its entries in the order its file section would hold them.
    bool add_held(database_segment& buffer) {
        buffer.fold_visitors(t_);
        if (t_->error_flag || !make_room(buffer.entries)) return false;
        use_layout(buffer);
        for (uint32_t slot = buffer.slots; slot-- > 0;) {
            const uint8_t* entry = buffer.entry_at(slot);
            if (entry[0] != 0 && !add(buffer, entry, buffer.visitors)) return false;
        }
        return true;
    }

    int32_t surplus() const { return surplus_; }

private:
    // A column of 1, 2 or 4 bytes read where it lies; any other width through read_column (which
    // raises on it).
    uint32_t column(const database_segment& layout, const uint8_t* entry, int c) const {
        const uint8_t* at = entry + layout.offsets[c];
        switch (layout.widths[c]) {
            case 0: return 0;
            case 1: return at[0];
            case 2: return at[0] | static_cast<uint32_t>(at[1]) << 8;
            case 4: {
                uint32_t value = 0;
                for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
                return value;
            }
            default: return layout.read_column(t_, entry, c);
        }
    }
    bool same_item_columns(const database_segment& layout) const {
        if (layout.field_count != segment_->field_count) return false;
        for (int c = 0; c < layout.field_count; ++c)
            if (layout.widths[c] != segment_->widths[c]) return false;
        return true;
    }

    thread_struct* t_;
    database_segment* segment_;
    int32_t surplus_ = 0, expansion_ = 1;
    bool count_visitors_ = false;
    bool always_shared_ = false;  // keeps sections only within shared_limit_
    bool noted_modified_ = false;  // note_modified once for every entry added
    bool same_columns_ = false;    // the section's item columns are the segment's (use_layout)
    int64_t shared_limit_ = kept_by_all_bytes;
    std::vector<integer_lists::list_part> parts_;
    std::vector<std::unique_ptr<integer_lists>> kept_;
    int64_t kept_bytes_ = 0;
    int64_t shared_bytes_ = 0;  // of kept_bytes_, those counted in kept_by_all
};

// A one-thread build keeps its buffer sections in memory, each segment's in the order its file
// would hold them, while they are few: a small log then makes, reads and deletes no buffer files
// (a sixth of its system calls at 10,000 lines, whose sections take a third of this). Past this,
// or past half the disk bound, every held section goes to its file, and so does every later one:
// a merge before the final pass, which comes only past the disk bound, finds them all in files
// as it always did. 8 MB held a 100,000-line log's sections but raised the peak memory of larger
// logs by as much.
constexpr int64_t most_held_section_bytes = 1 << 20;

int64_t held_bytes(const database_segment& segment) {
    int64_t bytes = 0;
    for (const std::string& section : segment.held_sections) bytes += static_cast<int64_t>(section.size());
    return bytes;
}

// Appends the bytes to the segment's buffer file, after the sections of it still held in memory;
// its later sections go there too.
bool write_to_buffer_file(thread_struct* t, database_segment* segment, std::string_view bytes) {
    segment->sections_to_file = true;
    std::vector<std::string>& held = segment->held_sections;
    if (held.empty() && bytes.empty()) return true;
    // One open for them all, a write each: they are not copied together first.
    std::vector<std::string_view> pieces(held.begin(), held.end());
    pieces.push_back(bytes);
    if (!append_to_file(t, segment->path.text(), pieces, database_file_permissions_of(t))) return false;
    if (held.empty()) return true;
    if (storage_task_state* storage = storage_of(t)) storage->held_section_bytes.fetch_sub(held_bytes(*segment));
    held.clear();
    return true;
}

// Whether the section stays in memory (moved there). When it may not, the other segments' held
// sections are written out first, and none is held after.
bool hold_section(thread_struct* t, database_segment* segment, std::string& section) {
    storage_task_state* storage = storage_of(t);
    buffer_set* set = buffers_in_use(t);
    if (!storage || !set || set->threaded_names || t->config->database_freshness != 0 || segment->sections_to_file)
        return false;
    const auto size = static_cast<int64_t>(section.size());
    if (storage->held_section_bytes.load() + size <= most_held_section_bytes &&
        static_cast<double>(storage->unmerged_buffer_bytes.load() + size) <= disk_write_buffer(t) / 2) {
        segment->held_sections.push_back(std::move(section));
        storage->held_section_bytes.fetch_add(size);
        return true;
    }
    for (segment_row& row : set->rows)
        for (auto& other : row) {
            if (other.get() == segment || other->sections_to_file) continue;
            if (!write_to_buffer_file(t, other.get(), {})) {
                TRACE_ERROR(t);
                return false;
            }
        }
    return false;
}

}  // namespace

int64_t section_bytes_kept_by_all(int32_t final_merge_threads) {
    return final_merge_threads <= 2 ? kept_by_two_bytes : kept_by_all_bytes;
}

double disk_write_buffer(thread_struct* t) {
    const database_state* state = t->globals->database;
    return state->disk_write_buffer_size > 0 ? state->disk_write_buffer_size
                                             : t->globals->database_buffers.disk_write_buffer_size;
}

bool is_buffer_file_name(const char* name) {
    if (std::strncmp(name, "db", 2) != 0) return false;
    const char* p = name + 2;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return std::strncmp(p, "_buf", 4) == 0;
}

namespace {
// The slots a section was copied from, kept by the thread between sections.
thread_local std::vector<uint32_t> used_slots;
}  // namespace

void append_segment_to_buffer_file(thread_struct* t, database_segment* segment) {
    if (!segment->accounted || !segment->loaded) {
        RAISE_INTERNAL(t);
        return;
    }
    const bool count_visitors = t->config->count_visitors;
    segment->fold_visitors(t);
    RETURN_IF_ERROR(t);

    // The whole section is made in memory and appended with one checked write. It is sized once,
    // lists and entries counted: grown for the lists and again for the entries, its lists were
    // copied twice and every byte zeroed twice (a fifth of a flush at 100,000 lines).
    const sstring header = segment->segment_header_bytes();
    const integer_lists& lists = segment->visitors;
    size_t list_bytes = 0;
    if (count_visitors) {
        if (lists.raise_if_pending(t)) return TRACE_ERROR(t);
        list_bytes = integer_lists_bytes(lists);
    }
    const size_t entry_size = segment->entry_size;
    std::string section;
    section.resize(header.length() + list_bytes + (static_cast<size_t>(segment->entries) + 1) * entry_size);
    std::memcpy(section.data(), header.text(), header.length());
    if (count_visitors) put_integer_lists(lists, section.data() + header.length());
    size_t at = header.length() + list_bytes;
    // Entries are copied straight into the section, sized by the entry count. Their slots are
    // noted for the clearing after the write: the table's empty slots are zero already.
    std::vector<uint32_t>& used = used_slots;
    used.clear();
    for (uint32_t slot = segment->slots; slot-- > 0;) {
        const uint8_t* entry = segment->entry_at(slot);
        if (entry[0] == 0) continue;
        if (at + 2 * entry_size > section.size()) section.resize(section.size() + 64 * entry_size);
        std::memcpy(section.data() + at, entry, entry_size);
        at += entry_size;
        used.push_back(slot);
    }
    section.resize(at + entry_size);
    std::memcpy(section.data() + at, segment->entry_at(0), entry_size);  // the end record: slot 0's bytes,
    section[at] = 0;                                                       // its flag cleared
    const int64_t growth = static_cast<int64_t>(section.size());
    const bool held = hold_section(t, segment, section);
    RETURN_IF_ERROR(t);
    if (!held && !write_to_buffer_file(t, segment, section)) {
        TRACE_ERROR(t);
        return;
    }

    // Written: the segment starts empty.
    for (const uint32_t slot : used) std::memset(segment->entry_at(slot), 0, entry_size);
    if (used.capacity() > (size_t{1} << 20)) std::vector<uint32_t>().swap(used);  // keep no huge scratch
    segment->entries = 0;
    segment->header_current = false;
    if (count_visitors || segment->visitors.list_count() > 0) {
        const int64_t before = segment->visitors.byte_counter();
        segment->visitors.destroy();
        segment->visitors.construct(t, true);
        RETURN_IF_ERROR(t);
        t->database_memory += static_cast<double>(segment->visitors.byte_counter() - before);
        segment->visitor_bytes_counted = segment->visitors.byte_counter();
        segment->next_visitor_row = 1;
    }

    storage_task_state* storage = storage_of(t);
    const double bound = disk_write_buffer(t);
    const double unmerged = storage ? static_cast<double>(storage->unmerged_buffer_bytes.fetch_add(growth) + growth) : 0;
    if (storage && unmerged > bound && unmerged - static_cast<double>(growth) <= bound) {
        // Past the disk bound: idle consolidating threads merge now, not at their next look.
        std::lock_guard<std::mutex> hold(storage->idle_mutex);
        storage->idle_wake.notify_all();
    }
    t->buffer_bytes += static_cast<double>(growth);
    // A file takes sections until it is worth a merge of its own, or, once the unmerged bytes
    // pass half the disk bound (merges may soon be wanted), until it holds its share of that
    // half: the files made, renamed and merged follow the bytes written, not the number of
    // appends, also past the half (completing every file appended to there renamed a file per
    // append for merges that a log below the bound never makes). What waits in files still
    // being written (which no merge takes) is then what was written before the half plus less
    // than a share a segment: past the bound some of the unmerged bytes are always completed.
    segment->unfinished_file_bytes += growth;
    buffer_set* set = buffers_in_use(t);
    const double segments = set ? static_cast<double>(set->rows.size()) * set->segments_per_group : 1;
    const double share = bound / (2 * std::max(segments, 1.0));
    const double unfinished = static_cast<double>(segment->unfinished_file_bytes);
    if (set && set->threaded_names &&
        (unfinished >= static_cast<double>(completed_buffer_file_size) || (unmerged > bound / 2 && unfinished >= share))) {
        database_state* state = t->globals->database;
        uint32_t number;
        {
            scoped_lock hold(t, state->buffer_counter_lock);
            number = ++state->completed_buffer_counter;
        }
        const sstring final_path = segment->path + "_cmplt_" + std::to_string(number).c_str();
        const int error = try_rename_file(segment->path.text(), final_path.text());
        if (error) {
            RAISE(t, "{ERROR_RENAME_FILE}", segment->path, final_path, system_error_text(error));
            return;
        }
        segment->unfinished_file_bytes = 0;
        if (storage) storage->completed_sections.fetch_add(1);
    } else if (storage && !(set && set->threaded_names)) {
        storage->completed_sections.fetch_add(1);  // "_buf_cmplt": complete at once
    }
    if (!set) return;
    set->publish(*segment);
    rebalance_buffer_segment(t, segment);
    set->publish(*segment);
}

void rebalance_buffer_segment(thread_struct* t, database_segment* segment) {
    const buffer_set* set = buffers_in_use(t);
    const int64_t entries_added = set ? set->entries_added.load(std::memory_order_relaxed) : 0;
    if (entries_added < 1000) return;
    if (!segment->accounted || segment->entries != 0) {
        RAISE_INTERNAL(t);
        return;
    }
    const double share = set->memory_limit / static_cast<double>(entries_added) *
                         static_cast<double>(segment->entries_created);
    uint64_t target = share >= 4294967295.0 ? 4294967295u : static_cast<uint64_t>(share);
    target /= segment->entry_size;
    // A table grows towards its share a few steps at a time: a share of the whole buffer memory
    // is zeroed, scanned at every append and merged, and a small log never fills it.
    const uint64_t step = static_cast<uint64_t>(segment->slots) * max_buffer_growth;
    if (target > step) target = step;
    if (target < 100) target = 100;
    if (2 * target < segment->slots || 2 * static_cast<uint64_t>(segment->slots) < target) {
        segment->resize_segment_table(t, 0, static_cast<uint32_t>(target));
        RETURN_IF_ERROR(t);
    }
    double limit = 10240;
    const int64_t visitor_values_added = set->visitor_values_added.load(std::memory_order_relaxed);
    if (visitor_values_added > 0) {
        limit = t->config->maximum_visitor_memory_usage * static_cast<double>(segment->visitor_values_added) /
                static_cast<double>(visitor_values_added);
        if (limit < 10240) limit = 10240;
    }
    segment->visitor_memory_limit = limit;
}

void consolidate_segment(thread_struct* t, database_segment* segment, bool rehash, bool final_pass) {
    const bool count_visitors = t->config->count_visitors;
    section_merge merge(t, segment, final_pass);
    const int32_t surplus = merge.surplus();

    segment->load_segment(t);
    RETURN_IF_ERROR(t);
    // From here on an error drops the half-merged table: the file on disk stays as it was.
    auto fail = [&]() {
        TRACE_ERROR(t);
        segment->release_table(t);
        segment->header_read = false;
    };

    database_segment layout(t, segment->segment_number, segment->group, sstring(), false, false);
    const integer_lists no_visitors;
    constexpr size_t entries_chunk_bytes = 1 << 16;
    std::vector<uint8_t> entries_chunk;

    const sstring directory = group_directory(t, segment->group);
    if (t->error_flag) return fail();
    const std::string prefix = std::string(directory.view()) + "/db" + std::to_string(segment->segment_number) + "_buf_";
    struct merged_file {
        sstring path;
        int64_t size;
    };
    std::vector<merged_file> merged;
    // Whole sections a read, not 4 KB: the C library sizes a buffer it makes itself by the file
    // system's block, whatever size is asked for.
    constexpr size_t read_buffer_size = 1 << 16;
    std::unique_ptr<char[]> read_buffer;  // not zeroed: every byte is read into first

    // The sections of one file, or of the sections held in memory (`held`, which `file` reads).
    auto merge_sections = [&](std::FILE* file, const char* name, std::string_view held) {
        for (;;) {
            bool at_end = false;
            if (!layout.parse_segment_header(t, file, at_end)) return false;
            if (at_end) return true;
            if (!merge.make_room(layout.entries)) return false;
            merge.use_layout(layout);
            std::unique_ptr<integer_lists> section_visitors;
            int64_t list_bytes = 0;
            // Held in memory, the lists are read and the entries added where they lie.
            size_t at = held.empty() ? 0 : static_cast<size_t>(std::ftell(file));
            if (count_visitors) {
                section_visitors = std::make_unique<integer_lists>();
                if (!held.empty()) {
                    size_t used = 0;
                    if (!read_integer_lists(t, *section_visitors, held.substr(at), name, used)) return false;
                    at += used;
                    list_bytes = static_cast<int64_t>(used);
                } else {
                    const long start = std::ftell(file);
                    if (!read_integer_lists(t, *section_visitors, file, name)) return false;
                    list_bytes = std::ftell(file) - start;
                }
            }
            const integer_lists& visitors = section_visitors ? *section_visitors : no_visitors;
            if (!held.empty()) {
                for (; at < held.size(); at += layout.entry_size) {
                    if (held.size() - at < layout.entry_size) {
                        RAISE_INTERNAL(t);
                        return false;
                    }
                    const auto* entry = reinterpret_cast<const uint8_t*>(held.data() + at);
                    if (entry[0] == 0) {
                        at += layout.entry_size;
                        break;
                    }
                    if (!merge.add(layout, entry, visitors)) return false;
                }
                if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
                    RAISE_INTERNAL(t);
                    return false;
                }
            } else {
                // Many entries a read (a read each cost more than the entry's merge): as many as
                // the header counts and the empty entry that ends them, one at a time past that.
                // A read that went past the empty entry gives the rest back, so that the next
                // section starts where it does.
                const size_t entry_size = layout.entry_size;
                uint64_t counted = static_cast<uint64_t>(layout.entries) + 1;
                for (bool ended = false; !ended;) {
                    const size_t wanted = static_cast<size_t>(
                        std::clamp<uint64_t>(counted, 1, std::max<size_t>(1, entries_chunk_bytes / entry_size)));
                    if (entries_chunk.size() < wanted * entry_size) entries_chunk.resize(wanted * entry_size);
                    const size_t got = std::fread(entries_chunk.data(), 1, wanted * entry_size, file);
                    if (got == 0) break;
                    counted -= std::min<uint64_t>(counted, wanted);
                    size_t used = 0;
                    for (; used + entry_size <= got; used += entry_size) {
                        const uint8_t* entry = entries_chunk.data() + used;
                        if (entry[0] == 0) {
                            used += entry_size;
                            ended = true;
                            break;
                        }
                        if (!merge.add(layout, entry, visitors)) return false;
                    }
                    if (ended) {
                        if (used < got && std::fseek(file, -static_cast<long>(got - used), SEEK_CUR) != 0) {
                            RAISE_INTERNAL(t);
                            return false;
                        }
                        break;
                    }
                    if (used < got) {  // a part of an entry at the end of the file
                        RAISE_INTERNAL(t);
                        return false;
                    }
                    if (got < wanted * entry_size) break;  // the end of the file
                }
            }
            if (section_visitors && !merge.keep(std::move(section_visitors), list_bytes)) return false;
        }
    };
    // The sections held in memory stand where their file would be among the files (after it, when
    // an earlier run left one there).
    const sstring own_file((prefix + "cmplt").c_str());
    bool held_merged = segment->held_sections.empty();
    auto merge_held = [&]() {
        held_merged = true;
        for (std::string& section : segment->held_sections) {
            std::FILE* file = fmemopen(section.data(), section.size(), "rb");
            if (!file) {
                RAISE_INTERNAL(t);
                return false;
            }
            const bool merged_all = merge_sections(file, own_file.text(), section);
            std::fclose(file);
            if (!merged_all) return false;
        }
        return true;
    };
    for (const sstring& path : segment->completed_buffers) {
        if (path.view().substr(0, prefix.size()) != prefix) continue;
        if (!held_merged && path.view() > own_file.view() && !merge_held()) return fail();
        std::FILE* file = std::fopen(path.text(), "rb");
        if (!file) continue;  // gone or unreadable: it stays for a later merge
        if (!read_buffer) read_buffer = std::make_unique_for_overwrite<char[]>(read_buffer_size);
        std::setvbuf(file, read_buffer.get(), _IOFBF, read_buffer_size);
        // A stream knows its position only once it has been set: without this seek each ftell
        // (three a section, thousands a merge) asked the kernel.
        std::fseek(file, 0, SEEK_SET);
        struct closer {
            std::FILE* f;
            ~closer() { std::fclose(f); }
        } close_file{file};
        if (!merge_sections(file, path.text(), {})) return fail();
        merged.push_back({path, size_of(path.text())});
        if (!held_merged && path.view() == own_file.view() && !merge_held()) return fail();
    }
    if (!held_merged && !merge_held()) return fail();
    // The threads' last buffers never went to a file: written and read back, they cost more
    // than their merge.
    if (final_pass)
        for (const auto& buffer : segment->held_buffers)
            if (!merge.add_held(*buffer)) return fail();
    if (!merge.finish()) return fail();

    if (count_visitors) {
        segment->set_visitor_counts(t);
        if (t->error_flag) return fail();
    }
    if (rehash) {
        segment->resize_segment_table(t, 1, 0);
        if (t->error_flag) return fail();
    }
    if (t->config->configuration_mode == "expire_database") {
        const uint64_t wanted = (static_cast<uint64_t>(segment->entries) * 10 + 10) / (10 - surplus);
        segment->resize_segment_table(t, 0, static_cast<uint32_t>(wanted));
        if (t->error_flag) return fail();
    }
    // The new segment file is in place (or the old one still is) before any buffer file goes.
    if (!segment->write_segment_file(t)) return fail();
    // The build ends with one sync of everything written: the disk takes each large segment of
    // the final pass while the other merges run, not all of them after the last. A small one is
    // left to that sync: starting its write cost more than it saved (a tenth of a small build).
    if (final_pass && segment->file_bytes >= early_writeback_bytes) start_writing_back(segment->path.text());

    storage_task_state* storage = storage_of(t);
    for (const merged_file& file : merged) {
        const int error = remove_file(file.path.text());
        if (error && error != ENOENT) {
            RAISE(t, "{ERROR_DELETE_FILE}", file.path, system_error_text(error));
            return;
        }
        if (storage) storage->unmerged_buffer_bytes.fetch_sub(file.size);
        t->buffer_bytes -= static_cast<double>(file.size);
    }
    if (!segment->held_sections.empty()) {
        const int64_t held = held_bytes(*segment);
        if (storage) {
            storage->unmerged_buffer_bytes.fetch_sub(held);
            storage->held_section_bytes.fetch_sub(held);
        }
        t->buffer_bytes -= static_cast<double>(held);
        segment->held_sections.clear();
    }
    segment->completed_buffers.clear();
    if (final_pass) segment->held_buffers.clear();
    segment->pending_bytes = 0;
    segment->last_consolidation = current_time_seconds();
}

void remove_stray_buffer_files(thread_struct* t) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) return;
    for (size_t group = 0; group < state->xref_groups.size(); ++group) {
        const sstring directory = group_directory(t, static_cast<int32_t>(group));
        RETURN_IF_ERROR(t);
        std::vector<std::string> names;
        if (list_directory_names(directory.text(), names, true) != 0) continue;
        for (const std::string& name : names) {
            if (!is_buffer_file_name(name.c_str())) continue;
            const std::string path = std::string(directory.view()) + "/" + name;
            file_status status;
            if (get_file_status(path.c_str(), status, false) != 0 || status.kind != file_kind::regular) continue;
            const int error = remove_file(path.c_str());
            if (error && error != ENOENT) {
                RAISE(t, "{ERROR_DELETE_FILE}", path, system_error_text(error));
                return;
            }
        }
    }
}

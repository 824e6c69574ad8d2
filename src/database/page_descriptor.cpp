// Page descriptors: making, copying, changing and comparing the limits of a report page, and
// their text form.
#include "database/page_descriptor.h"

#include <algorithm>
#include <string>

#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

namespace {

using owned_limit = std::unique_ptr<field_limit, void (*)(field_limit*)>;

// The deleter travels with the pointer, so a limit goes through destroy_field_limit however it
// leaves its owner. A null limit is allowed, and the deleter is then not run.
owned_limit own(field_limit* limit) { return owned_limit(limit, destroy_field_limit); }

// A field number the descriptor has no limit for is a program fault.
bool field_in_range(const page_descriptor* descriptor, int32_t field, int line) {
    // The line is passed in by the caller, so that the error names the place of the call and not
    // this helper.
    if (field >= 0 && field < static_cast<int32_t>(descriptor->limits.size())) return true;
    raise_internal_error(descriptor->context, VANTREL_FILE, line);
    return false;
}

}  // namespace

// Each field starts with a limit on item 1, the field's root. On an error the partly made
// descriptor is still returned, with the limits made so far, and the caller has to free it.
page_descriptor* init_page_descriptor(thread_struct* t) {
    auto descriptor = std::make_unique<page_descriptor>();
    descriptor->context = t;
    descriptor->count = num_database_fields(t->globals);
    descriptor->limits.reserve(descriptor->count);
    for (int32_t field = 0; field < descriptor->count; ++field) {
        descriptor->limits.push_back(own(init_field_limit_item(t, field, 1)));
        RETURN_IF_ERROR(t, descriptor.release());
    }
    // Set only once every limit is made: destroy_page_descriptor does nothing to a descriptor
    // without it.
    descriptor->initialised = true;
    return descriptor.release();
}

// The count is always the task's number of database fields; the argument is not needed.
page_descriptor* init_page_descriptor_ctx(thread_struct* t, int32_t count) { return init_page_descriptor(t); }

// The copy gets limits of its own. A missing limit is copied as a null entry, because the position
// in the list is the field number.
page_descriptor* copy_page_descriptor(const page_descriptor* other) {
    auto descriptor = std::make_unique<page_descriptor>();
    descriptor->context = other->context;
    descriptor->count = other->count;
    for (const auto& limit : other->limits)
        descriptor->limits.push_back(own(limit ? init_field_limit_copy(limit.get()) : nullptr));
    descriptor->initialised = other->initialised;
    return descriptor.release();
}

// Copies only the fields both descriptors have; further limits of the target stay as they were.
void copy_page_descriptor_from(page_descriptor* descriptor, const page_descriptor* other) {
    const size_t count = std::min(descriptor->limits.size(), other->limits.size());
    for (size_t field = 0; field < count; ++field) {
        const field_limit* limit = other->limits[field].get();
        descriptor->limits[field] = own(limit ? init_field_limit_copy(limit) : nullptr);
    }
}

// Drops the limits but keeps the structure itself. Clearing the flag makes a second call do
// nothing.
void destroy_page_descriptor(page_descriptor* descriptor) {
    if (!descriptor || !descriptor->initialised) return;
    descriptor->limits.clear();
    descriptor->initialised = false;
}

// Null is accepted. A descriptor left half made by an error is skipped by the first call, and its
// limits go with the structure instead.
void free_page_descriptor(page_descriptor* descriptor) {
    destroy_page_descriptor(descriptor);
    std::unique_ptr<page_descriptor> release(descriptor);
}

// The descriptor keeps ownership: the pointer holds only until that field's limit is replaced or
// the descriptor destroyed. Unlike the setters, a bad field number gives null and raises nothing.
field_limit* page_descriptor_limit(const page_descriptor* descriptor, int32_t field) {
    if (field < 0 || field >= static_cast<int32_t>(descriptor->limits.size())) return nullptr;
    return descriptor->limits[field].get();
}

// Takes ownership of the limit in every case: with a bad field number it is destroyed here, so the
// caller must not use or free it afterwards.
void set_page_descriptor_limit(page_descriptor* descriptor, int32_t field, field_limit* limit) {
    if (!field_in_range(descriptor, field, __LINE__)) {
        destroy_field_limit(limit);
        return;
    }
    descriptor->limits[field] = own(limit);
}

void set_page_descriptor_limit_text(thread_struct* t, page_descriptor* descriptor, int32_t field, const char* text) {
    if (!field_in_range(descriptor, field, __LINE__)) return;
    // The old limit is gone before the text is parsed, so the text must not point into it.
    descriptor->limits[field] = own(nullptr);
    // A failed parse still leaves its partly made limit in place.
    descriptor->limits[field] = own(parse_field_limit(t, field, text));
    if (t->error_flag) TRACE_ERROR(t);
}

bool page_descriptors_equal(const page_descriptor* a, const page_descriptor* b) {
    if (a->limits.size() != b->limits.size()) return false;
    for (size_t field = 0; field < a->limits.size(); ++field) {
        const field_limit* x = a->limits[field].get();
        const field_limit* y = b->limits[field].get();
        // Two missing limits are equal, and one missing against one present is not; only two
        // present limits are compared by content.
        if (!x || !y ? x != y : !field_limits_equal(x, y)) return false;
    }
    return true;
}

// Every field ends with a comma, the last and the missing ones too, so the commas keep the field
// positions: limits A, none and B give "A,,B,". An error gives the empty text.
sstring page_descriptor_to_text(const page_descriptor* descriptor) {
    thread_struct* t = descriptor->context;
    sstring text;
    for (const auto& limit : descriptor->limits) {
        if (limit) {
            text += field_limit_to_text(limit.get());
            RETURN_IF_ERROR(t, sstring());
        }
        text += ",";
    }
    return text;
}

// Takes one item number per database field. After an error the descriptor is returned all the
// same, for the caller to free.
page_descriptor* init_page_descriptor_items(thread_struct* t, const int32_t* items) {
    page_descriptor* descriptor = init_page_descriptor(t);
    RETURN_IF_ERROR(t, descriptor);
    set_page_descriptor_items(descriptor, items);
    RETURN_IF_ERROR(t, descriptor);
    return descriptor;
}

// Fields from n on keep their root limit: with n = 2 and five fields, 0 and 1 are copied and 2 to
// 4 stay at item 1. An n of zero or less copies nothing.
page_descriptor* init_page_descriptor_prefix(thread_struct* t, int32_t n, const page_descriptor* other) {
    page_descriptor* descriptor = init_page_descriptor(t);
    RETURN_IF_ERROR(t, descriptor);
    const int32_t count = std::min<int32_t>({n, static_cast<int32_t>(descriptor->limits.size()),
                                             static_cast<int32_t>(other->limits.size())});
    for (int32_t field = 0; field < count; ++field) {
        const field_limit* limit = other->limits[field].get();
        descriptor->limits[field] = own(limit ? init_field_limit_copy(limit) : nullptr);
    }
    return descriptor;
}

// The array is read for every field of the descriptor, so it must be at least that long. An error
// stops the loop with the earlier fields already changed.
void set_page_descriptor_items(page_descriptor* descriptor, const int32_t* items) {
    thread_struct* t = descriptor->context;
    for (size_t field = 0; field < descriptor->limits.size(); ++field) {
        descriptor->limits[field] = own(init_field_limit_item(t, static_cast<int32_t>(field), items[field]));
        RETURN_IF_ERROR(t);
    }
}

namespace {

// The summaries of the limits, each followed by the separator except the last (unless spaced).
bool write_summaries(const page_descriptor* descriptor, std::ostream& out, const char* separator, bool after_each) {
    thread_struct* t = descriptor->context;
    for (size_t field = 0; field < descriptor->limits.size(); ++field) {
        const field_limit* limit = descriptor->limits[field].get();
        if (!limit) continue;
        const sstring summary = field_limit_summary(limit);
        // Checked before writing, so a summary that failed is not put out, though those before it
        // already are.
        RETURN_IF_ERROR(t, false);
        out << summary.view();
        if (after_each || field + 1 < descriptor->limits.size()) out << separator;
    }
    return true;
}

}  // namespace

// The result is ignored: the closing brackets are written after an error too, which the caller
// learns of from the context.
void write_page_descriptor(const page_descriptor* descriptor, std::ostream& out) {
    out << "((";
    write_summaries(descriptor, out, ", ", false);
    out << "))";
}

// Here a space follows the last summary as well, as in "((A B ))".
void write_page_descriptor_spaced(const page_descriptor* descriptor, std::ostream& out) {
    out << "((";
    write_summaries(descriptor, out, " ", true);
    out << "))";
}

int32_t page_descriptor_field_count(const page_descriptor* descriptor) {
    return static_cast<int32_t>(descriptor->limits.size());
}

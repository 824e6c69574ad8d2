// Page descriptors: the report filters of one page, one field_limit per database field in field
// order; a fresh descriptor limits every field to its root item, which restricts nothing. Its
// text form (each limit's text followed by ",") travels in report links. The constructors,
// the limit setters and destroy_page_descriptor are declared with the database services.
#pragma once
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "core/sstring.h"
#include "database/field_limit.h"
#include "database/services.h"

struct thread_struct;

struct page_descriptor {
    bool initialised = false;          // the limit array exists
    thread_struct* context = nullptr;  // the context it was made with
    std::vector<std::unique_ptr<field_limit, void (*)(field_limit*)>> limits;  // one per field, owned
    int32_t count = 0;                 // the number of database fields when it was made
};

// A new descriptor with field i limited to items[i] (one entry per database field).
// Seam: tests build descriptors from item lists.
page_descriptor* init_page_descriptor_items(thread_struct* t, const int32_t* items);
// A new descriptor with the limits of fields 0..n-1 copied from other, the rest at the root.
page_descriptor* init_page_descriptor_prefix(thread_struct* t, int32_t n, const page_descriptor* other);
// Limits every field i to items[i].
void set_page_descriptor_items(page_descriptor* descriptor, const int32_t* items);
// "((" the limits' summaries joined by ", " "))"; the spaced form ends each with a blank instead.
// Seam: a debug listing; tests check it.
void write_page_descriptor(const page_descriptor* descriptor, std::ostream& out);
void write_page_descriptor_spaced(const page_descriptor* descriptor, std::ostream& out);
// True when every field's limits are equal (field_limits_equal).
bool page_descriptors_equal(const page_descriptor* a, const page_descriptor* b);
// Each field's limit text followed by ",", in field order: "*1,*12,*1," for instance.
sstring page_descriptor_to_text(const page_descriptor* descriptor);

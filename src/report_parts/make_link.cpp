// Report page links: live URLs, static file names with the page queue, single-child narrowing.
#include "report_parts/make_link.h"

#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "database/superitems.h"
#include "report_pages/services.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

using owned_descriptor = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// The copy is freed when the owner goes out of scope, so early returns and error macros need no
// cleanup, and limits can be changed without touching the caller's descriptor.
owned_descriptor copy_of(const page_descriptor* descriptor) {
    return owned_descriptor(copy_page_descriptor(descriptor), free_page_descriptor);
}

// Dereferences without a test, so globals->report_parts must be set before any function here that
// uses the queue or link depth is called.
report_parts_state& state_of(thread_struct* t) { return *t->globals->report_parts; }

int32_t date_time_field(thread_struct* t) { return t->globals->special_field_indices[special_field::date_time]; }

// The database field a view of one subview shows; -1 for any other view.
int32_t view_field(thread_struct* t, int32_t view_number) {
    const config_struct* c = t->config;
    if (view_number < 0 || !c->views || view_number >= static_cast<int32_t>(c->views->size())) return -1;
    const view& v = *(*c->views)[view_number];
    // Several subviews may show different fields, so such a view has no single field and its links
    // get no item label.
    if (v.subviews.size() != 1) return -1;
    const subview& s = *v.subviews[0];
    if (s.database_field != -1) return s.database_field;
    // A date graph without a field of its own counts as showing the date/time field.
    return s.is(subview_type::date_graph) ? date_time_field(t) : -1;
}

// Whether a link to the item limited on field f goes to the overview instead of the view: a
// field without levels limited at all, an item below the levels the database keeps (which also
// marks the zoom), or an item with nothing under it.
bool link_goes_to_overview(thread_struct* t, int32_t f, const field_limit* limit) {
    log_field_info* log_field = log_field_of_database_field(t, f);
    RETURN_IF_ERROR(t, false);
    if (log_field) {
        const int32_t code = log_field->log_field_type_code(t);
        RETURN_IF_ERROR(t, false);
        const bool flat = code == log_field_type_agent || code == log_field_type_size ||
                          code == log_field_type_integer || code == log_field_type_flat;
        // Flat fields have no levels to descend into, so a set limit already names a final item
        // and its own view would have nothing to break down.
        if (flat && field_limit_is_set(limit, true)) return true;
    }
    const database_field_info* field = database_field_at(t, f);
    // Applies to fields that drop their bottom levels; a suppressBottom of 0 turns the test off.
    if (field && !field->includeBottom && field->suppressBottom != 0) {
        const sstring text = field_limit_to_plain_label(limit);
        const std::vector<value_level> levels = produced_levels(t, f, text.text(), false);
        RETURN_IF_ERROR(t, false);
        // With suppressBottom 3, a first level of 3 or more goes to the overview, while 2 falls
        // through to the subitem test. Setting zoom is a side effect that outlasts this call.
        if (!levels.empty() && levels.front().level >= field->suppressBottom) {
            t->report_parts->zoom = true;
            return true;
        }
    }
    return field_limit_subitem_count(limit, 0) == 0;
}

// The maxDepthOffline that static generation follows from the page being written.
int32_t offline_depth(thread_struct* t) {
    // The subview being written decides; failing that, the first subview of the current view; with
    // neither the depth is 0, which lets no new page be queued by depth.
    const report_parts_state& state = state_of(t);
    if (state.current_subview) return state.current_subview->maxDepthOffline;
    if (state.current_view && !state.current_view->subviews.empty())
        return state.current_view->subviews[0]->maxDepthOffline;
    return 0;
}

// '%' in a value is sent as "%25", so the words decode back to the value.
sstring percent_protected(const sstring& text) {
    sstring out;
    for (char c : text.view()) {
        if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

}  // namespace

// The initialisers read the constructor's parameters, not the members of the same names. That
// matters for descriptor, which is initialised before the field_count member.
pending_page::pending_page(thread_struct* t, const page_descriptor* linked, int32_t depth, int32_t field_count,
                           int32_t view_number)
    : context(t),
      descriptor(init_page_descriptor_prefix(t, field_count, linked), free_page_descriptor),
      view_number(view_number),
      depth(depth),
      field_count(field_count) {}

sstring pending_page_key(const page_descriptor* descriptor, int32_t view_number) {
    // Both known_pages and the file name are built from this key, so a change to its form must
    // reach both through this function. For view 7 the key ends in "/7".
    return page_descriptor_to_text(descriptor) + "/" + std::to_string(view_number).c_str();
}

sstring static_page_file_name(const page_descriptor* descriptor, int32_t view_number) {
    // The name follows from the page's identity alone, so a link can be written before the page
    // exists and still match the file made later.
    const sstring digest = md5_hex_string(pending_page_key(descriptor, view_number));
    return digest.substr(0, 20) + ".html";
}

bool has_pending_page(thread_struct* t) { return !state_of(t).pending_pages.empty(); }

std::unique_ptr<pending_page> take_pending_page(thread_struct* t) {
    auto& pending = state_of(t).pending_pages;
    if (pending.empty()) return nullptr;
    // Moved out before pop_front destroys the emptied slot. known_pages is left alone, which is
    // what stops a written page from being queued again.
    std::unique_ptr<pending_page> page = std::move(pending.front());
    pending.pop_front();
    return page;
}

bool queue_pending_page(thread_struct* t, const page_descriptor* descriptor, int32_t depth, int32_t view_number) {
    report_parts_state& state = state_of(t);
    const sstring key = pending_page_key(descriptor, view_number);
    // insert reports false in second when the key is already present, so one set operation both
    // tests and records the page.
    if (!state.known_pages.insert(std::string(key.view())).second) return false;
    state.pending_pages.push_back(
        std::make_unique<pending_page>(t, descriptor, depth, num_database_fields(t->globals), view_number));
    return true;
}

void clear_pending_pages(thread_struct* t) {
    report_parts_state& state = state_of(t);
    state.pending_pages.clear();
    state.known_pages.clear();
    state.link_depth = 0;
}

void set_link_depth(thread_struct* t, int32_t depth) { state_of(t).link_depth = depth; }

bool page_links_enabled(thread_struct* t) {
    // Interactive mode is enough by itself; otherwise just a mailed view with a statistics URL
    // qualifies, so non-interactive static generation gets false.
    if (t->globals->interactive) return true;
    const config_struct* c = t->config;
    return c->configuration_mode == "send_view_by_email" && !c->running_statistics_url.empty();
}

// Fills the label first and leaves the URL empty on each path that makes no link, so a caller can
// still show the item as plain text. Static generation returns a file name and queues the page;
// the other modes build a query string of command words.
void make_link(thread_struct* t, const page_descriptor* table, const page_descriptor* target, int32_t view_number,
               const char* extra_words, const char* anchor, bool link_flag, sstring& label, sstring& url) {
    const config_struct* c = t->config;
    globals_struct* g = t->globals;
    label = sstring();
    url = sstring();
    owned_descriptor copy = copy_of(target);
    if (!copy) return RAISE_INTERNAL(t);

    // Without a single field (-1) the label stays empty and the overview test is skipped.
    const int32_t f = view_field(t, view_number);
    bool to_overview = false;
    if (f != -1) {
        const field_limit* limit = page_descriptor_limit(copy.get(), f);
        label = field_limit_to_label(limit);
        if (!link_flag) {
            to_overview = link_goes_to_overview(t, f, limit);
            RETURN_IF_ERROR(t);
        }
    }

    // With a cutoff of 5, an item with 4 hits keeps its label but gets no URL, and one with 5 is
    // linked. A cutoff of 1 or less skips the tally altogether, as does interactive mode.
    if (c->page_hits_link_cutoff > 1 && !g->interactive && !link_flag) {
        const report_totals totals = tally_hits(t, copy.get());
        RETURN_IF_ERROR(t);
        if (totals.hits < static_cast<uint32_t>(c->page_hits_link_cutoff)) return;
    }

    if (c->configuration_mode == "generate_html_files") {
        report_parts_state& state = state_of(t);
        const bool known = state.known_pages.count(std::string(pending_page_key(target, view_number).view())) > 0;
        const page_descriptor* being_written = page_being_written(t);
        // New pages are reached while the link depth is below the offline depth: with 2, pages at
        // depths 0 and 1 can queue more, and a page at depth 2 links just to known pages or to
        // itself.
        const bool linked = (state.current_subview && state.link_depth < offline_depth(t)) || known ||
                            (being_written && page_descriptors_equal(target, being_written));
        if (f != -1) label = field_limit_to_label(page_descriptor_limit(copy.get(), f));
        if (!linked) return;
        // Queued one level deeper than the page being written, so the depth test above ends the
        // chain of links when the generator passes that depth back through set_link_depth.
        if (!known) queue_pending_page(t, target, state.link_depth + 1, view_number);
        RETURN_IF_ERROR(t);
        // The file name comes without the quotes that a live URL has, and extra words and the
        // anchor are not used.
        url = static_page_file_name(target, view_number);
        return;
    }

    std::string text;
    if (c->configuration_mode == "send_view_by_email") {
        // A mail without a statistics URL has no program to point to, so the label is returned
        // alone.
        if (c->running_statistics_url.empty()) return;
        text = c->running_statistics_url.view();
    } else {
        text = program_url_name(t).view();
    }
    // Interactive pages use the file the configuration was read from and fall back to
    // send_view_config_name when that is empty; other modes use the configuration's own name.
    sstring config_name = c->read_from_config_file;
    if (!g->interactive)
        config_name = c->config_name;
    else if (config_name.empty())
        config_name = send_view_config_name(t);
    // In the query '+' stands for a space and %22 for a double quote, so the configuration name
    // arrives as one quoted word even if it contains spaces.
    text += "?rfcf+%22";
    text += percent_protected(config_name).view();
    text += "%22+cm+vs";
    // For view -1 neither the filters nor a view are sent, so the descriptor has no effect on the
    // URL.
    if (view_number != -1) {
        text += "+filters+";
        text += percent_protected(page_descriptor_to_text(copy.get())).view();
        // View 3 gives "+asv+3"; the overview is named by word instead of number.
        text += to_overview ? "+asv+overview" : "+asv+" + std::to_string(view_number);
    }
    // Extra words must already be joined with '+', as in "sfi+t"; just the leading '+' is added
    // here.
    if (extra_words && *extra_words) {
        text += '+';
        text += extra_words;
    }
    // The anchor is escaped separately below, so the '#' that introduces it is added after this
    // pass.
    const sstring escaped = url_escape(t, text.c_str(), false);
    RETURN_IF_ERROR(t);
    std::string result = "\"";
    result += escaped.view();
    if (anchor && *anchor) {
        result += '#';
        result += url_escape(t, anchor, true).view();
    }
    result += '"';
    url = result.c_str();
}

void make_field_link(thread_struct* t, const page_descriptor* table, const page_descriptor* target, int32_t field,
                     const char* extra_words, const char* anchor, bool link_flag, sstring& label, sstring& url) {
    const config_struct* c = t->config;
    if (c->views)
        for (size_t n = 0; n < c->views->size(); ++n) {
            const view& v = *(*c->views)[n];
            // Compares the stored field alone, so a date graph that relies on the date/time
            // default in view_field is not matched here. The first match in view order wins.
            if (v.subviews.size() == 1 && v.subviews[0]->database_field == field) {
                make_link(t, table, target, static_cast<int32_t>(n), extra_words, anchor, link_flag, label, url);
                return;
            }
        }
    label = field_limit_to_label(page_descriptor_limit(target, field));
    url = sstring();
}

void skip_single_child_levels(thread_struct* t, page_descriptor* descriptor, int32_t field, bool force, int32_t depth) {
    // The texts of the caller stay valid: nothing here resets the thread's temporary strings.
    for (;;) {
        // The date/time field is never narrowed, even with force.
        if (field == date_time_field(t)) return;
        // Read anew in each round, because the previous round replaced the field's limit.
        field_limit* limit = page_descriptor_limit(descriptor, field);
        // Without force an unset limit ends the narrowing, so an unfiltered field stays
        // unfiltered; force lets the descent start from there.
        if (!force && !field_limit_is_set(limit, true)) return;
        int32_t only = 0, with_data = 0;
        // Stops at the second item with data, since the exact count beyond one makes no difference
        // and each item costs a tally.
        for (int32_t item = first_item_under_limit(limit, depth); item != 0 && with_data < 2;
             item = next_item_under_limit(limit)) {
            // Each candidate is tried on a copy, so the caller's descriptor changes just when a
            // single child has been found.
            owned_descriptor narrowed = copy_of(descriptor);
            set_page_descriptor_limit(narrowed.get(), field, init_field_limit_item(t, field, item));
            RETURN_IF_ERROR(t);
            const report_totals totals = tally_hits(t, narrowed.get());
            RETURN_IF_ERROR(t);
            // Bytes count as data too, so an item with traffic but no hits still prevents
            // narrowing past it.
            if (totals.hits > 0 || totals.bytes > 0) {
                ++with_data;
                only = item;
            }
        }
        // Catches an error raised while stepping through the items, before with_data is used to
        // decide.
        RETURN_IF_ERROR(t);
        // No child or several children end the descent. If A holds just B, and B holds C and D,
        // the limit moves from A to B and the next round stops here.
        if (with_data != 1) return;
        set_page_descriptor_limit(descriptor, field, init_field_limit_item(t, field, only));
        RETURN_IF_ERROR(t);
        // The next round looks for items one level further down, in step with the limit just set.
        ++depth;
    }
}

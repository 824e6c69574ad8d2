// A list of log sources read one after another as one stream, in the order of the
// configuration's list.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sources/log_source.h"

class multiple_log_source : public log_source {
public:
    multiple_log_source(thread_struct* t, std::vector<std::unique_ptr<log_source>> members, bool update);

    // Lists the items of every member, then opens the first.
    void open() override;
    // The current member's bytes (told this source's item state, so each member's items begin
    // items here); a member whose data has ended is closed and the next one opened.
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override;
    // The current member's pass over its item.
    int64_t skip_raw(seen_state& state, int64_t count, char& last_byte) override;
    void close() override;
    // Appends the item names of every member, without opening any (so no command runs for it).
    bool list_items() override;
    sstring reading_message() override;
    int64_t rescan() override;
    sstring progress_label() override;
    std::string_view current_item_name() override;
    double total_bytes() override;
    bool has_more_data() const override;

    // Seam: tests check the members.
    const std::vector<std::unique_ptr<log_source>>& member_sources() const { return members; }

private:
    std::vector<std::unique_ptr<log_source>> members;
    size_t current = 0;
};

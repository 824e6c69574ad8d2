// The table of registered file kinds.
#include "config/config_file_kinds.h"

#include <atomic>

namespace {

constexpr int first_table_mode = CONFIG_MODE_DATABASE_INFO;
constexpr int last_table_mode = CONFIG_MODE_REWRITE_RULES;

// The two readers are stored and loaded separately, so a kind does not change as one unit;
// registration therefore has to be over before other threads look the kind up.
struct registered_kind {
    std::atomic<config_pair_reader> read_pair{nullptr};
    std::atomic<config_entry_reader> read_entry{nullptr};
};

// Written at start and read by every thread that reads such a file afterwards.
registered_kind kinds[last_table_mode - first_table_mode + 1];

}  // namespace

bool is_table_file_mode(config_mode mode) { return mode >= first_table_mode && mode <= last_table_mode; }

void register_config_file_kind(config_mode mode, const config_file_kind& kind) {
    if (!is_table_file_mode(mode)) return;
    // Modes 10 to 15 take slots 0 to 5, so the schedule's mode 11 uses slot 1.
    registered_kind& slot = kinds[mode - first_table_mode];
    // Release pairs with the acquire in the lookup: a thread that sees the pointer also sees what
    // was written before it.
    slot.read_pair.store(kind.read_pair, std::memory_order_release);
    slot.read_entry.store(kind.read_entry, std::memory_order_release);
}

config_file_kind registered_config_file_kind(config_mode mode) {
    if (!is_table_file_mode(mode)) return {};
    const registered_kind& slot = kinds[mode - first_table_mode];
    return {slot.read_pair.load(std::memory_order_acquire), slot.read_entry.load(std::memory_order_acquire)};
}

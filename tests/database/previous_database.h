// Databases for the tests of expiry and conversion, made by the real program from a small log:
// a reader of the segment files it writes (every entry with its totals and visitors, so two
// databases can be compared entry by entry), and a builder that turns such a database into one
// of the previous version (four totals, the visitor id as an item column, no visitor lists,
// optionally the old compact date items) in the sibling "-6.1" directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/date_convert.h"
#include "core/integer_lists.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "database/integer_list_files.h"

namespace previous_db {

namespace fs = std::filesystem;

inline uint32_t get_unsigned(const uint8_t* p, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width && i < 4; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}
inline void put_unsigned(std::string& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
inline void put_double(std::string& out, double value) {
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.append(bytes, 8);
}

// One entry of a current segment: its items, totals and the members of its visitor list.
struct entry_totals {
    uint32_t hits = 0, page_views = 0, visitors = 0;
    double bytes = 0;
    std::set<int32_t> visitor_ids;
    bool operator==(const entry_totals&) const = default;
};
using entry_key = std::pair<int, std::vector<uint32_t>>;  // group, items
using database_entries = std::map<entry_key, entry_totals>;

// Reads a current-format segment file: header (N + 17 bytes after the length byte), table,
// visitor lists. Adds its used entries to the map under the group.
inline void read_current_segment(const std::string& path, int group, database_entries& out) {
    const std::string bytes = file_bytes(path);
    ASSERT_GE(bytes.size(), 18u) << path;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const int length = p[0], fields = p[2];
    ASSERT_EQ(length, fields + 17) << path;
    const uint32_t slots = get_unsigned(p + 9, 4);
    std::vector<int> widths(p + 13, p + 13 + fields + 5), offsets;
    int entry_size = 1;
    for (int w : widths) {
        offsets.push_back(entry_size);
        entry_size += w;
    }
    const size_t table_start = 1 + length, lists_start = table_start + static_cast<size_t>(slots) * entry_size;
    ASSERT_LE(lists_start, bytes.size()) << path;
    test_context ctx;
    integer_lists lists;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, static_cast<long>(lists_start), SEEK_SET);
    ASSERT_TRUE(read_integer_lists(ctx.t, lists, file, path.c_str())) << path;
    std::fclose(file);
    auto column = [&](const uint8_t* entry, int c) { return get_unsigned(entry + offsets[c], widths[c]); };
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint8_t* entry = p + table_start + static_cast<size_t>(slot) * entry_size;
        if (entry[0] == 0) continue;
        std::vector<uint32_t> items;
        for (int c = 0; c < fields; ++c) items.push_back(column(entry, c));
        entry_totals totals;
        if (widths[fields] == 8)
            std::memcpy(&totals.bytes, entry + offsets[fields], 8);
        else
            totals.bytes = column(entry, fields);
        totals.page_views = column(entry, fields + 1);
        totals.visitors = column(entry, fields + 2);
        const uint32_t row = column(entry, fields + 3);
        totals.hits = column(entry, fields + 4);
        integer_list_iterator it;
        if (row)
            for (int32_t v = lists.integer_list_first(static_cast<int32_t>(row), it); v; v = integer_list_next(it))
                totals.visitor_ids.insert(v);
        ASSERT_TRUE(out.emplace(entry_key{group, items}, totals).second) << "an entry twice in " << path;
    }
}

// Every entry of every segment file of the database directory.
inline database_entries read_database_entries(const std::string& directory) {
    database_entries entries;
    for (int group = 0; fs::is_directory(directory + "/hits_xrefgroup" + std::to_string(group)); ++group) {
        const std::string group_path = directory + "/hits_xrefgroup" + std::to_string(group);
        for (const auto& file : fs::directory_iterator(group_path)) {
            const std::string name = file.path().filename().string();
            if (name.rfind("db", 0) != 0 || name.find('_') != std::string::npos) continue;
            read_current_segment(file.path().string(), group, entries);
        }
    }
    return entries;
}

// The previous version's compact form of a date/time item text: a head byte (the level in the
// low four bits, a flag per zero byte above them), the seconds less one hour in four bytes
// (a zero byte written as '*'). The root (the empty text) is level 1.
inline std::string compact_date_item(const std::string& text) {
    int level = 1;
    uint32_t seconds = 0;
    if (!text.empty()) {
        level = text[18] != '_' ? 7 : text[15] != '_' ? 6 : text[12] != '_' ? 5 : text[0] != '_' ? 4 : text[3] != '_' ? 3 : 2;
        test_context ctx;
        seconds = static_cast<uint32_t>(date_time_string_to_seconds(ctx.t, text.c_str()) - 3600);
    }
    std::string form(1, '\0');
    uint8_t head = static_cast<uint8_t>(level);
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = static_cast<uint8_t>(seconds >> (8 * i));
        if (byte == 0) head |= static_cast<uint8_t>(0x10 << i);
        form.push_back(byte == 0 ? '*' : static_cast<char>(byte));
    }
    form[0] = static_cast<char>(head);
    return form;
}

// Rewrites an items file (version 6) with every text passed through the function.
template <class Rewrite>
void rewrite_items_file(const std::string& path, Rewrite rewrite) {
    const std::string bytes = file_bytes(path);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t pool_used = get_unsigned(p + 1, 4);
    const size_t after_pool = 5 + pool_used;
    const uint32_t count = get_unsigned(p + after_pool, 4), offsets_count = get_unsigned(p + after_pool + 4, 4);
    const size_t slots_at = after_pool + 8 + static_cast<size_t>(offsets_count) * 4;
    std::string pool;
    std::vector<uint32_t> offsets(offsets_count, 0);
    for (uint32_t item = 1; item <= count; ++item) {
        const char* text = bytes.data() + 5 + get_unsigned(p + after_pool + 8 + item * 4, 4);
        offsets[item] = static_cast<uint32_t>(pool.size());
        pool += rewrite(std::string(text));
        pool.push_back('\0');
    }
    std::string out(1, static_cast<char>(p[0]));
    put_unsigned(out, static_cast<uint32_t>(pool.size()), 4);
    out += pool;
    put_unsigned(out, count, 4);
    put_unsigned(out, offsets_count, 4);
    for (uint32_t offset : offsets) put_unsigned(out, offset, 4);
    out.append(bytes, slots_at);
    put_file(path, out);
}

// The texts of an items file, by item number from 1.
inline std::vector<std::string> items_file_texts(const std::string& path) {
    const std::string bytes = file_bytes(path);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t pool_used = get_unsigned(p + 1, 4);
    const size_t after_pool = 5 + pool_used;
    const uint32_t count = get_unsigned(p + after_pool, 4);
    std::vector<std::string> texts;
    for (uint32_t item = 1; item <= count; ++item)
        texts.emplace_back(bytes.data() + 5 + get_unsigned(p + after_pool + 8 + item * 4, 4));
    return texts;
}

// One entry of a previous-version segment.
struct previous_entry {
    std::vector<uint32_t> items;
    double bytes = 0;
    uint32_t page_views = 0, third = 0, hits = 0;
};

// A previous-version segment file. widths: one per item column, then bytes, page views and
// (version 6) the third total and hits. Entry k goes to slot 2k + 1, so free slots lie between.
inline std::string previous_segment_bytes(int version, const std::vector<int>& widths,
                                          const std::vector<previous_entry>& entries) {
    const int fields = static_cast<int>(widths.size()) - (version == 6 ? 4 : 2);
    int entry_size = 1;
    for (int w : widths) entry_size += w;
    const uint32_t slots = std::max<uint32_t>(97, 2 * static_cast<uint32_t>(entries.size()) + 1);
    std::string out;
    out.push_back(static_cast<char>(version == 6 ? fields + 16 : fields + 14));
    out.push_back(static_cast<char>(version));
    out.push_back(static_cast<char>(fields));
    out.append(2, '\0');
    put_unsigned(out, static_cast<uint32_t>(entries.size()), 4);
    put_unsigned(out, slots, 4);
    for (int w : widths) out.push_back(static_cast<char>(w));
    std::string table(static_cast<size_t>(slots) * entry_size, '\0');
    for (size_t k = 0; k < entries.size(); ++k) {
        const previous_entry& e = entries[k];
        std::string entry(1, '\1');
        for (int c = 0; c < fields; ++c) put_unsigned(entry, e.items[c], widths[c]);
        if (widths[fields] == 8)
            put_double(entry, e.bytes);
        else
            put_unsigned(entry, static_cast<uint32_t>(e.bytes), widths[fields]);
        put_unsigned(entry, e.page_views, widths[fields + 1]);
        if (version == 6) {
            put_unsigned(entry, e.third, widths[fields + 2]);
            put_unsigned(entry, e.hits, widths[fields + 3]);
        }
        table.replace((2 * k + 1) * entry_size, entry_size, entry);
    }
    return out + table;
}

struct previous_options {
    // Per group: where the visitor id column goes among the group's fields (-1: no column).
    std::vector<int> visitor_positions;
    int segments = 10;
    // The database field whose items file gets the old compact date form (-1: none).
    int compact_date_field = -1;
    bool with_seendata = true, with_raw_sessions = true, with_lastoperation = true;
};

// The previous-version copy of the database at `directory` in `directory` + "-6.1". The
// visitor id item (a visitor list holds visitor id items) becomes a column: each entry appears
// once for the root visitor 1 with the totals and once per visitor, the first visitor carrying
// the totals and the others none, so the visitors' entries add up to the root's as the
// previous version's did.
inline void make_previous_database(const std::string& directory, const previous_options& options) {
    const std::string previous = directory + "-6.1";
    fs::remove_all(previous);
    fs::create_directories(previous);
    for (const auto& file : fs::directory_iterator(directory)) {
        const std::string name = file.path().filename().string();
        const bool kept = name == "config" || name == "info" || (name == "lastoperation" && options.with_lastoperation) ||
                          (name == "seendata" && options.with_seendata) || name.rfind("items_dbfield", 0) == 0 ||
                          name.rfind("hierarchy_dbfield", 0) == 0;
        if (kept) fs::copy_file(file.path(), previous + "/" + name);
    }
    if (options.with_raw_sessions && fs::is_directory(directory + "/RawSessionData"))
        fs::copy(directory + "/RawSessionData", previous + "/RawSessionData");

    // The config: the visitor id field joins the groups at its position.
    std::string config = file_bytes(directory + "/config");
    const size_t section = config.find("cross_reference_groups\n");
    ASSERT_NE(section, std::string::npos);
    size_t at = section + std::strlen("cross_reference_groups\n");
    for (size_t g = 0; g < options.visitor_positions.size(); ++g) {
        const size_t line_end = config.find('\n', at);
        ASSERT_NE(line_end, std::string::npos);
        std::string line = config.substr(at, line_end - at);
        ASSERT_NE(line.find("xref_group_end"), std::string::npos) << line;
        if (options.visitor_positions[g] >= 0) {
            std::vector<std::string> words;
            size_t w = line.find_first_not_of(' ');
            // Field names here hold no blanks except "visitor id", which is not in a group yet.
            while (w != std::string::npos) {
                const size_t end = line.find(' ', w);
                words.push_back(line.substr(w, end == std::string::npos ? std::string::npos : end - w));
                w = end == std::string::npos ? end : line.find_first_not_of(' ', end);
            }
            words.insert(words.begin() + options.visitor_positions[g], "\"visitor id\"");
            line = " ";
            for (const std::string& word : words) line += " " + word;
        }
        config.replace(at, line_end - at, line);
        at = config.find('\n', at) + 1;
    }
    put_file(previous + "/config", config);

    const database_entries entries = read_database_entries(directory);
    for (size_t g = 0; g < options.visitor_positions.size(); ++g) {
        const int position = options.visitor_positions[g];
        std::vector<std::vector<previous_entry>> segments(options.segments);
        int fields = -1;
        size_t k = 0;
        for (const auto& [key, totals] : entries) {
            if (key.first != static_cast<int>(g)) continue;
            fields = static_cast<int>(key.second.size()) + (position >= 0 ? 1 : 0);
            auto with_visitor = [&](uint32_t visitor) {
                std::vector<uint32_t> items = key.second;
                if (position >= 0) items.insert(items.begin() + position, visitor);
                return items;
            };
            // The segment an entry lies in does not matter to the reader: spread them round.
            std::vector<previous_entry>& into = segments[k++ % segments.size()];
            if (position < 0) {
                into.push_back({with_visitor(0), totals.bytes, totals.page_views, totals.visitors, totals.hits});
                continue;
            }
            into.push_back({with_visitor(1), totals.bytes, totals.page_views, totals.visitors, totals.hits});
            bool first = true;
            for (int32_t visitor : totals.visitor_ids) {
                if (first)
                    into.push_back({with_visitor(static_cast<uint32_t>(visitor)), totals.bytes, totals.page_views, 1,
                                    totals.hits});
                else
                    into.push_back({with_visitor(static_cast<uint32_t>(visitor)), 0, 0, 1, 0});
                first = false;
            }
        }
        ASSERT_GE(fields, 1) << "group " << g << " has no entries";
        // Item columns as narrow as the items allow; bytes as a real in the first group.
        std::vector<int> widths(fields, 1);
        for (const auto& segment : segments)
            for (const previous_entry& e : segment)
                for (int c = 0; c < fields; ++c)
                    if (e.items[c] > 255) widths[c] = std::max(widths[c], e.items[c] > 65535 ? 4 : 2);
        widths.push_back(g == 0 ? 8 : 4);
        widths.insert(widths.end(), {4, 2, 4});
        const std::string group_path = previous + "/hits_xrefgroup" + std::to_string(g);
        fs::create_directories(group_path);
        for (int j = 0; j < options.segments; ++j)
            put_file(group_path + "/db" + std::to_string(j), previous_segment_bytes(6, widths, segments[j]));
    }
    if (options.compact_date_field >= 0) {
        rewrite_items_file(previous + "/items_dbfield" + std::to_string(options.compact_date_field),
                           [](const std::string& text) { return compact_date_item(text); });
    }
}

}  // namespace previous_db

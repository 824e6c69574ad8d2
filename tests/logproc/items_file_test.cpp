// The items file of the host field as a build leaves it: the real program builds a combined
// log whose first database field is the host, and items_dbfield0 is read byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "build_sandbox.h"
#include "database/item_tables.h"

namespace {

using namespace build_test;

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(ItemsFile, HostFieldFileHoldsCompactNumbersAndTextsAndOnlyGrowsItsPool) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    append_lines(box.log_path, 1, 3);
    std::string named = combined_line(4).text;
    named.replace(0, named.find(' '), "www.Example.com");
    {
        std::ofstream log(box.log_path, std::ios::app);
        log << named << "\n";
    }
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    const std::string path = box.data_dir() + "/Databases/web/items_dbfield0";
    const std::string first = program_sandbox::read_file(path);
    ASSERT_GE(first.size(), 5u) << path;
    EXPECT_EQ(first[0], 6) << "the version byte";
    const uint32_t pool_size = u32_at(first, 1);
    ASSERT_LE(5u + pool_size, first.size());
    const std::string pool = first.substr(5, pool_size);
    EXPECT_EQ(pool.substr(0, 2), std::string("\x02\0", 2)) << "the root item: the empty text";
    // 10.0.x.y: a flags byte, 10, '*' for the zero group, x, y and a NUL.
    const std::string host = combined_line(1).host;
    const std::string compact = compact_ip_text(host);
    EXPECT_EQ(compact[1], '\x0a');
    EXPECT_EQ(compact[2], '*');
    EXPECT_NE(pool.find(compact), std::string::npos) << "the compact bytes of " << host;
    EXPECT_EQ(pool.find(host), std::string::npos) << "no IP number is stored as text";
    EXPECT_NE(pool.find(std::string("\x02www.Example.com\0", 17)), std::string::npos) << "a host name: 0x02, text, NUL";

    append_lines(box.log_path, 40, 60);
    box.must_run({"-rfcf", "web", "-cm", "ud"});
    const std::string second = program_sandbox::read_file(path);
    ASSERT_GE(second.size(), 5u);
    EXPECT_GT(u32_at(second, 1), pool_size) << "new hosts were added";
    EXPECT_EQ(second.substr(5, pool_size), pool) << "the old pool is a prefix of the new";
}

}  // namespace

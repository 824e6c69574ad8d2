// Zero-filled blocks: every size starts zeroed and aligned, and from 64 KiB on a block's pages
// can be given back while it stays readable (an outgrown hash table's memory).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/memory_blocks.h"

namespace {

TEST(MemoryBlocks, ZeroedAlignedAndGivenBackFromTheMappedSize) {
    struct Case {
        const char* name;
        size_t size;
        bool given_back;
    };
    const Case cases[] = {
        {"a small block stays in the heap", 4000, false},
        {"just below the mapped size", (64 << 10) - 8, false},
        {"the smallest mapped block", 64 << 10, true},
        {"a mapped block of no whole page", (1 << 20) + 100, true},
        {"a block on huge pages", (2 << 20) + 8, true},
    };
    for (const Case& c : cases) {
        auto* block = static_cast<uint8_t*>(allocate_zeroed_block(c.size));
        ASSERT_NE(block, nullptr) << c.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << c.name;
        EXPECT_EQ(block[0], 0) << c.name;
        EXPECT_EQ(block[c.size - 1], 0) << c.name;
        std::memset(block, 0x5a, c.size);
        EXPECT_EQ(release_block_pages(block, c.size), c.given_back) << c.name;
        // Given back, it reads as zeros; kept, it holds what was written.
        const uint8_t want = c.given_back ? 0 : 0x5a;
        EXPECT_EQ(block[0], want) << c.name;
        EXPECT_EQ(block[c.size / 2], want) << c.name;
        EXPECT_EQ(block[c.size - 1], want) << c.name;
        free_zeroed_block(block, c.size);
    }
}

}  // namespace

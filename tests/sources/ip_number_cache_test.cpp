// The IP-number cache: numbers from text, adding and finding, growth, the cache file's bytes,
// refusing damaged files, and lookups while another thread grows the table.
#include "sources/ip_number_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "platform/files.h"

namespace {

// The lowest byte comes first whatever the machine's own order: 0x01020304 gives the bytes 04 03
// 02 01.
std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

TEST(IpNumberCache, ParsesDottedNumbers) {
    struct Case {
        const char* text;
        uint32_t want;
    };
    // Parts fill from the left and missing ones are zero, so "10.1" is 10.1.0.0. Text after the
    // fourth number is ignored, and null or empty text gives 0.
    const Case cases[] = {
        {"10.1", 0x0a010000u},        {"", 0},   {nullptr, 0}, {"1.2.3.4", 0x01020304u}, {"255.255.255.255", 0xffffffffu},
        {"192.168.0.1x", 0xc0a80001u}, {"10.", 0x0a000000u}, {"1.2.3.4.5", 0x01020304u},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ip_number(c.text), c.want) << (c.text ? c.text : "null");
}

TEST(IpNumberCache, AddsFindsAndGrows) {
    test_context ctx;
    thread_struct* t = ctx.t;
    // The growth checked below depends on this factor: 1000 slots become 2000.
    ctx.config.hash_table_expansion_factor = 2;
    EXPECT_EQ(ip_cache_lookup(t, "10.1.2.3"), nullptr);
    ip_cache_add(t, "10.1.2.3", "first.example.com");
    ip_cache_add(t, "10.1.2.3", "second.example.com");
    EXPECT_STREQ(ip_cache_lookup(t, "10.1.2.3"), "second.example.com") << "the later name wins";
    ip_cache_add(t, "", "zero");
    EXPECT_EQ(ip_cache_lookup(t, ""), nullptr) << "0.0.0.0 is never found";

    // 1000 distinct numbers (10.1.2.3 among them) fill the 1000 slots; the 1001st doubles them.
    for (uint32_t i = 1; i <= 1000; ++i) {
        if (i == 1000) { EXPECT_EQ(task_ip_cache(t)->slot_count(), 1000u); }
        // The counter is spread over the last two parts to keep the numbers distinct, so 300
        // becomes 172.16.1.44.
        const std::string ip = "172.16." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ip_cache_add(t, ip.c_str(), ("h" + std::to_string(i)).c_str());
    }
    ASSERT_FALSE(t->error_flag);
    EXPECT_EQ(task_ip_cache(t)->slot_count(), 2000u);
    // A number's slot depends on the table's size, so after growth each entry has to be found
    // again with its own name.
    for (uint32_t i = 1; i <= 1000; ++i) {
        const std::string ip = "172.16." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        const char* name = ip_cache_lookup(t, ip.c_str());
        ASSERT_NE(name, nullptr) << ip;
        EXPECT_EQ(std::string(name), "h" + std::to_string(i));
    }
    EXPECT_STREQ(ip_cache_lookup(t, "10.1.2.3"), "second.example.com");
    EXPECT_FALSE(t->error_flag);
}

class IpNumberCacheFile : public ::testing::Test {
protected:
    // Only the path is set here; the file does not exist until a test or a save writes it.
    void SetUp() override { ctx.config.ip_numbers_cache_file = sstring(dir / "IPNumberCache"); }
    std::string path() { return dir / "IPNumberCache"; }
    scratch_directory dir;
    test_context ctx;
};

TEST_F(IpNumberCacheFile, FileLayoutAfterOneAnswer) {
    thread_struct* t = ctx.t;
    ip_cache_add(t, "10.1.2.3", "host.example.com");
    save_ip_number_cache(t);
    ASSERT_FALSE(t->error_flag);
    const uint32_t n = 0x0a010203u;
    // The arithmetic wraps at 32 bits before the remainder is taken. For 0x0a010203 the wrapped
    // sum is 170471975, so the entry belongs in slot 975.
    const uint32_t slot = (4u * n * n + n) % 1000u;
    // The bytes are the version, the pool's size, the pool, the slot count and then 8 bytes for
    // each slot: the number and the name's offset in the pool. The size 17 counts the 16 letters
    // and the ending zero. This name's offset is 0, so only the number tells a used slot from an
    // empty one.
    std::string want = std::string(1, '\x01') + le32(17) + std::string("host.example.com\0", 17) + le32(1000);
    for (uint32_t i = 0; i < 1000; ++i) want += i == slot ? le32(n) + le32(0) : le32(0) + le32(0);
    EXPECT_EQ(want.size(), 1u + 4 + 17 + 4 + 8000);
    EXPECT_EQ(file_bytes(path()), want);

    // Read back by another task: found, and not rewritten when nothing was added.
    test_context other;
    other.config.ip_numbers_cache_file = ctx.config.ip_numbers_cache_file;
    load_ip_number_cache(other.t);
    ASSERT_FALSE(other.t->error_flag);
    EXPECT_STREQ(ip_cache_lookup(other.t, "10.1.2.3"), "host.example.com");
    EXPECT_FALSE(task_ip_cache(other.t)->modified());
    // With the file gone, a save that wrote anything would show by bringing it back.
    std::filesystem::remove(path());
    save_ip_number_cache(other.t);
    EXPECT_FALSE(std::filesystem::exists(path())) << "an unchanged cache is not written";
    ip_cache_add(other.t, "10.9.9.9", "new.example.com");
    save_ip_number_cache(other.t);
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_FALSE(other.t->error_flag);
}

TEST_F(IpNumberCacheFile, MissingFileIsAnEmptyCache) {
    load_ip_number_cache(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(ip_cache_lookup(ctx.t, "10.1.2.3"), nullptr);
}

TEST_F(IpNumberCacheFile, RefusesOtherVersionsAndDamagedFiles) {
    const std::string pool("a.example\0", 10);
    // Sizes and contents are passed separately so that a case can make them disagree.
    auto file = [&](uint8_t version, const std::string& pool_bytes, uint32_t pool_size, uint32_t slots,
                    const std::string& table) {
        return std::string(1, static_cast<char>(version)) + le32(pool_size) + pool_bytes + le32(slots) + table;
    };
    const std::string one_slot = le32(0x01020304u) + le32(0);
    struct Case {
        const char* what;
        std::string bytes;
        const char* token;
    };
    // Each token ties a case to its own check. Two slots need 16 bytes and one slot gives 8, hence
    // "8 of the 16"; in a pool of 10 bytes the last valid offset is 9, so 10 is the first one
    // refused.
    const Case cases[] = {
        {"version 2", file(2, pool, 10, 1, one_slot), "is of version 2"},
        {"empty file", "", "Read only 0"},
        {"pool cut short", file(1, pool, 20, 1, one_slot).substr(0, 12), "Read only"},
        {"table cut short", file(1, pool, 10, 2, one_slot), "Read only 8 of the 16"},
        {"no slots", file(1, pool, 10, 0, ""), "damaged"},
        {"bytes after the table", file(1, pool, 10, 1, one_slot + "x"), "damaged"},
        {"name not ended", file(1, "a.example!", 10, 1, one_slot), "damaged"},
        {"slot beyond the pool", file(1, pool, 10, 1, le32(1) + le32(10)), "damaged"},
    };
    for (const Case& c : cases) {
        // A new task for each case, so that an error flag left by the one before cannot make this
        // one pass.
        test_context fresh;
        fresh.config.ip_numbers_cache_file = ctx.config.ip_numbers_cache_file;
        put_file(path(), c.bytes);
        load_ip_number_cache(fresh.t);
        ASSERT_TRUE(fresh.t->error_flag) << c.what;
        const std::string message(error_message_text(fresh.t).view());
        EXPECT_NE(message.find(c.token), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find(path()), std::string::npos) << c.what << " names the file: " << message;
        EXPECT_EQ(file_bytes(path()), c.bytes) << c.what << ": the file is left alone";
    }
}

TEST_F(IpNumberCacheFile, FailedWriteKeepsTheOldFile) {
    put_file(path(), "old");
    ip_cache_add(ctx.t, "10.1.2.3", "host.example.com");
    fail_next_file_operations(file_operation::write, 1);
    save_ip_number_cache(ctx.t);
    // Ends the forced failures, so that one left over cannot hit a later file operation.
    fail_next_file_operations(file_operation::write, 0);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(file_bytes(path()), "old");
    // If the failed save cleared the mark, a later save would skip the file and the new name would
    // be lost.
    EXPECT_TRUE(task_ip_cache(ctx.t)->modified()) << "still to be saved";
}

TEST(IpNumberCache, LookupsWhileAnotherThreadGrowsTheTable) {
    test_context ctx;
    ctx.config.hash_table_expansion_factor = 2;
    ip_cache_add(ctx.t, "10.0.0.1", "fixed.example.com");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    std::vector<std::unique_ptr<thread_struct>> contexts;
    // Each reader has a thread_struct of its own for its error state and temporary strings, while
    // the globals, and through them the cache, are shared.
    for (int i = 0; i < 3; ++i) contexts.push_back(std::make_unique<thread_struct>(&ctx.globals, &ctx.config));
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&, t = contexts[static_cast<size_t>(i)].get()] {
            while (!done) {
                const char* name = ip_cache_lookup(t, "10.0.0.1");
                // The entry was added before the readers started, so a miss is as wrong as a
                // different name.
                if (!name || std::string(name) != "fixed.example.com") ++wrong;
                // Comes after the comparison, when the name is no longer needed, and keeps
                // temporary strings from piling up over many turns.
                reset_temp_strings(t);
            }
        });
    for (uint32_t i = 0; i < 20000; ++i) {
        const std::string ip = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ip_cache_add(ctx.t, ip.c_str(), "a-rather-long-host-name-to-grow-the-pool.example.com");
    }
    // The readers loop until this is set, so it has to come before the joins.
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // There are 20001 numbers in the table. Doubling from 1000 gives 16000, which is too few, and
    // then 32000.
    EXPECT_GE(task_ip_cache(ctx.t)->slot_count(), 32000u);
    EXPECT_FALSE(ctx.t->error_flag);
}

}  // namespace

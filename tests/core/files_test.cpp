// File and path utilities and directories: path texts, the name checks, whole-file reads and
// atomic writes, exact transfers, copies and deletes of trees (links never followed), listings.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_struct.h"
#include "core/browsing_state.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/lock_file.h"
#include "core/process_values.h"
#include "core/utilities.h"
#include "platform/files.h"
#include "platform/process.h"
#include "scratch_directory.h"
#include "core_context.h"

namespace fs = std::filesystem;

namespace {

// Returns a copy of the text raised on the thread's error stream, which the tests compare with a
// token such as "{ERROR_WRITE_FILE}"; an empty string stands for nothing raised. It leaves the
// stream as it is, so a test that goes on to a further failure calls clear_error first.
std::string pending_message(thread_struct* t) { return t->error_stream.str(); }

// Takes the parameter's number from the sixth character of the name: in "PARAM1" index 5 holds
// '1', and '1' - '0' gives 1. The name must therefore have a digit at that place, and a second
// digit would be ignored.
std::string param(thread_struct* t, const char* name) { return std::string(message_parameter(t, name[5] - '0').view()); }

// Every entry of a directory, dot names included (what the code under test may have left).
std::vector<std::string> all_names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // directory_iterator gives the entries in no defined order, so without the sort a comparison
    // with a fixed list could fail from one file system to the next. The order is by bytes: "B"
    // comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---- Path texts ----

TEST(PathTexts, NormalizeLocalPath) {
    core_test_context ctx;
    scratch_directory dir;
    // The directory has to exist before the table runs, because the expected '/' depends on the
    // disk and not on the text alone: "logs" gains it, while "missing" comes back unchanged.
    fs::create_directory(dir / "logs");
    struct Case { std::string in, want; };
    const Case cases[] = {
        {"c:", "/"},                                  // a bare drive becomes the root
        {"C:\\Temp\\access.log", "/Temp/access.log"}, // backslashes and drive letter
        {"name \n", "name"},                          // trailing blank and line end
        {"name\t\r\n", "name"},
        {dir / "logs", dir / "logs/"},                // an existing directory gets its '/'
        {dir / "logs/", dir / "logs/"},               // ...only once
        {dir / "missing", dir / "missing"},
        {"a:b", "a:b"},                               // not a drive: left alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(normalize_local_path(ctx.t, sstring(c.in.c_str())).view()), c.want) << c.in;
}

// The file name is what follows the last '/', so "dir/" gives an empty name and a path without '/'
// gives itself. In "C:\\logs/a:b" each colon, backslash and slash turns into one '_', which is why
// the drive's colon and the backslash after it leave two underscores side by side.
TEST(PathTexts, NameHelpers) {
    EXPECT_EQ(file_name_of_path(sstring("/var/log/access.log")), "access.log");
    EXPECT_EQ(file_name_of_path(sstring("plain")), "plain");
    EXPECT_EQ(file_name_of_path(sstring("dir/")), "");
    EXPECT_EQ(make_file_name_safe(sstring("C:\\logs/a:b")), "C__logs_a_b");
    EXPECT_EQ(to_forward_slashes(sstring("/a/b")), "/a/b");
}

// The number of pieces is the number of separators plus one, since empty pieces are kept: "a::b::"
// has two separators and gives "a", "b" and "". It follows that an empty text gives one empty
// piece, not an empty list.
TEST(PathTexts, SplitString) {
    struct Case { const char* text; const char* separator; std::vector<std::string> want; };
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a,", ",", {"a", ""}},
        {"a::b::", "::", {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        // A fresh vector for each case, so the outcome does not hang on whether split_string
        // clears the list it is given or adds to it.
        std::vector<sstring> pieces;
        split_string(sstring(c.text), c.separator, pieces);
        std::vector<std::string> got;
        for (const sstring& p : pieces) got.emplace_back(p.view());
        EXPECT_EQ(got, c.want) << c.text;
    }
}

TEST(PathTexts, ExistenceTests) {
    core_test_context ctx;
    scratch_directory dir;
    put_file(dir / "file", "x");
    EXPECT_FALSE(file_exists(ctx.t, ""));
    // file_exists answers for a directory as well as for a file; a caller that needs to tell them
    // apart has to ask is_directory, which says no for the plain file below.
    EXPECT_TRUE(file_exists(ctx.t, "/"));
    EXPECT_TRUE(is_directory(ctx.t, "/"));
    EXPECT_TRUE(file_exists(ctx.t, (dir / "file").c_str()));
    EXPECT_FALSE(is_directory(ctx.t, (dir / "file").c_str()));
    EXPECT_TRUE(is_directory(ctx.t, (dir.path + "/").c_str()));  // a trailing '/' is ignored
    EXPECT_FALSE(file_exists(ctx.t, (dir / "missing").c_str()));
}

// ---- Names that become path components ----

TEST(PathComponentNames, ConfigurationNames) {
    // One table drives two functions that must agree: is_valid_config_name only answers, while
    // check_config_name gives the same answer and raises an error for a refused name. The length
    // limit sits between 220 bytes, accepted, and 221, refused. The name with a NUL is built with
    // its length of 3, as a plain literal would end after "a" and be valid.
    struct Case { std::string name; bool valid; };
    const Case cases[] = {
        {"mysite", true},
        {"my site (2).conf", true},
        {std::string(220, 'a'), true},
        {std::string(221, 'a'), false},
        {"", false},
        {".hidden", false},
        {"..", false},
        {"../etc/passwd", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x7f", false},
        {"caf\xc3\xa9", true},  // bytes above 127 are ordinary
    };
    core_test_context ctx;
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_config_name(c.name), c.valid) << c.name;
        EXPECT_EQ(check_config_name(ctx.t, c.name), c.valid) << c.name;
        // The flag must match this one name's result, which works because clear_error ends each
        // round. Without that, the flag set by an earlier refused name would still be up when the
        // last, valid name is checked.
        EXPECT_EQ(ctx.t->error_flag.load(), !c.valid);
        if (!c.valid) {
            EXPECT_EQ(pending_message(ctx.t), "{ERROR_INVALID_CONFIG_NAME}");
        }
        clear_error(ctx.t);
    }
}

TEST(PathComponentNames, ClientHostDirectoryNames) {
    // Separators and blanks are replaced one for one, so "../../etc" becomes ".._.._etc", a single
    // path component that no longer climbs. "." and ".." hold nothing to replace and would still
    // name a directory of their own, so they are refused, as is the empty name, while "..." is an
    // ordinary name.
    struct Case { std::string host; const char* want; };  // null: refused
    const Case cases[] = {
        {"host-1.example.com", "host-1.example.com"},
        {"10.0.0.1", "10.0.0.1"},
        {"../../etc", ".._.._etc"},
        {"/abs", "_abs"},
        {"a\\b c", "a_b_c"},
        {"...", "..."},
        {".", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {std::string(230, 'h'), nullptr},  // cut to 220: checked below
    };
    core_test_context ctx;
    for (const Case& c : cases) {
        sstring name;
        bool ok = client_host_directory_name(ctx.t, sstring(c.host.c_str()), name);
        // The case of 230 characters has a null want like the refused ones, yet it must succeed
        // with the name cut to 220. It is recognised by its length before want is looked at;
        // tested in the other order it would land in the refused branch.
        if (c.host.size() == 230) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(std::string(name.view()), std::string(220, 'h'));
        } else if (c.want) {
            EXPECT_TRUE(ok) << c.host;
            EXPECT_EQ(name, c.want);
        } else {
            EXPECT_FALSE(ok) << c.host;
            EXPECT_EQ(pending_message(ctx.t), "{ERROR_UNSAFE_HOST_NAME}");
        }
        clear_error(ctx.t);
    }
}

// ---- Reading whole files ----

TEST(ReadWholeFile, KeepsEveryByteAfterANul) {
    core_test_context ctx;
    scratch_directory dir;
    // The lengths are given because a std::string built from a bare literal stops at the first
    // NUL. The parts are 9, 200000 and 4 bytes, 200013 together, with a NUL near the start and
    // another after the long run, so a reader that treats the data as C text loses bytes in either
    // place.
    std::string bytes("head\0tail", 9);
    bytes += std::string(200000, 'z');  // several read blocks
    bytes += std::string("\0end", 4);
    put_file(dir / "f", bytes);
    sstring text;
    ASSERT_TRUE(read_whole_file(ctx.t, text, (dir / "f").c_str()));
    ASSERT_EQ(text.length(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::string(text.view()), bytes);
}

TEST(ReadWholeFile, EmptyFile) {
    core_test_context ctx;
    scratch_directory dir;
    put_file(dir / "empty", "");
    // The output starts with old text so that a read which reports success but leaves its output
    // alone is caught: an empty file must replace "old" by nothing.
    sstring text("old");
    EXPECT_TRUE(read_whole_file(ctx.t, text, (dir / "empty").c_str()));
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(text, "");
}

// A file whose size says nothing (the system's files under /proc give 0) is read to its end.
TEST(ReadWholeFile, FileWithoutASizeIsReadToItsEnd) {
    core_test_context ctx;
    sstring text;
    ASSERT_TRUE(read_whole_file(ctx.t, text, "/proc/self/status"));
    // "Name:" opens the first line of this file and the "Pid:" line stands further down, so the
    // two checks together need the start and later lines. The line feed in the second pattern
    // keeps the "PPid:" and "TracerPid:" lines from matching in its place.
    EXPECT_TRUE(text.view().starts_with("Name:")) << text.text();
    EXPECT_NE(text.view().find("\nPid:"), std::string_view::npos);
}

TEST(ReadWholeFile, ErrorsAreRaised) {
    core_test_context ctx;
    scratch_directory dir;
    sstring text;
    EXPECT_FALSE(read_whole_file(ctx.t, text, dir.path.c_str()));
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_FILE_IS_DIRECTORY}");
    // Without this the directory error would still stand in the stream when the message of the
    // next failure is compared.
    clear_error(ctx.t);

    // A missing file is tried ten times, 100 ms apart.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_whole_file(ctx.t, text, (dir / "missing").c_str()));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_READ_FILE_MSG}");
    EXPECT_EQ(param(ctx.t, "PARAM1"), dir / "missing");
    // The second parameter is the system's own text for ENOENT, so the comparison relies on
    // English message texts in the process that runs the tests.
    EXPECT_EQ(param(ctx.t, "PARAM2"), "No such file or directory");
    // Ten tries have nine pauses between them, about 900 ms in all. The bound of 800 ms leaves
    // some room and still fails if the retries are dropped or cut short; there is no upper bound,
    // so a slow machine does no harm.
    EXPECT_GE(waited, std::chrono::milliseconds(800));
}

TEST(ReadWholeFile, StopsAtAReadError) {
    // Reading this process's memory at offset 0 fails with EIO after a successful open.
    core_test_context ctx;
    sstring text;
    EXPECT_FALSE(read_whole_file(ctx.t, text, "/proc/self/mem"));
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_READ_FILE_MSG}");
    EXPECT_EQ(param(ctx.t, "PARAM2"), "Input/output error");
    // The open succeeded and the failure came with the first read, so the output must hold no text
    // at all, not the contents of an unfilled read block.
    EXPECT_EQ(text, "");
}

// ---- Writing and atomic replacement ----

TEST(WriteFiles, WholeFileAndTextPieces) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "out";
    // The second byte is a NUL and the length 4 is passed on with the data, so the comparison
    // below shows that the write goes by length. The writes that follow use the same path, and
    // each replaces the whole of what was there: first 4 bytes, then 8, then none.
    std::string bytes("a\0b\n", 4);
    ASSERT_TRUE(write_whole_file(ctx.t, sstring(bytes.data(), 4), path.c_str()));
    EXPECT_EQ(file_bytes(path), bytes);

    ASSERT_TRUE(write_text_pieces(ctx.t, path.c_str(), {"one\n", nullptr, "two", "\n"}));
    EXPECT_EQ(file_bytes(path), "one\ntwo\n");  // LF line ends, null pieces skipped
    // An empty text is a valid content: the file is replaced by an empty one, neither refused nor
    // left with its old lines.
    ASSERT_TRUE(write_text_file(ctx.t, path.c_str(), ""));
    EXPECT_EQ(file_bytes(path), "");
    EXPECT_EQ(all_names(dir.path), std::vector<std::string>{"out"});  // no temporary file left
}

TEST(WriteFiles, ReplacementKeepsPermissions) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "secret";
    put_file(path, "old");
    // Not 0600: the temporary file has that mode anyway.
    const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // The mode is set after the file is made because chmod, unlike creation, is not cut by the
    // umask. The file is therefore exactly 0640 before it is replaced, whatever mode it was
    // created with.
    fs::permissions(path, shared);
    ASSERT_TRUE(write_whole_file(ctx.t, sstring("new"), path.c_str()));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, shared);
}

// A replacement by rename puts a new inode at the name, and a new inode belongs to the process
// that made it, so the old owner and group have to be carried over explicitly. Changing a file's
// owner takes privileges, hence the skip, not a failure, for an ordinary account.
TEST(WriteFiles, ReplacementKeepsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "owned";
    put_file(path, "old");
    // The ids differ from root's 0, so a file left with its writer's ownership would show below.
    // chown takes plain numbers, so no account with this id has to exist.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(write_whole_file(ctx.t, sstring("new"), path.c_str())) << pending_message(ctx.t);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(file_bytes(path), "new");
}

TEST(WriteFiles, OnlyARegularFileIsReplaced) {
    core_test_context ctx;
    scratch_directory dir;
    const std::string target = dir / "target", link = dir / "link", fifo = dir / "fifo";
    put_file(target, "kept");
    fs::create_symlink(target, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case { std::string path; fs::file_type kind; };
    const Case cases[] = {
        {link, fs::file_type::symlink},
        {fifo, fs::file_type::fifo},
        {"/dev/null", fs::file_type::character},
    };
    for (const Case& c : cases) {
        // Each of these would go wrong in its own way if it were handled like a file: a rename
        // would put a plain file where the link or device was, and opening a FIFO for writing
        // waits until someone reads. The refusal must name the path and leave the entry alone.
        EXPECT_FALSE(write_whole_file(ctx.t, sstring("new"), c.path.c_str())) << c.path;
        EXPECT_EQ(pending_message(ctx.t), "{ERROR_NOT_A_REGULAR_FILE}") << c.path;
        EXPECT_EQ(param(ctx.t, "PARAM1"), c.path);
        clear_error(ctx.t);
        // symlink_status looks at the entry itself. status would follow the link and report the
        // regular file behind it, so the check could not tell a link that survived from one that
        // was replaced.
        EXPECT_EQ(fs::symlink_status(c.path).type(), c.kind) << c.path;
    }
    // The link was not written through either: the file it leads to has its old content. The
    // listing after this shows that no temporary file stayed behind in the directory.
    EXPECT_EQ(file_bytes(target), "kept");
    EXPECT_EQ(all_names(dir.path), (std::vector<std::string>{"fifo", "link", "target"}));
}

TEST(WriteFiles, InjectedFailuresRaiseAndKeepTheOldFile) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "config";
    struct Case { file_operation operation; const char* token; };
    const Case cases[] = {
        {file_operation::write, "{ERROR_WRITE_SHORT}"},
        {file_operation::sync, "{ERROR_WRITE_SHORT}"},
        {file_operation::rename, "{ERROR_RENAME_FILE}"},
    };
    for (const Case& c : cases) {
        // The old content is written anew in each round, so the later comparison does not depend
        // on how the round before ended.
        put_file(path, "the old content\n");
        // Arms a single failure of the chosen step with ENOSPC. The call with count 0 after the
        // write takes back whatever was not used, so that a write which never reached the step
        // cannot hand its failure on to the next case.
        fail_next_file_operations(c.operation, 1, ENOSPC);
        EXPECT_FALSE(write_whole_file(ctx.t, sstring("new content"), path.c_str())) << c.token;
        fail_next_file_operations(c.operation, 0);
        EXPECT_EQ(pending_message(ctx.t), c.token);
        // The third parameter carries the text of the injected error, so the error code has to
        // survive the clean-up that follows the failure; an errno overwritten while the temporary
        // file is removed would show up here.
        EXPECT_EQ(param(ctx.t, "PARAM3"), system_error_text(ENOSPC)) << c.token;
        clear_error(ctx.t);
        EXPECT_EQ(file_bytes(path), "the old content\n") << c.token;
        EXPECT_EQ(all_names(dir.path), std::vector<std::string>{"config"}) << c.token;
    }
    // The injection is spent: the next write goes through.
    ASSERT_TRUE(write_whole_file(ctx.t, sstring("new content"), path.c_str()));
    EXPECT_EQ(file_bytes(path), "new content");
}

TEST(WriteFiles, FilesUnderADeferredTreeAreFlushedOnceWhenItIsFinished) {
    core_test_context ctx;
    scratch_directory dir;
    fs::create_directories(dir / "db__su/group");
    fs::create_directories(dir / "db");
    // A pending sync failure shows which writes flush: one under the tree leaves it pending.
    {
        deferred_sync_scope syncs;
        // From here until finish or the end of the scope, files below db__su are written without a
        // flush of their own. The owner of the scope takes on the duty of one flush for the tree
        // as a whole.
        syncs.begin(ctx.t, dir / "db__su");
        // One failure is armed and then passed along: the two writes below the tree succeed, so
        // neither of them flushed, and the write of db__su2 is the one that meets it. If a write
        // in the tree did flush, it would fail at its own ASSERT.
        fail_next_file_operations(file_operation::sync, 1, EIO);
        ASSERT_TRUE(write_whole_file(ctx.t, sstring("segment"), (dir / "db__su/group/db0").c_str())) << pending_message(ctx.t);
        ASSERT_TRUE(write_whole_file(ctx.t, sstring("items"), (dir / "db__su/items").c_str())) << pending_message(ctx.t);
        // A sibling whose name only begins like the tree is flushed as it is written.
        EXPECT_FALSE(write_whole_file(ctx.t, sstring("x"), (dir / "db__su2").c_str()));
        EXPECT_EQ(pending_message(ctx.t), "{ERROR_WRITE_SHORT}");
        clear_error(ctx.t);
        // A failed flush gives up the new file altogether: the name did not exist before, and it
        // must not exist afterwards with content that may not have reached the disk.
        EXPECT_FALSE(fs::exists(dir / "db__su2"));

        // The one flush of the tree reports its failure.
        fail_next_file_operations(file_operation::sync, 1, EIO);
        EXPECT_FALSE(syncs.finish(ctx.t));
        EXPECT_EQ(pending_message(ctx.t), "{ERROR_WRITE_SHORT}");
        clear_error(ctx.t);
        // finish ends the deferral even when its flush fails. If the scope stayed active, later
        // writes below the tree would go on without a flush although nobody was left to make up
        // for it.
        EXPECT_FALSE(syncs.active());
    }
    {
        deferred_sync_scope given_up;
        given_up.begin(ctx.t, dir / "db");
    }
    // Left without finish, the deferral is over all the same: files under the tree are flushed
    // as they are written again.
    fail_next_file_operations(file_operation::sync, 1, EIO);
    EXPECT_FALSE(write_whole_file(ctx.t, sstring("segment"), (dir / "db/db0").c_str()));
    // Takes the failure back in case the write above went through without a flush; it would
    // otherwise strike some later test that has nothing to do with it.
    fail_next_file_operations(file_operation::sync, 0);
    clear_error(ctx.t);
    // The failure reported by finish concerns the flush alone. The file written earlier below the
    // tree is still there with its content, and what to do with the tree is left to the caller.
    EXPECT_EQ(file_bytes(dir / "db__su/group/db0"), "segment");
}

TEST(WriteFiles, TheFlushWhileADeferredTreeIsWrittenEndsWithItsScope) {
    core_test_context ctx;
    scratch_directory dir;
    fs::create_directories(dir / "db__su");
    // The flush that runs beside the writing is held in the context's globals, not in the scope
    // object, so the test watches it through this reference while scopes come and go.
    background_flush& flusher = ctx.globals.deferred_syncs.flusher;
    flush_deferred_tree_while_writing(ctx.t);  // no deferred tree: nothing to flush
    EXPECT_FALSE(flusher.running());
    {
        deferred_sync_scope syncs;
        syncs.begin(ctx.t, dir / "db__su");
        flush_deferred_tree_while_writing(ctx.t);
        flush_deferred_tree_while_writing(ctx.t);  // one flush at a time
        // The second request finds a flush already under way and must leave it running. The write
        // that follows goes into the tree meanwhile, so writing and flushing have to get along.
        EXPECT_TRUE(flusher.running());
        ASSERT_TRUE(write_whole_file(ctx.t, sstring("segment"), (dir / "db__su/db0").c_str())) << pending_message(ctx.t);
        EXPECT_TRUE(syncs.finish(ctx.t)) << pending_message(ctx.t);
        // finish may return only after the background flush has ended; otherwise a caller could go
        // on to rename or remove a directory that is still being flushed.
        EXPECT_FALSE(flusher.running());
    }
    {
        deferred_sync_scope given_up;
        given_up.begin(ctx.t, dir / "db__su");
        flush_deferred_tree_while_writing(ctx.t);
        EXPECT_TRUE(flusher.running());
    }
    EXPECT_FALSE(flusher.running()) << "a scope left without finish waits for its flush too";
    background_flush missing;
    // A flush started on a directory that does not exist must come to nothing: running stays
    // false, so there is nothing for a later wait or destructor to hang on.
    missing.start((dir / "not_there").c_str());
    EXPECT_FALSE(missing.running());
}

TEST(WriteFiles, UnderADeferredTreeOnlyNewFilesAreWrittenUnderTheirOwnName) {
    core_test_context ctx;
    scratch_directory dir;
    fs::create_directories(dir / "db");
    fs::create_directories(dir / "db__su");
    put_file(dir / "db/items", "in use");
    // The copy's files are links to the database's: they must be replaced, never written over.
    fs::create_hard_link(dir / "db/items", dir / "db__su/items");
    deferred_sync_scope syncs;
    syncs.begin(ctx.t, dir / "db__su");
    // A pending rename failure shows which writes rename: a new file does not.
    fail_next_file_operations(file_operation::rename, 1, EIO);
    // The armed rename failure is used as a probe. db0 is new and is written straight under its
    // own name, so it passes; items exists and needs the rename, so the next call fails and spends
    // the failure; the same write repeated after that succeeds.
    ASSERT_TRUE(write_whole_file(ctx.t, sstring("segment"), (dir / "db__su/db0").c_str())) << pending_message(ctx.t);
    EXPECT_FALSE(write_whole_file(ctx.t, sstring("changed"), (dir / "db__su/items").c_str()));
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_RENAME_FILE}");
    clear_error(ctx.t);
    ASSERT_TRUE(write_whole_file(ctx.t, sstring("changed"), (dir / "db__su/items").c_str())) << pending_message(ctx.t);
    EXPECT_EQ(file_bytes(dir / "db__su/db0"), "segment");
    EXPECT_EQ(file_bytes(dir / "db__su/items"), "changed");
    // The rename gave the copy an inode of its own, so the database's file still has its old bytes
    // although the copy now says "changed".
    EXPECT_EQ(file_bytes(dir / "db/items"), "in use");
    // A new file given up halfway is not left behind.
    {
        // db1 is new, so its bytes go directly to the final name with no temporary file in
        // between. Leaving the block without commit must then remove db1 itself, or a half-written
        // file would look like a finished one.
        atomic_file_writer writer;
        ASSERT_TRUE(writer.open(ctx.t, (dir / "db__su/db1").c_str()));
        ASSERT_TRUE(writer.write_text(ctx.t, "half"));
    }
    EXPECT_EQ(all_names(dir / "db__su"), (std::vector<std::string>{"db0", "items"}));
    EXPECT_TRUE(syncs.finish(ctx.t));
}

TEST(WriteFiles, FailedWriteKeepsTheOldFile) {
    // The child may write at most 4 KiB per file; its replacement of a file must fail and
    // leave the old content in place.
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "config";
    put_file(path, "the old content\n");
    // The size limit is set in a child because it holds for a whole process and, once its hard
    // value is lowered, an ordinary process cannot raise it again. The rest of the tests keep
    // their own limits.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A write past the limit sends SIGXFSZ, which ends the process by default. With the signal
        // ignored the write returns an error instead, and the code under test gets the chance to
        // report it.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 100000 bytes against a limit of 4096: the kernel may first accept a part of the block
        // and fail only on the rest, so a write that returns less than was asked must not be taken
        // for success.
        std::string big(100000, 'n');
        bool ok = write_whole_file(ctx.t, sstring(big.c_str()), path.c_str());
        bool raised = ctx.t->error_flag && ctx.t->error_stream.str() == "{ERROR_WRITE_SHORT}";
        // _exit leaves without running destructors or exit handlers, which belong to the parent's
        // copies of the context and the directory, and without going on to the remaining tests.
        // The code is 0 only if the write failed and raised the expected token as well.
        _exit(!ok && raised ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only for a child that ended by itself, so a child killed by a
    // signal stops the test here and its status is not read as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with ERROR_WRITE_SHORT";
    EXPECT_EQ(file_bytes(path), "the old content\n");
    EXPECT_EQ(all_names(dir.path), std::vector<std::string>{"config"});
}

TEST(WriteFiles, UncommittedWriterLeavesTheOldFile) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "data";
    put_file(path, "old");
    {
        // The inner block ends the writer's life without a commit, as happens when a caller
        // returns early on an error. Its destructor has to drop the temporary file, which the
        // listing after the block checks.
        atomic_file_writer writer;
        ASSERT_TRUE(writer.open(ctx.t, path.c_str()));
        ASSERT_TRUE(writer.write_text(ctx.t, "half of the new"));
        EXPECT_EQ(file_bytes(path), "old");  // readers see the old file meanwhile
    }
    EXPECT_EQ(file_bytes(path), "old");
    EXPECT_EQ(all_names(dir.path), std::vector<std::string>{"data"});

    atomic_file_writer writer;
    ASSERT_TRUE(writer.open(ctx.t, path.c_str()));
    ASSERT_TRUE(writer.write_text(ctx.t, "new"));
    // commit is the step that puts the new content at the path. Closing or destroying the writer
    // is no substitute for it, as the first half of the test shows.
    ASSERT_TRUE(writer.commit(ctx.t));
    EXPECT_EQ(file_bytes(path), "new");
}

TEST(WriteFiles, Errors) {
    core_test_context ctx;
    scratch_directory dir;
    // The same missing directory appears twice because the two ways of writing raise different
    // tokens for it: write_whole_file gives ERROR_WRITE_FILE, write_text_file gives
    // ERROR_CREATE_FILE_REASON. Message texts that build on these tokens rely on the difference.
    struct Case { std::string path; const char* token; bool text_pieces; };
    const Case cases[] = {
        {dir.path, "{ERROR_FILE_IS_DIRECTORY}", false},
        {dir / "missing/out", "{ERROR_WRITE_FILE}", false},
        {dir / "missing/out", "{ERROR_CREATE_FILE_REASON}", true},
    };
    for (const Case& c : cases) {
        bool ok = c.text_pieces ? write_text_file(ctx.t, c.path.c_str(), "x")
                                : write_whole_file(ctx.t, sstring("x"), c.path.c_str());
        EXPECT_FALSE(ok) << c.path;
        EXPECT_EQ(pending_message(ctx.t), c.token) << c.path;
        clear_error(ctx.t);
    }
}

TEST(WriteFiles, AppendCreatesAndExtends) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "log";
    // The length counts the bytes to append, here three letters and the line feed, without the
    // literal's closing NUL. The first call makes the file and the second must add at its end, so
    // the result is 8 bytes.
    ASSERT_TRUE(append_to_file(ctx.t, path.c_str(), "one\n", 4));
    ASSERT_TRUE(append_to_file(ctx.t, path.c_str(), "two\n", 4));
    EXPECT_EQ(file_bytes(path), "one\ntwo\n");
    // Append makes a missing file but not a missing directory above it; the caller has to create
    // the directory first.
    EXPECT_FALSE(append_to_file(ctx.t, (dir / "missing/log").c_str(), "x", 1));
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_WRITE_FILE}");
}

// An append opens a file that is there as it is and makes one that is not; a link to nowhere at
// the name is neither followed nor replaced.
TEST(WriteFiles, AppendKeepsAnExistingFileAndRefusesALinkToNowhere) {
    core_test_context ctx;
    scratch_directory dir;
    const std::string kept = dir / "kept", dangling = dir / "dangling", target = dir / "nowhere";
    put_file(kept, "old\n");
    // The mode 0604 is chosen to differ from the 0600 passed to the append, so that applying the
    // option to an existing file would show. It is set with chmod, which the umask does not cut.
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    ASSERT_TRUE(append_to_file(ctx.t, kept.c_str(), "new\n", 4, 0600));
    EXPECT_EQ(file_bytes(kept), "old\nnew\n");
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission bits together with
    // setuid, setgid and sticky, so the comparison covers those three as well.
    EXPECT_EQ(info.st_mode & 07777, 0604u) << "an existing file keeps its own mode";

    fs::create_symlink(target, dangling);
    EXPECT_FALSE(append_to_file(ctx.t, dangling.c_str(), "x", 1, 0600));
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_WRITE_FILE}");
    clear_error(ctx.t);
    // A plain open that may create files follows such a link and makes the file it points to.
    // Checking the target as well as the link shows that neither of the two was touched.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link's target is not made";
    EXPECT_EQ(fs::symlink_status(dangling).type(), fs::file_type::symlink);
}

// Whatever the umask of the process (000 would give every bit asked for, 077 would take the
// group's and others' away), each new file or directory gets exactly the mode of its option;
// the write bit for others never, whatever the option says.
TEST(WriteFiles, EachNewFileAndDirectoryGetsItsOptionsModeWhateverTheUmask) {
    // Each case makes one new entry at the given path by its own route, and want is the exact mode
    // expected afterwards. The path does not exist when make is called, so the rules for new
    // entries apply and not those that keep the mode of an old file.
    struct Case {
        const char* name;
        std::function<bool(thread_struct*, const std::string&)> make;
        uint32_t want;
    };
    const Case cases[] = {
        {"a replaced file without an option: default_permissions",
         [](thread_struct* t, const std::string& path) { return write_whole_file(t, sstring("x"), path.c_str()); },
         0640},
        {"a replaced file with its option",
         [](thread_struct* t, const std::string& path) {
             return replace_file_atomically(t, path.c_str(), "x", 1, false, 0604);
         },
         0604},
        {"an option writable by everyone loses that bit",
         [](thread_struct* t, const std::string& path) {
             // The option asks for 0666 and the file gets 0664: the write bit for others is taken
             // out, the group's stays. The directory case below loses the same bit, from 0777 to
             // 0775.
             return replace_file_atomically(t, path.c_str(), "x", 1, false, 0666);
         },
         0664},
        {"an appended file", [](thread_struct* t, const std::string& path) { return append_to_file(t, path.c_str(), "x", 1, 0600); },
         0600},
        {"a copy",
         [](thread_struct* t, const std::string& path) {
             put_file(path + ".source", "x");
             return copy_file(t, (path + ".source").c_str(), path.c_str(), true, 0604);
         },
         0604},
        {"a directory",
         [](thread_struct* t, const std::string& path) { return make_directory_path(t, path.c_str(), true, 01755); },
         01755},
        {"a directory asked writable by everyone",
         [](thread_struct* t, const std::string& path) { return make_directory_path(t, path.c_str(), true, 0777); },
         0775},
        {"a lock file is its owner's alone",
         [](thread_struct* t, const std::string& path) {
             // The lock object is destroyed when the lambda returns, while the mode is read after
             // that, so the case also relies on the lock file staying in place once the lock is
             // let go.
             pi_lock_file lock{sstring(path.c_str())};
             return lock.lock(t);
         },
         0600},
    };
    // umask has no call that merely reads it: each call sets a new value and returns the one
    // before. The 0 here serves to learn the value that is put back at the end.
    const mode_t saved = ::umask(0);
    for (const mode_t umask : {mode_t{0}, mode_t{077}}) {
        ::umask(umask);
        // The two umasks catch opposite mistakes. With 077 a file simply created with 0640 would
        // end as 0600, so the mode must be set explicitly; with 0 nothing is cut, so a file asked
        // for with 0666 would keep the write bit for others unless the code removes it.
        for (const Case& c : cases) {
            core_test_context ctx;
            // The first case passes no mode and must fall back on this value. 0640 differs from
            // the 0600 of a temporary file, so a replacement that forgets to apply the setting is
            // noticed.
            ctx.config.default_permissions = 0640;
            scratch_directory dir;
            const std::string path = dir / "made";
            EXPECT_TRUE(c.make(ctx.t, path)) << c.name << ": " << pending_message(ctx.t);
            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0) << c.name;
            EXPECT_EQ(info.st_mode & 07777, c.want) << c.name << " under umask " << std::oct << umask;
        }
    }
    ::umask(saved);
}

namespace {

// Gives the directory a default ACL that leaves others nothing (what a new entry may get there is
// then the ACL's, not the umask's); false where the file system has no ACLs.
bool give_default_acl(const std::string& directory) {
    struct entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    // The struct is handed to the kernel as raw bytes, so its layout has to match the attribute's
    // format without gaps: 4 bytes of version and three entries of 2 + 2 + 4 bytes, 28 in all.
    // Adding or reordering members would make the call fail or set other rights.
    struct {
        uint32_t version = 2;
        entry entries[3] = {{0x01, 7, ~0u}, {0x04, 5, ~0u}, {0x20, 0, ~0u}};  // owner, group, others
    } acl;
    return ::setxattr(directory.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0;
}

// Looks at the entry itself, not at what a link leads to. A path that cannot be read gives 0, a
// mode none of the callers expects, so a missing entry shows as a failed comparison.
uint32_t mode_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

// A directory made here is remembered as one whose entries get their mode less the umask (so no
// second call sets it), but never one that gives its entries a mode of its own (a default ACL),
// nor a name whose directory was renamed away.
TEST(WriteFiles, NewEntriesGetTheirModeWhereADirectoryWouldChangeIt) {
    // With 022 the modes used below pass through unchanged: 0755, 01755 and 0644 have no write bit
    // for group or others to lose. A plain creation is therefore right in an ordinary directory,
    // and a wrong result can only come from something other than the umask.
    const mode_t saved = ::umask(022);
    scratch_directory dir;
    core_test_context ctx;
    const auto make = [&](const std::string& path, uint32_t mode) {
        return make_directory_path(ctx.t, path.c_str(), true, mode);
    };
    const std::string plain = dir / "plain";
    ASSERT_TRUE(make(plain, 0755));
    ASSERT_TRUE(make(plain + "/sub", 01755));
    ASSERT_TRUE(append_to_file(ctx.t, (plain + "/sub/file").c_str(), "x", 1, 0644));
    EXPECT_EQ(mode_of(plain + "/sub"), 01755u);
    EXPECT_EQ(mode_of(plain + "/sub/file"), 0644u);
    const std::string shared = dir / "shared";
    // Made with the system call, not through make_directory_path, so the code under test has no
    // record of this directory; the ACL is then put on it before anything is created inside.
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    if (!give_default_acl(shared)) {
        ::umask(saved);
        GTEST_SKIP() << "no ACLs on this file system";
    }
    // Made under a directory with a default ACL, it has that ACL too, and so has what it holds.
    ASSERT_TRUE(make(shared + "/made", 0755));
    ASSERT_TRUE(make(shared + "/made/deeper", 0755));
    ASSERT_TRUE(append_to_file(ctx.t, (shared + "/made/deeper/file").c_str(), "x", 1, 0644));
    EXPECT_EQ(mode_of(shared + "/made/deeper"), 0755u);
    // A default ACL takes the place of the umask, and this one gives others nothing. A file asked
    // for with 0644 would come out as 0640 and a directory with 0755 as 0750, so the exact modes
    // here need a further call that sets them after creation.
    EXPECT_EQ(mode_of(shared + "/made/deeper/file"), 0644u);
    // A directory made here renamed away, and one with an ACL put at its name by someone else.
    ASSERT_EQ(rename_path(plain.c_str(), (dir / "moved").c_str()), 0);
    // The name plain now leads to a different directory than the one made earlier, and its sub
    // inherits the ACL. If the old record of plain/sub still counted after rename_path, the append
    // would trust creation alone and the file would end as 0640.
    ASSERT_EQ(::mkdir(plain.c_str(), 0755), 0);
    ASSERT_TRUE(give_default_acl(plain));
    ASSERT_EQ(::mkdir((plain + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(append_to_file(ctx.t, (plain + "/sub/file").c_str(), "x", 1, 0644));
    EXPECT_EQ(mode_of(plain + "/sub/file"), 0644u);
    ::umask(saved);
}

TEST(DebugLog, AppendsAndStartsAgainAtItsSizeCap) {
    scratch_directory dir;
    const std::string path = dir / "VantrelDebug.txt";
    put_file(path, "earlier\n");
    const fs::perms before = fs::status(path).permissions();
    {
        debug_log_file log(64);
        ASSERT_EQ(log.open(path.c_str()), 0);
        log.write_line("one");
        // Read while the log is still open, so the line must have reached the file by the time
        // write_line returns. The old content, the heading and "one" make 8 + 26 + 4 = 38 bytes,
        // still below the cap of 64.
        EXPECT_EQ(file_bytes(path), "earlier\nVantrel debugging output:\none\n");
        // This line adds 31 bytes with its line end, which takes the 38 bytes already there past
        // 64. The file then starts anew with the heading, and the line that crossed the cap is
        // kept: 26 + 31 = 57 bytes.
        log.write_line(std::string(30, 'x'));  // 70 bytes in all: past the cap
        EXPECT_EQ(file_bytes(path), "Vantrel debugging output:\n" + std::string(30, 'x') + "\n");
    }
    EXPECT_EQ(fs::status(path).permissions(), before) << "an existing log keeps its mode";
}

TEST(DebugLog, RefusesLinksAndWhatIsNotARegularFile) {
    scratch_directory dir;
    const std::string target = dir / "target", link = dir / "link", fifo = dir / "fifo";
    put_file(target, "kept\n");
    fs::create_symlink(target, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {link, fifo, std::string("/dev/null")}) {
        debug_log_file log;
        // open returns 0 for success and an error code otherwise, and is_open must agree with it.
        // A log opened through a link would write into the file behind it, which the check of the
        // target after the loop rules out.
        EXPECT_NE(log.open(path.c_str()), 0) << path;  // a FIFO without a reader must not block
        EXPECT_FALSE(log.is_open()) << path;
    }
    EXPECT_EQ(file_bytes(target), "kept\n");

    debug_log_file fresh;
    ASSERT_EQ(fresh.open((dir / "new").c_str()), 0);
    // A log that did not exist is made with mode 0600, for its owner alone, whereas an existing
    // one keeps the mode it has.
    EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// ---- Copies ----

TEST(CopyFile, BothFormsCopyBytesAndReportMissingSourcesOnlyWhenForced) {
    using copy_function = bool (*)(thread_struct*, const char*, const char*, bool, int32_t);
    // The two functions share one signature and must behave alike for the caller, so the same
    // steps run through a function pointer. A change to one of them that alters a result or a
    // token has to be made in the other as well.
    const copy_function forms[] = {copy_file, copy_file_stream};
    for (copy_function copy : forms) {
        core_test_context ctx;
        scratch_directory dir;
        std::string bytes("x\0y", 3);
        put_file(dir / "source", bytes);
        put_file(dir / "target", "old target");
        // The existing target is replaced even though the fourth argument is false: that flag
        // decides how a missing source is treated, not whether a target may be overwritten.
        EXPECT_TRUE(copy(ctx.t, (dir / "source").c_str(), (dir / "target").c_str(), false, 0));
        EXPECT_EQ(file_bytes(dir / "target"), bytes);

        // Unforced, a missing source counts as success with nothing raised, so a caller that needs
        // the copy must pass true or check the target itself. No empty target may be left behind
        // in that case.
        EXPECT_TRUE(copy(ctx.t, (dir / "missing").c_str(), (dir / "other").c_str(), false, 0));
        EXPECT_FALSE(ctx.t->error_flag);
        EXPECT_FALSE(fs::exists(dir / "other"));

        EXPECT_FALSE(copy(ctx.t, (dir / "missing").c_str(), (dir / "other").c_str(), true, 0));
        EXPECT_EQ(pending_message(ctx.t), "{ERROR_READ_FILE}");
        clear_error(ctx.t);

        // Here the source is fine and the directory of the target is missing, so the error must
        // speak of writing; the token tells the user which of the two paths to look at.
        EXPECT_FALSE(copy(ctx.t, (dir / "source").c_str(), (dir / "no/target").c_str(), true, 0));
        EXPECT_EQ(pending_message(ctx.t), "{ERROR_WRITE_FILE}");
    }
}

TEST(LinkDirectory, LinksTheTreeWithoutFollowingLinksAndCopiesThePickedFiles) {
    core_test_context ctx;
    scratch_directory dir;
    scratch_directory outside;
    put_file(outside / "secret", "outside");
    fs::create_directories(dir / "src/sub/deeper");
    put_file(dir / "src/a", "A");
    put_file(dir / "src/sub/b", "B");
    put_file(dir / "src/sub/deeper/c", "C");
    put_file(dir / "src/.hidden", "H");
    fs::create_directory_symlink(outside.path, dir / "src/sub/link_to_dir");
    fs::create_symlink(outside / "secret", dir / "src/link_to_file");

    // The predicate is asked with the bare name, not the path, so "b" is picked wherever in the
    // tree it lies. A file it picks becomes a copy of its own, and the others become hard links.
    const auto copy_b = [](std::string_view name) { return name == "b"; };
    ASSERT_TRUE(link_directory(ctx.t, (dir / "src/").c_str(), (dir / "dst").c_str(), 0750, copy_b));
    // equivalent is true when both paths lead to the same inode, which is how a hard link is told
    // from a copy with equal bytes. For sub/b it must be false, so that a later change to the copy
    // leaves the source alone.
    EXPECT_TRUE(fs::equivalent(dir / "src/a", dir / "dst/a"));
    EXPECT_TRUE(fs::equivalent(dir / "src/sub/deeper/c", dir / "dst/sub/deeper/c"));
    EXPECT_FALSE(fs::equivalent(dir / "src/sub/b", dir / "dst/sub/b"));
    EXPECT_EQ(file_bytes(dir / "dst/a"), "A");
    EXPECT_EQ(file_bytes(dir / "dst/sub/b"), "B");
    EXPECT_EQ(file_bytes(dir / "dst/sub/deeper/c"), "C");
    // The listing has neither ".hidden" nor "link_to_file": dot names and symbolic links are left
    // out of the new tree, not linked or copied. sub below lacks its link to the outside directory
    // in the same way.
    EXPECT_EQ(all_names(dir / "dst"), (std::vector<std::string>{"a", "sub"}));
    EXPECT_EQ(all_names(dir / "dst/sub"), (std::vector<std::string>{"b", "deeper"}));
    // The mode 0750 passed for the tree reaches the subdirectories too, not just the top one.
    EXPECT_EQ(fs::status(dir / "dst/sub").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// ---- Directories ----

TEST(Directories, MakeDirectoryPath) {
    core_test_context ctx;
    scratch_directory dir;
    put_file(dir / "file", "");
    struct Case { std::string path; bool want; const char* token; };
    // The order of the rows matters: the first makes "new" and the next two find it there. Success
    // means that the name exists, not that it is a directory, as the row with a plain file shows.
    // One level at a time is made, so "a/b" fails while "a" is missing.
    const Case cases[] = {
        {dir / "new", true, nullptr},
        {dir / "new", true, nullptr},          // exists already
        {dir / "new/", true, nullptr},         // trailing '/'
        {dir / "file", true, nullptr},         // exists as a file
        {dir / "a/b", false, "{ERROR_CREATE_DIRECTORY_REASON}"},  // one level only
        {"", false, "{ERROR_CREATE_DIRECTORY}"},
        {"/" + std::string(5000, 'p'), false, "{ERROR_PATH_TOO_LONG}"},
    };
    for (const Case& c : cases) {
        // Failure messages show at most 80 characters of the path, as one case is over 5000 long.
        EXPECT_EQ(make_directory_path(ctx.t, c.path.c_str(), true, 0), c.want) << c.path.substr(0, 80);
        EXPECT_EQ(pending_message(ctx.t), c.token ? c.token : "") << c.path.substr(0, 80);
        clear_error(ctx.t);
    }
    EXPECT_FALSE(make_directory_path(ctx.t, (dir / "x/y").c_str(), false, 0));
    EXPECT_FALSE(ctx.t->error_flag);  // without report: only the result
    // 0705 gives others rights that the group lacks. Cutting bits with a usual umask does not
    // produce that pattern by chance, so the check shows that the requested mode was really set.
    ASSERT_TRUE(make_directory_path(ctx.t, (dir / "perm").c_str(), true, 0705));
    EXPECT_EQ(fs::status(dir / "perm").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
}

TEST(Directories, ListingIsSortedByteWiseAndHidesDotNames) {
    core_test_context ctx;
    scratch_directory dir;
    // The names are created out of order, and the set is picked to show plain byte order: 'B'
    // (0x42) comes before '_' (0x5f), which comes before 'a' (0x61), and "a" before the longer
    // "a0". A sort by the rules of a language would place "B" next to "b".
    for (const char* name : {"b", "a", "B", ".hidden", "caf\xc3\xa9", "a0", "_x"}) put_file(dir / name, "");
    fs::create_directory(dir / "sub");
    auto listing = open_directory_listing(dir.path.c_str());
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    while (const char* name = next_directory_entry(ctx.t, listing.get(), dir.path.c_str(), false)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_x", "a", "a0", "b", "caf\xc3\xa9", "sub"}));
    // Closing also resets the caller's pointer to null, so a listing that has been closed cannot
    // be read further by mistake.
    close_directory_listing(listing);
    EXPECT_EQ(listing, nullptr);

    // The last argument asks for the entry with its directory in front. The base may end in '/' or
    // not, and both forms must give the same path with a single '/' before "B".
    for (const std::string& base : {dir.path, dir.path + "/"}) {
        auto with_path = open_directory_listing(base.c_str());
        ASSERT_NE(with_path, nullptr);
        EXPECT_STREQ(next_directory_entry(ctx.t, with_path.get(), base.c_str(), true), (dir / "B").c_str());
    }
    // An empty path, a missing one and a plain file each give null and not an empty listing, so
    // callers have to test the pointer before they ask for the first entry.
    EXPECT_EQ(open_directory_listing(""), nullptr);
    EXPECT_EQ(open_directory_listing((dir / "missing").c_str()), nullptr);
    EXPECT_EQ(open_directory_listing((dir / "b").c_str()), nullptr);
}

TEST(Directories, EntriesCarryTheirKindsAndLinksStayLinks) {
    scratch_directory dir;
    put_file(dir / "b", "");
    fs::create_directory(dir / "a");
    fs::create_symlink(dir / "a", dir / "c");
    fs::create_symlink(dir / "missing", dir / "d");
    std::vector<directory_entry> entries;
    // The result is 0 or a system error code, with no thread state involved. "d" is a link to
    // nowhere and must still be listed with its own kind, which shows that kinds are not found by
    // following links.
    ASSERT_EQ(list_directory_entries(dir.path.c_str(), entries), 0);
    std::vector<std::pair<std::string, file_kind>> got;
    for (const directory_entry& entry : entries) got.emplace_back(entry.name, entry.kind);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, file_kind>>{{"a", file_kind::directory},
                                                                   {"b", file_kind::regular},
                                                                   {"c", file_kind::symlink},
                                                                   {"d", file_kind::symlink}}));
    EXPECT_NE(list_directory_entries((dir / "c").c_str(), entries, true), 0);  // a link is not listed
    // entries still held the four names of the first call. A failed call has to empty the list, or
    // a caller that overlooks the result would work on another directory's names.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(list_directory_entries((dir / "gone").c_str(), entries), ENOENT);
}

TEST(Directories, DeleteFileAndDirectory) {
    core_test_context ctx;
    scratch_directory dir;
    put_file(dir / "f", "");
    EXPECT_EQ(delete_file(ctx.t, (dir / "f").c_str(), true), 0);
    // The last argument decides whether a failure is raised. In both cases the result is not 0;
    // with false the thread's error state stays untouched, and with true the token is set.
    EXPECT_NE(delete_file(ctx.t, (dir / "f").c_str(), false), 0);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_NE(delete_file(ctx.t, (dir / "f").c_str(), true), 0);
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_DELETE_FILE}");
    clear_error(ctx.t);
    fs::create_directories(dir / "d/e");
    EXPECT_NE(delete_directory(ctx.t, (dir / "d").c_str(), true), 0);  // not empty
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_DELETE_DIRECTORY}");
    clear_error(ctx.t);
    // The inner directory is empty and goes, trailing '/' and all. The call removes a single
    // directory, so "d" is still there after it; whole trees need delete_directory_tree.
    EXPECT_EQ(delete_directory(ctx.t, (dir / "d/e/").c_str(), true), 0);
}

TEST(Directories, DeleteTree) {
    core_test_context ctx;
    scratch_directory dir;
    // Can be called again on a partly or wholly removed tree: create_directories accepts
    // directories that exist, and the files are simply put back.
    auto make_tree = [&] {
        fs::create_directories(dir / "t/sub/deeper");
        put_file(dir / "t/a", "");
        put_file(dir / "t/.dot", "");
        put_file(dir / "t/sub/deeper/b", "");
    };
    make_tree();
    // Refusing subdirectories deletes nothing at all.
    EXPECT_FALSE(delete_directory_tree(ctx.t, (dir / "t").c_str(), true, true));
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_SUBDIRECTORIES_FOUND}");
    EXPECT_TRUE(fs::exists(dir / "t/a"));
    clear_error(ctx.t);

    // Without delete-itself the directory stays, empty (hidden names go too).
    EXPECT_TRUE(delete_directory_tree(ctx.t, (dir / "t/").c_str(), false, false));
    EXPECT_TRUE(fs::is_directory(dir / "t"));
    EXPECT_TRUE(fs::is_empty(dir / "t"));

    make_tree();
    EXPECT_TRUE(delete_directory_tree(ctx.t, (dir / "t").c_str(), true, false));
    EXPECT_FALSE(fs::exists(dir / "t"));
    EXPECT_FALSE(ctx.t->error_flag);

    // A missing tree gives false without an error raised, so the result alone does not tell a real
    // failure from nothing to do; a caller that cares has to look at error_flag as well.
    EXPECT_FALSE(delete_directory_tree(ctx.t, (dir / "t").c_str(), true, false));  // gone: nothing to do
    EXPECT_FALSE(ctx.t->error_flag);
    put_file(dir / "lone", "");
    EXPECT_TRUE(delete_directory_tree(ctx.t, (dir / "lone").c_str(), true, false));  // a file: deleted
    EXPECT_FALSE(fs::exists(dir / "lone"));
}

TEST(Directories, DeleteTreeNeverFollowsLinks) {
    core_test_context ctx;
    scratch_directory dir;
    scratch_directory outside;
    put_file(outside / "keep", "precious");
    fs::create_directories(outside.path + "/inner");
    put_file(outside / "inner/keep2", "precious");
    fs::create_directories(dir / "t");
    fs::create_directory_symlink(outside.path, dir / "t/link_to_dir");
    fs::create_symlink(outside / "keep", dir / "t/link_to_file");

    // With subdirectories refused, a link to a directory is not a subdirectory.
    EXPECT_TRUE(delete_directory_tree(ctx.t, (dir / "t").c_str(), true, true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "t")));
    EXPECT_EQ(file_bytes(outside / "keep"), "precious");
    EXPECT_EQ(file_bytes(outside / "inner/keep2"), "precious");

    // A top path that is a link to a directory is not emptied through the link.
    fs::create_directory_symlink(outside.path, dir / "top_link");
    // Even a request to empty the top directory and keep it must stop at a link. It fails with the
    // error for reading a directory, so the refusal comes before any entry is removed.
    EXPECT_FALSE(delete_directory_tree(ctx.t, (dir / "top_link").c_str(), false, false));
    EXPECT_EQ(pending_message(ctx.t), "{ERROR_READ_DIR_CONTENTS}");
    EXPECT_EQ(file_bytes(outside / "keep"), "precious");
}

// The removal nobody waits for (the previous database after a swap) takes every entry of a
// wide tree, dot names too, and removes links found anywhere in it without following them.
TEST(Directories, BackgroundDeleteRemovesAWideTreeAndFollowsNoLink) {
    scratch_directory dir;
    scratch_directory outside;
    put_file(outside / "keep", "precious");
    fs::create_directories(outside.path + "/inner");
    put_file(outside / "inner/keep2", "precious");
    const std::string tree = dir / "db__old";
    // Builds 11 subdirectories and 11 plain files side by side, and the lines after the loop add a
    // dot file and a link, so the top level has 24 entries. Each subdirectory holds three files
    // and a further level with a dot name; two of them get a link to the outside as well.
    for (int group = 0; group < 11; ++group) {
        const std::string sub = tree + "/hits_xrefgroup" + std::to_string(group);
        fs::create_directories(sub + "/deeper");
        for (int segment = 0; segment < 3; ++segment) put_file(sub + "/db" + std::to_string(segment), "segment");
        put_file(sub + "/deeper/.dot", "");
        put_file(tree + "/items_dbfield" + std::to_string(group), "items");
    }
    put_file(tree + "/.hidden.tmp", "");
    fs::create_directory_symlink(outside.path, tree + "/link_to_dir");
    fs::create_directory_symlink(outside.path, tree + "/hits_xrefgroup3/link_to_dir");
    fs::create_symlink(outside / "keep", tree + "/hits_xrefgroup7/link_to_file");

    // Returns without waiting for the removal, so nothing about the tree can be checked yet.
    delete_directory_tree_in_background(tree);
    delete_directory_tree_in_background(dir / "never_there");  // nothing to remove, no harm
    // Has to come before the checks, which would otherwise race with the removal. It also keeps
    // the work from running on after the scratch directory has gone out of scope.
    wait_for_background_deletions();
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(file_bytes(outside / "keep"), "precious");
    EXPECT_EQ(file_bytes(outside / "inner/keep2"), "precious");
}

// ---- Process helpers ----

TEST(ProcessHelpers, AProgramStartedByALoweredThreadRunsAtTheLowestPriorities) {
    const int own_priority = getpriority(PRIO_PROCESS, 0), own_policy = sched_getscheduler(0);
    int64_t pid = -1;
    // Scheduling values on Linux belong to a thread, and a new process inherits those of the
    // thread that starts it. The lowering is therefore done in a thread of its own, and join makes
    // sure that pid is written before it is read.
    std::thread([&pid] {
        lower_thread_priority();
        pid = start_detached_program("/bin/sleep", {"sleep", "30"});
    }).join();
    ASSERT_GT(pid, 0);
    // The thread that asked alone is lowered, not the process.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own_priority);
    EXPECT_EQ(sched_getscheduler(0), own_policy);
    // getpriority can return -1 as a proper value, so its result alone does not reveal an error.
    // errno is set to 0 first and looked at afterwards.
    errno = 0;
    const int priority = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    const int policy = sched_getscheduler(static_cast<pid_t>(pid));
    // The three values are read while the program is still asleep; once end_program_copy has run
    // there is no process left to ask. The results are kept in variables so that the program is
    // ended before a comparison is reported.
    const long io_priority = syscall(SYS_ioprio_get, 1, static_cast<pid_t>(pid));  // 1: a process
    int exit_code = 0;
    end_program_copy(pid, 1000, exit_code);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(priority, 19);
    EXPECT_EQ(policy, SCHED_IDLE);
    // The value packs the class above the lowest 13 bits and the level within the class below
    // them, so the shift leaves the class alone.
    EXPECT_EQ(io_priority >> 13, 3) << "the disk's idle class";
}

TEST(ProcessHelpers, ProgramUrlNameIsFixedOnFirstUse) {
    // program_path is shared by the whole process, so it is put back at the end for the tests that
    // follow.
    sstring saved = program_path;
    {
        core_test_context ctx;
        ctx.globals.web_server_mode = true;
        program_path = "/opt/vantrel/vantrel.exe";
        EXPECT_EQ(program_url_name(ctx.t), "vantrel");
        program_path = "other";
        // The name was worked out by the first call and is kept in the context, so a later change
        // of program_path has no effect there. The second block needs a new context to see a new
        // name.
        EXPECT_EQ(program_url_name(ctx.t), "vantrel");
    }
    {
        core_test_context ctx;  // outside the web server ".exe" stays
        program_path = "vantrel.exe";
        EXPECT_EQ(program_url_name(ctx.t), "vantrel.exe");
    }
    program_path = saved;
}

TEST(ProcessHelpers, RunningUserNameAndActivityTime) {
    EXPECT_FALSE(running_username().empty());  // the tests run under an account with a name
    int64_t before = activity_time;
    core_test_context ctx;  // a new task state sets it to now
    // activity_time belongs to the process and is set when a task state is made, so the value read
    // before must not exceed the one after. The second check also rules out a clock that was left
    // at 0 or counts from the start of the program.
    EXPECT_GE(activity_time.load(), before);
    EXPECT_GT(activity_time.load(), 1700000000);
}

// ---- Per-request directories and the program's own URL ----

namespace {

// The data directory of the test's own while it lives.
struct data_directory_override {
    // Member initialisers run before the constructor's body, so this holds the directory in use
    // before the override replaces it, and the destructor puts exactly that back. The constructor
    // adds a '/' to the given path, so callers pass it without one.
    sstring saved = get_vorivirezirevav_dir();
    explicit data_directory_override(const std::string& path) { set_vorivirezirevav_dir(sstring((path + "/").c_str())); }
    ~data_directory_override() { set_vorivirezirevav_dir(saved); }
};

}  // namespace

TEST(TemporaryConfigPath, MadeOnceAsANewBrowsingState) {
    scratch_directory data;
    // Declared after data, the override is destroyed first: the former data directory is back in
    // force before the scratch directory goes away.
    data_directory_override use(data.path);
    core_test_context ctx;
    sstring path = temporary_config_path(ctx.t, "../evil host", "site");
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    const std::string states = data / "TempConfigs/";
    // rfind with position 0 can match at the very start only, which makes it a test for a prefix.
    // The host "../evil host" must not lead out of the states' directory.
    EXPECT_EQ(std::string(path.view()).rfind(states, 0), 0u) << path.text();
    EXPECT_TRUE(path.ends_with("/site")) << path.text();
    EXPECT_TRUE(fs::is_directory(fs::path(std::string(path.view())).parent_path())) << path.text();
    EXPECT_EQ(all_names(states).size(), 1u) << "one directory per state, whatever the host's name";
    // The path is kept in the context after the first call, so neither the other host nor the
    // other suffix counts any more and one request works with one state throughout.
    EXPECT_EQ(temporary_config_path(ctx.t, "10.0.0.2", "other"), path);  // the first result stays

    struct Case { const char* host; const char* suffix; const char* token; };
    const Case refused[] = {
        {"10.0.0.1", "../site", "{ERROR_INVALID_CONFIG_NAME}"},
        {"10.0.0.1", "", "{ERROR_INVALID_CONFIG_NAME}"},
    };
    for (const Case& c : refused) {
        // Each refused name needs a context of its own: ctx already holds a path and would return
        // it without looking at the new arguments.
        core_test_context other;
        EXPECT_EQ(temporary_config_path(other.t, c.host, c.suffix), "") << c.host << " " << c.suffix;
        EXPECT_EQ(other.t->error_stream.str(), c.token);
        // Nothing is kept after a refusal, so a later call in the same context with a valid name
        // is not answered with a failed one.
        EXPECT_EQ(other.globals.temporary_config_path, "");
    }
    EXPECT_EQ(all_names(states).size(), 1u) << "a refused name makes no state";
}

// A page names its state by an id that only the client's own requests turn back into the file.
TEST(BrowsingState, AnIdNamesTheClientsOwnStateAndNoPath) {
    scratch_directory data;
    data_directory_override use(data.path);
    core_test_context ctx;
    const sstring path = new_browsing_state(ctx.t, "10.0.0.1", "my site");
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    // new_browsing_state makes the directory and returns the path for the file; the file itself is
    // written by the caller.
    put_file(std::string(path.view()), "x");
    const sstring id = browsing_state_link(path);
    EXPECT_FALSE(id.contains_char('/')) << id.text();
    EXPECT_FALSE(id.contains(data.path.c_str())) << id.text();
    EXPECT_TRUE(id.ends_with(".my site")) << id.text();
    EXPECT_TRUE(is_browsing_state_id(id.view())) << id.text();
    // The way back needs the same host as the one the state was made for. With another host the
    // same id leads to a different path, so an id copied by someone else does not open the state.
    EXPECT_EQ(browsing_state_path(id, "10.0.0.1"), path);
    const sstring elsewhere = browsing_state_path(id, "10.0.0.2");
    EXPECT_NE(elsewhere, path);
    EXPECT_FALSE(fs::exists(std::string(elsewhere.view()))) << "another client's id names nothing it has";
    EXPECT_EQ(browsing_state_link(sstring("/etc/passwd")), "/etc/passwd") << "a path that is no state stays as it is";
    // A configuration in the ordinary directory is named by its bare file name, so a page shows no
    // directory for it either.
    EXPECT_EQ(browsing_state_link(sstring((data / "Configs/my site").c_str())), "my site");

    // An id is the stamp, a '.' and the file name. Cutting at the first '.' gives a genuine stamp,
    // from which the table builds variants that differ in the name part alone.
    const std::string stamp = std::string(id.view().substr(0, id.view().find('.')));
    struct Case { std::string text; bool id; };
    const Case cases[] = {
        {stamp + ".site", true},
        {stamp + ".interview", true},
        {stamp, false},                              // no file name
        {stamp + ".", false},
        {stamp + "..", false},                       // a name may not start with '.'
        {stamp + "./etc/passwd", false},
        {stamp + ".a/b", false},
        {"1-0123456789abcdef0123456789abcde.site", false},   // 31 digits
        {"1-0123456789ABCDEF0123456789ABCDEF.site", false},  // the server writes lower case
        {"-0123456789abcdef0123456789abcdef.site", false},
        {"x1-0123456789abcdef0123456789abcdef.site", false},
        {"site", false},
        {data.path + "/TempConfigs/1/host/site", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_browsing_state_id(c.text), c.id) << c.text;
        // Both functions have to draw the same line: a text that is no id gives an empty path. A
        // well-formed id gives a path even if no such state exists, so callers still have to check
        // for the file.
        EXPECT_EQ(browsing_state_path(sstring(c.text.c_str()), "10.0.0.1").empty(), !c.id) << c.text;
    }
}

// Each client keeps its newest states, the one just made always among them; any state older
// than a day goes; what is not a state is left to the hourly clean-up.
TEST(BrowsingState, AClientKeepsItsNewestStatesAndNoneLivesADay) {
    scratch_directory data;
    data_directory_override use(data.path);
    core_test_context ctx;
    const std::string states = data / "TempConfigs/";
    const sstring other = new_browsing_state(ctx.t, "10.0.0.2", "site");
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    const std::string other_directory = fs::path(std::string(other.view())).parent_path().filename().string();
    // The directory's name ends in a part that stands for the client, after the last '-'. It is
    // taken from a real state so that the made-up old one below counts as the same client's.
    const std::string client_key = other_directory.substr(other_directory.rfind('-') + 1);
    // Another client's state of two days ago, and entries that are no states.
    const std::string old = std::to_string(std::time(nullptr) - 2 * 24 * 3600) + "-0123456789abcdef0123456789abcdef-" + client_key;
    for (const std::string& name : {old, std::string("123/host"), std::string("notes")}) fs::create_directories(states + name);

    std::vector<sstring> made;
    // Five more than one client may keep, so five have to go. The check inside the loop runs after
    // each call because the newest state must survive its own clean-up, not just the last one of
    // the series.
    for (int n = 0; n < browsing_states_per_client + 5; ++n) {
        made.push_back(new_browsing_state(ctx.t, "10.0.0.1", "site"));
        ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        ASSERT_TRUE(fs::is_directory(fs::path(std::string(made.back().view())).parent_path())) << "the newest stays: " << n;
    }
    int own = 0;
    for (const sstring& path : made) own += fs::exists(fs::path(std::string(path.view())).parent_path());
    // An exact count catches both mistakes: states that pile up beyond the limit, and a clean-up
    // that takes more than it must.
    EXPECT_EQ(own, browsing_states_per_client);
    EXPECT_TRUE(fs::exists(fs::path(std::string(other.view())).parent_path())) << "another client's state stays";
    EXPECT_FALSE(fs::exists(states + old)) << "a state two days old goes";
    EXPECT_TRUE(fs::exists(states + "123/host"));
    EXPECT_TRUE(fs::exists(states + "notes"));
}

// A page's state that its links name again and again stays however many states they make (ten
// tabs opened from one page); everyone's together are capped too, the least recently used going.
TEST(BrowsingState, StatesGoLeastRecentlyUsedFirstPerClientAndInAll) {
    scratch_directory data;
    data_directory_override use(data.path);
    core_test_context ctx;
    const auto directory_of = [](const sstring& path) { return fs::path(std::string(path.view())).parent_path(); };
    const sstring page = new_browsing_state(ctx.t, "10.0.0.1", "site");
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    const sstring id = browsing_state_link(page);
    std::vector<sstring> made;
    for (int n = 0; n < browsing_states_per_client + 5; ++n) {
        // Turning the id into a path also counts as a use of the state. That is what keeps this
        // oldest state alive while newer ones are dropped; without the call it would be the first
        // to go.
        EXPECT_EQ(browsing_state_path(id, "10.0.0.1"), page);
        made.push_back(new_browsing_state(ctx.t, "10.0.0.1", "site"));
        ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    }
    EXPECT_TRUE(fs::exists(directory_of(page))) << "the page's state, named by every request";
    int own = 0;
    for (const sstring& path : made) own += fs::exists(directory_of(path));
    // The page's state takes one of the client's places, so one fewer of the new ones can stay.
    // With the limit plus 5 made in the loop, the oldest 6 of them are removed, made.front()
    // first.
    EXPECT_EQ(own, browsing_states_per_client - 1);
    EXPECT_FALSE(fs::exists(directory_of(made.front())));

    // Everyone's states beyond the cap: other clients', each used a second after the one before.
    const std::string states = data / "TempConfigs/";
    // Two hours back is well within a day, so the rule for old states does not touch these and
    // their removal depends on the order of use alone.
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(2);
    std::vector<std::string> others;
    for (int n = 0; n < browsing_states_overall; ++n) {
        char name[80];
        // Builds names of the same shape as real ones: the time, 32 hexadecimal digits and 16 for
        // the client. The client part is n + 1, different in each, so the limit per client never
        // applies to them and the overall limit is tested by itself.
        std::snprintf(name, sizeof name, "%lld-%032x-%016x", static_cast<long long>(std::time(nullptr)), n, n + 1);
        fs::create_directories(states + name);
        fs::last_write_time(states + name, start + std::chrono::seconds(n));
        others.emplace_back(name);
    }
    // The first one would be next to go by its time. Marked as used now, it must stay, and
    // others[1] becomes the one used longest ago.
    fs::last_write_time(states + others[0], fs::file_time_type::clock::now());  // used just now
    const sstring last = new_browsing_state(ctx.t, "10.0.0.3", "site");
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    // Before the clean-up there are the overall limit, the first client's full share and the state
    // just made. The client's share plus one therefore has to go, taken from the least recently
    // used, while the new state stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(states), fs::directory_iterator()), browsing_states_overall);
    EXPECT_TRUE(fs::exists(directory_of(last)));
    EXPECT_TRUE(fs::exists(states + others[0])) << "used last of the others";
    EXPECT_FALSE(fs::exists(states + others[1]));
    EXPECT_TRUE(fs::exists(states + others.back()));
}

TEST(ServerUrlLink, BuildsAnEscapedLinkToTheProgram) {
    // A value inherited from the environment of the test run would take the place of the
    // configured URL and change the expected links.
    unsetenv("SERVER_NAME");
    unsetenv("SCRIPT_NAME");
    sstring saved_program = program_path;
    program_path = "vantrel";
    // The host comes from running_url and its path is dropped: "/x/" does not appear in the
    // result. As a web server the link carries the port, left out when it is 80; otherwise the
    // port is ignored and the CGI directory stands before the program's name.
    struct Case { bool web_server; int32_t port; const char* running_url; const char* cgi_directory; const char* text;
                  const char* want; };
    const Case cases[] = {
        {true, 8987, "https://stats.example.com/x/", "", "?ho+docs",
         "<a href=\"https://stats.example.com:8987/vantrel?ho+docs\">https://stats.example.com:8987/vantrel?ho+docs</a>"},
        {true, 80, "http://h.example/", "", "", "<a href=\"http://h.example/vantrel\">http://h.example/vantrel</a>"},
        {false, 8987, "http://h.example/", "/cgi-bin/", "?a=\"<b>\"",
         "<a href=\"http://h.example/cgi-bin/vantrel?a=&quot;&lt;b&gt;&quot;\">"
         "http://h.example/cgi-bin/vantrel?a=&quot;&lt;b&gt;&quot;</a>"},
    };
    for (const Case& c : cases) {
        core_test_context ctx;
        ctx.globals.web_server_mode = c.web_server;
        ctx.config.web_server_port = c.port;
        ctx.config.running_statistics_url = c.running_url;
        ctx.config.cgi_directory = c.cgi_directory;
        // The address appears twice, once inside the quoted attribute and once as visible text,
        // and has to be escaped in both. An unescaped quote in the text would end the href early.
        EXPECT_EQ(std::string(server_url_link(ctx.t, c.text).view()), c.want);
        EXPECT_FALSE(ctx.t->error_flag);
    }
    {
        // SERVER_NAME (which a CGI server may take from the request) is used only when it
        // looks like a host.
        core_test_context ctx;
        // With both variables set, the link is built from them and not from the configured URL or
        // program_path; the script's path is taken over whole, its file extension included.
        setenv("SERVER_NAME", "good.example", 1);
        setenv("SCRIPT_NAME", "/cgi-bin/vantrel.cgi", 1);
        EXPECT_EQ(server_url_link(ctx.t, ""),
                  "<a href=\"http://good.example/cgi-bin/vantrel.cgi\">http://good.example/cgi-bin/vantrel.cgi</a>");
        // The value closes the attribute and opens a tag of its own, so it is no host name. The
        // test asks only that the tag does not reach the link and leaves open which host is used
        // in its place.
        setenv("SERVER_NAME", "x\"><script>", 1);
        sstring link = server_url_link(ctx.t, "");
        EXPECT_FALSE(link.contains("<script>"));
        // The environment belongs to the whole process, so both variables are removed again before
        // other tests run.
        unsetenv("SERVER_NAME");
        unsetenv("SCRIPT_NAME");
    }
    program_path = saved_program;
}


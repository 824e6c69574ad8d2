// The FTP and HTTP log sources as far as this build has them: described and made from their
// settings; reading from a server comes with the network clients, until then opening one
// raises "{ERROR_INTERNAL_NOT_BUILT}".
#pragma once
#include "sources/log_source.h"

class remote_log_source : public log_source {
public:
    remote_log_source(thread_struct* t, const char* kind, const sstring& host, const sstring& path, bool update);

    void open() override;
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override;
    void close() override { closed = true; }
    bool list_items() override;
    sstring reading_message() override;
    int64_t rescan() override { return 0; }
    sstring progress_label() override;
    sstring current_item_name() override { return path; }
    double total_bytes() override { return -1; }

    const sstring& host_name() const { return host; }
    const sstring& path_name() const { return path; }

private:
    const char* kind;
    sstring host, path;
};

class ftp_log_source : public remote_log_source {
public:
    ftp_log_source(thread_struct* t, const sstring& host, const sstring& user, const sstring& password,
                   const sstring& directory, const sstring& pattern, bool regexp, bool update)
        : remote_log_source(t, "ftp_log_source", host, directory + "/" + pattern, update),
          user(user), password(password), directory(directory), pattern(pattern), regexp(regexp) {}

    sstring user, password, directory, pattern;
    bool regexp;
};

class http_log_source : public remote_log_source {
public:
    http_log_source(thread_struct* t, const sstring& host, const sstring& path, bool update)
        : remote_log_source(t, "http_log_source", host, path, update) {}
};

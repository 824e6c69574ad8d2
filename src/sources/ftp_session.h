// The FTP client: one logged-in control connection and, for each transfer, a passive-mode data
// connection to the control connection's own peer (only the port is taken from the server's
// PASV reply).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/pisocket.h"
#include "core/sstring.h"

struct thread_struct;
class unix_socket;

class ftp_session {
public:
    // Stores the texts ("host" or "host:port", port 21 without one) and connects and logs in;
    // the caller tests the error flag.
    ftp_session(thread_struct* t, const sstring& host, const sstring& user, const sstring& password,
                int32_t read_wait_ms = socket_read_wait_ms);
    ~ftp_session();
    ftp_session(const ftp_session&) = delete;
    ftp_session& operator=(const ftp_session&) = delete;

    // Opens the control connection, reads the greeting and sends USER, PASS and "TYPE I". A server
    // that closes without a greeting raises "{ERROR_FTP_SERVER_REFUSED_CONNECTION}"; a refused
    // reply "{ERROR_UNEXPECTED_SERVER_RESPONSE}". May be called again to log in anew.
    void connect_and_log_in();
    // PASV and the data connection; a reply without "(h1,h2,h3,h4,p1,p2)" raises
    // "FTP server error; invalid passive mode response: " and the reply.
    void open_passive_connection();
    // "CWD directory", and when that is refused "CWD /directory" (this one raising). Nothing for
    // an empty directory.
    void change_directory(const sstring& directory);
    // PASV and "RETR name"; a reply beginning with "4" or "5" sets transfer_refused (no error).
    // An empty name raises "{ERROR_NO_FTP_FILENAME_SPECIFIED}".
    void retrieve_file(const sstring& name);
    // PASV and NLST: appends the listed names (CRs removed, empty lines skipped); a "550 " reply
    // leaves the list unchanged.
    void list_file_names(std::vector<sstring>& list);
    // Up to size bytes of the current transfer, fewer only at its end (0 once it has ended). A
    // data connection that stays silent for the read wait raises "{ERROR_SERVER_NO_RESPONSE}".
    int64_t read_data(char* buffer, int64_t size);
    // Closes the data connection and reads the completion reply unless it was read already.
    void finish_transfer();
    // QUIT; without raise a bad or missing reply is ignored. The connections are closed, except
    // the control connection after an error with raise.
    void quit(bool raise);

    bool transfer_refused = false;  // the last RETR was answered with "4" or "5"

private:
    void send_and_expect(const sstring& command, const char* prefix1, const char* prefix2 = nullptr,
                         const char* prefix3 = nullptr);
    void read_completion();
    void close_data();

    thread_struct* t;
    std::unique_ptr<unix_socket> control, data;
    bool data_ended = false;
    bool completion_read = false;
    sstring configured_host;  // as configured, with its port
    sstring host;             // without the port, once connected
    sstring user, password;
    int32_t read_wait_ms;
};

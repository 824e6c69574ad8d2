// Counts failed password checks in the data directory's "LoginFailures" (one line per client
// address and one, "*", for all: failures in a row and the time of the last), under a lock file,
// since every request is a process of its own.
#include "webui/login_throttle.h"

#include <cstdlib>
#include <map>
#include <string>

#include "config/language_module.h"
#include "control/server_util.h"
#include "control/services.h"
#include "control/task_log.h"
#include "core/directories.h"
#include "core/process_values.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/lock_file.h"
#include "core/output.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "webui/admin_page_frame.h"
#include "webui/webui_state.h"

namespace {

// A client may miss a few times; everyone together many more before all must wait.
constexpr int64_t client_free_failures = 3, client_wait_limit = 900;
constexpr int64_t all_free_failures = 30, all_wait_limit = 60;
// A count with no failure for this long starts again from nothing.
constexpr int64_t forget_after_seconds = 24 * 3600;
constexpr const char* everyone = "*";

struct failure_count {
    int64_t failures = 0, last = 0;
};
using failure_table = std::map<std::string, failure_count>;

sstring failures_path() { return get_vorivirezirevav_dir() + "LoginFailures"; }

failure_table read_failures(thread_struct* t) {
    failure_table table;
    sstring text;
    if (!file_exists(t, failures_path().text()) || !read_whole_file(t, text, failures_path().text())) {
        clear_error(t);
        return table;
    }
    const int64_t now = current_time_seconds();
    std::string_view rest = text.view();
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t first = line.find(' '), second = line.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        failure_count count{std::strtoll(line.c_str() + first + 1, nullptr, 10),
                            std::strtoll(line.c_str() + second + 1, nullptr, 10)};
        if (count.failures > 0 && now - count.last < forget_after_seconds) table[line.substr(0, first)] = count;
    }
    return table;
}

void write_failures(thread_struct* t, const failure_table& table) {
    std::string text;
    for (const auto& [address, count] : table)
        text += address + " " + std::to_string(count.failures) + " " + std::to_string(count.last) + "\n";
    atomic_file_writer writer;
    if (!writer.open(t, failures_path().text(), false)) return TRACE_ERROR(t);
    writer.set_mode(0600);
    if (!writer.write(t, text.data(), text.size()) || !writer.commit(t)) return TRACE_ERROR(t);
}

int64_t wait_left(const failure_count& count, int64_t free_failures, int64_t limit, int64_t now) {
    const int64_t wait = login_backoff_seconds(count.failures, free_failures, limit);
    return wait > 0 && count.last + wait > now ? count.last + wait - now : 0;
}

int64_t wait_for(const failure_table& table, const std::string& client, int64_t now) {
    int64_t wait = 0;
    if (const auto found = table.find(client); found != table.end())
        wait = wait_left(found->second, client_free_failures, client_wait_limit, now);
    if (const auto found = table.find(everyone); found != table.end())
        wait = std::max(wait, wait_left(found->second, all_free_failures, all_wait_limit, now));
    return wait;
}

void send_wait_page(thread_struct* t, int64_t seconds) {
    // The status goes first among the answer's head lines: an outer web server and the built-in
    // one both take it from there.
    sstring& head = thread_request(t).response_header_lines;
    head = sstring("Status: 429 Too Many Requests\r\nRetry-After: ") + std::to_string(seconds).c_str() + "\r\n" + head;
    set_language_variable(t, "PARAM1", std::to_string(seconds).c_str());
    write_admin_page(t,
                     {.title = "{LOGIN_WAIT_TITLE}",
                      .bar_title = nullptr,
                      .form = false,
                      .end = "</body>\n</html>\n",
                      .status = "429 Too Many Requests"},
                     [&] { output_translated(t, login_wait_body); });
}

}  // namespace

int64_t login_backoff_seconds(int64_t failures, int64_t free_failures, int64_t limit) {
    if (failures < free_failures) return 0;
    const int64_t doublings = failures - free_failures;
    return doublings >= 30 ? limit : std::min<int64_t>(int64_t{1} << doublings, limit);
}

std::string login_client_key(std::string_view address) {
    std::string key(address);
    for (char& c : key)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
    return key.empty() ? std::string("unknown") : key;
}

int64_t login_wait_for_address(thread_struct* t, std::string_view address) {
    return wait_for(read_failures(t), login_client_key(address), current_time_seconds());
}

int64_t login_wait_seconds(thread_struct* t) { return login_wait_for_address(t, task_request(t).client_host.view()); }

bool password_attempt(thread_struct* t, const sstring& user, const std::function<bool()>& matches) {
    const std::string client = login_client_key(task_request(t).client_host.view());
    if (const int64_t wait = wait_for(read_failures(t), client, current_time_seconds()); wait > 0) {
        send_wait_page(t, wait);
        return false;
    }
    // The slow hash runs outside the lock: tries of other clients never queue behind it.
    const bool matched = matches();
    RETURN_IF_ERROR(t, false);
    pi_lock_file lock(failures_path() + ".lock");
    if (!lock.lock(t)) return TRACE_ERROR(t), false;
    failure_table table = read_failures(t);
    const int64_t now = current_time_seconds();
    if (matched) {
        if (table.erase(client) == 0) return true;
    } else {
        for (const std::string& key : {client, std::string(everyone)}) {
            failure_count& count = table[key];
            ++count.failures;
            count.last = now;
        }
        t->webui->failed_login = true;
    }
    write_failures(t, table);
    RETURN_IF_ERROR(t, false);
    lock.unlock(t);
    clear_error(t);
    if (!matched) {
        // The user name is outside text: the log line quotes it; the password never goes there.
        write_task_log(t, "LOGIN_FAILED", client.c_str(), user.text(), "", "", "", "");
    }
    return matched;
}

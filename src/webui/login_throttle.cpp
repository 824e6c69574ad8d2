// Counts failed password checks in the data directory's "LoginFailures" (one line per client
// address and one, "*", for all: failures in a row and the time of the last), under a lock file
// in IPC/, since every request is a process of its own. Checks take turns through a few lock
// files there as well: only this user can open them, so nobody else can hold up a login.
#include "webui/login_throttle.h"

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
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
#include "core/task_files.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "webui/admin_page_frame.h"
#include "webui/login_sessions.h"
#include "webui/password_hash.h"
#include "webui/webui_state.h"

namespace {

// A client may miss a few times before each further try must wait.
constexpr int64_t client_free_failures = 3, client_wait_limit = 900;
// After this many failures from all addresses together, checks take turns.
constexpr int64_t all_free_failures = 30;
// A count with no failure for this long starts again from nothing.
constexpr int64_t forget_after_seconds = 24 * 3600;
constexpr const char* everyone = "*";
// How long a try waits for its turn before it is told to come back, and how soon.
constexpr int64_t turn_wait_limit_ms = 60000, turn_retry_seconds = 5;
constexpr int64_t turn_poll_ms = 20;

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

// A lock file of the throttle: in IPC/, which only this user may enter.
sstring throttle_lock_path(thread_struct* t, const std::string& name) {
    make_directory_path(t, ipc_directory().text(), false, 0700);
    clear_error(t);
    return ipc_file_path(name.c_str());
}

// The failures table under its lock, for one change; the lock is given up with the object.
class locked_failures {
public:
    explicit locked_failures(thread_struct* t) : lock_(throttle_lock_path(t, "LoginFailures.lock")) {
        bool granted = false;
        // Held only while the small file is read and written: a longer wait means something is wrong.
        if (!lock_.lock_within(t, 10, granted)) {
            TRACE_ERROR(t);
        } else if (!granted) {
            RAISE(t, "Can't access lock file {PARAM1}", lock_.path());
        } else {
            table = read_failures(t);
        }
    }
    void save(thread_struct* t) {
        write_failures(t, table);
        RETURN_IF_ERROR(t);
    }
    failure_table table;

private:
    pi_lock_file lock_;
};

int64_t wait_left(const failure_count& count, int64_t now) {
    const int64_t wait = login_backoff_seconds(count.failures, client_free_failures, client_wait_limit);
    return wait > 0 && count.last + wait > now ? count.last + wait - now : 0;
}

const failure_count* count_of(const failure_table& table, const std::string& key) {
    const auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

int64_t wait_for(const failure_table& table, const std::string& client, int64_t now) {
    const failure_count* count = count_of(table, client);
    return count ? wait_left(*count, now) : 0;
}

bool checks_take_turns(const failure_table& table) {
    const failure_count* all = count_of(table, everyone);
    return all && all->failures >= all_free_failures;
}

// One of the few turns at a password check, held until the object goes. The tries that wait
// look again every few milliseconds: a turn is never held for longer than one check.
class check_turn {
public:
    // False when no turn came within the limit.
    bool take(thread_struct* t) {
        for (int i = 0; i < login_check_turns; ++i)
            turns_[i] = std::make_unique<pi_lock_file>(throttle_lock_path(t, "LoginCheck." + std::to_string(i)));
        const int64_t deadline = monotonic_milliseconds() + turn_wait_limit_ms;
        for (;;) {
            for (auto& turn : turns_) {
                bool granted = false;
                if (!turn->try_lock(t, granted)) return TRACE_ERROR(t), false;
                if (granted) return true;
            }
            if (monotonic_milliseconds() >= deadline) return false;
            sleep_milliseconds(turn_poll_ms);
        }
    }

private:
    std::array<std::unique_ptr<pi_lock_file>, login_check_turns> turns_;
};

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

// ---- the cookie of a recent login ----

std::string signed_text(int64_t expires) { return "known browser until " + std::to_string(expires); }

// A cookie's value in the text of a Cookie head line ("a=1; b=2"); empty when it is not there.
std::string_view cookie_in(std::string_view cookies, std::string_view name) {
    while (!cookies.empty()) {
        const size_t end = cookies.find(';');
        std::string_view piece = cookies.substr(0, end);
        cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
        while (piece.starts_with(' ')) piece.remove_prefix(1);
        if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=')
            return piece.substr(name.size() + 1);
    }
    return {};
}

bool request_from_known_browser(thread_struct* t) {
    const auto& cookies = thread_request(t).request_cookies;
    const auto found = cookies.find(sstring(known_browser_cookie));
    return found != cookies.end() && known_browser(t, found->second.view());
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

std::string known_browser_value(thread_struct* t, int64_t expires) {
    const std::string signature = data_directory_signature(t, signed_text(expires), true);
    return signature.empty() ? std::string() : std::to_string(expires) + "." + signature;
}

bool known_browser(thread_struct* t, std::string_view cookie_value) {
    const size_t dot = cookie_value.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 18) return false;
    const std::string number(cookie_value.substr(0, dot));
    char* end = nullptr;
    const int64_t expires = std::strtoll(number.c_str(), &end, 10);
    if (*end || expires <= current_time_seconds()) return false;
    const std::string signature = data_directory_signature(t, signed_text(expires), false);
    return !signature.empty() && equal_in_constant_time(cookie_value.substr(dot + 1), signature);
}

int64_t login_wait_for_address(thread_struct* t, std::string_view address) {
    return wait_for(read_failures(t), login_client_key(address), current_time_seconds());
}

login_try_standing login_standing(thread_struct* t, std::string_view address, std::string_view cookies) {
    const failure_table table = read_failures(t);
    const std::string client = login_client_key(address);
    login_try_standing standing{.login_try = true, .wait = wait_for(table, client, current_time_seconds())};
    if (const failure_count* count = count_of(table, client)) standing.failures = count->failures;
    standing.takes_turns = checks_take_turns(table) && !known_browser(t, cookie_in(cookies, known_browser_cookie));
    return standing;
}

int64_t login_wait_seconds(thread_struct* t) { return login_wait_for_address(t, task_request(t).client_host.view()); }

bool password_attempt(thread_struct* t, const sstring& user, const std::function<bool()>& matches) {
    const std::string client = login_client_key(task_request(t).client_host.view());
    bool take_turns = false;
    {
        locked_failures counts(t);
        RETURN_IF_ERROR(t, false);
        const int64_t now = current_time_seconds();
        if (const int64_t wait = wait_for(counts.table, client, now); wait > 0) {
            send_wait_page(t, wait);
            return false;
        }
        // Counted before the check: a try that arrives meanwhile from the same client finds it.
        failure_count& count = counts.table[client];
        ++count.failures;
        count.last = now;
        take_turns = checks_take_turns(counts.table);
        counts.save(t);
        RETURN_IF_ERROR(t, false);
    }
    // The slow hash runs outside the failures' lock; while checks take turns, a few at a time.
    check_turn turn;
    if (take_turns && !request_from_known_browser(t) && !turn.take(t)) {
        RETURN_IF_ERROR(t, false);
        send_wait_page(t, turn_retry_seconds);
        return false;
    }
    const bool matched = matches();
    RETURN_IF_ERROR(t, false);
    {
        locked_failures counts(t);
        RETURN_IF_ERROR(t, false);
        const int64_t now = current_time_seconds();
        if (matched) {
            counts.table.erase(client);
        } else {
            // The wait runs from the end of the check.
            failure_count& count = counts.table[client];
            count.failures = std::max<int64_t>(count.failures, 1);
            count.last = now;
            failure_count& all = counts.table[everyone];
            ++all.failures;
            all.last = now;
            t->webui->failed_login = true;
        }
        counts.save(t);
        RETURN_IF_ERROR(t, false);
    }
    if (matched) {
        const int64_t expires = current_time_seconds() + known_browser_seconds;
        if (const std::string value = known_browser_value(t, expires); !value.empty())
            thread_request(t).response_header_lines += sstring("Set-Cookie: ") + known_browser_cookie + "=" +
                                                       value.c_str() + "; Max-Age=" +
                                                       std::to_string(known_browser_seconds).c_str() +
                                                       cookie_attributes(t) + "\r\n";
    } else {
        // The user name is outside text: the log line quotes it; the password never goes there.
        write_task_log(t, "LOGIN_FAILED", client.c_str(), user.text(), "", "", "", "");
    }
    return matched;
}

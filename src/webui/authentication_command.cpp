// The administrator's authentication command: run from its own words, never through a shell,
// with the user's credentials on its standard input and a limit on how long it may take.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "webui/access.h"

int32_t authentication_command_limit_ms = 10000;

namespace {

constexpr size_t answer_line_limit = 9999;

// The command line's words: blanks separate them, double quotes group them.
std::vector<std::string> authentication_command_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, started = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started) words.push_back(word);
            word.clear();
            started = false;
        } else {
            word.push_back(c);
            started = true;
        }
    }
    if (started) words.push_back(word);
    return words;
}

}  // namespace

command_verdict run_authentication_command(thread_struct* t, const sstring& command_line, const sstring& user,
                                           const sstring& password, sstring& configuration) {
    configuration = sstring();
    // A line end inside a credential would let the user write the second line himself.
    if (user.contains_char('\n') || user.contains_char('\r') || password.contains_char('\n') ||
        password.contains_char('\r'))
        return command_verdict::failed;
    command_pipe pipe;
    const std::string input = std::string(user.view()) + "\n" + std::string(password.view()) + "\n";
    const int started = pipe.open_words_with_input(authentication_command_words(command_line.view()), input);
    if (started != 0) {
        RAISE(t, "{ERROR_EXECUTE_COMMAND}", command_line, sstring(std::strerror(started)));
        return command_verdict::failed;
    }
    std::string answer;
    const int64_t deadline = monotonic_milliseconds() + authentication_command_limit_ms;
    bool complete = false;
    char buffer[1024];
    while (answer.size() <= answer_line_limit && answer.find('\n') == std::string::npos) {
        const int64_t left = deadline - monotonic_milliseconds();
        if (left <= 0) break;
        int error = 0;
        const int64_t got = pipe.read_some_within(buffer, sizeof buffer, error, static_cast<int>(left));
        if (got < 0) break;
        if (got == 0) {
            complete = true;
            break;
        }
        answer.append(buffer, static_cast<size_t>(got));
    }
    const bool line_read = answer.find('\n') != std::string::npos;
    int exit_status = -1;
    // A command that answered may still be finishing; one that overran is ended.
    const bool ended = pipe.finish(exit_status, line_read || complete ? 2 : 0);
    if (!(line_read || complete) || (complete && (!ended || exit_status != 0))) return command_verdict::failed;
    answer = answer.substr(0, answer.find('\n'));
    if (answer.size() > answer_line_limit) return command_verdict::failed;
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    if (answer == "*ADMIN*") return command_verdict::administrator;
    if (answer.empty() || answer == "*FAILED*") return command_verdict::failed;
    configuration = sstring(std::string_view(answer));
    return command_verdict::configuration;
}

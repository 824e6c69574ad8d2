// The process entry: prepares the process-wide state, initialises the task, chooses the mode of
// the process, reports a pending error and cleans up.
#include "control/process_entry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "control/cgi_input.h"
#include "control/control_state.h"
#include "control/help_pages.h"
#include "control/http_request.h"
#include "control/init_program.h"
#include "control/progress_bar.h"
#include "control/modes.h"
#include "control/name_tables.h"
#include "control/run.h"
#include "control/run_output.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/task_files.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "webui/services.h"

namespace {

bool is_request_child(const std::vector<sstring>& arguments) {
    return arguments.size() == 3 && arguments[1] == "-handleHTTPRequest";
}

// The program's file name; the directory of its real file (links resolved, however it was
// started) becomes the working directory, so that the data directory and its location file are
// found beside the program itself and not beside a link to it.
void settle_program_path(const char* first_argument) {
    std::string path = first_argument && *first_argument ? first_argument : "vantrel";
    const size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string real = program_file_path();
    if (!real.empty()) directory = real.substr(0, real.rfind('/'));
    if ((slash != std::string::npos || !real.empty()) && directory.find("Purify") == std::string::npos &&
        directory.find("Quantify") == std::string::npos)
        change_directory(directory.empty() ? "/" : directory);
    if (slash != std::string::npos) path = path.substr(slash + 1);
    program_path = sstring(std::string_view(path));
    language_trace_switch = path.find("lmd") != std::string::npos;
}

// The text made absolute from the directory; an absolute or empty one stays.
std::string from_directory(std::string_view path, const std::string& directory) {
    if (path.empty() || path.front() == '/') return std::string(path);
    return (std::filesystem::path(directory) / std::string(path)).lexically_normal().string();
}

// A log source's text, line by line: only the lines that are files or patterns.
std::string log_source_from_directory(std::string_view text, const std::string& directory) {
    std::string result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const bool not_a_file = line.empty() || line.front() == '`' || line == "stdin" || line.starts_with("ftp://") ||
                                line.starts_with("http://") || line.starts_with("FTP://") || line.starts_with("HTTP://");
        result += not_a_file ? std::string(line) : from_directory(line, directory);
        if (end < text.size()) result += '\n';
        start = end + 1;
    }
    return result;
}

void read_cgi_environment(thread_struct* t) {
    globals_struct* g = t->globals;
    auto value = [](const char* name) { return environment_value(name); };
    g->control->request.user_agent = sstring(std::string_view(value("HTTP_USER_AGENT").value_or("unknown")));
    g->control->request.referrer = sstring(std::string_view(value("HTTP_REFERER").value_or("unknown")));
    if (auto host = value("HTTP_HOST")) g->control->request.host = sstring(std::string_view(*host));
    // The peer's address first: a host name comes from the client's own DNS, and trust and the
    // setup pages go by address.
    auto remote_host = value("REMOTE_ADDR");
    if (!remote_host) remote_host = value("REMOTE_HOST");
    g->control->request.client_host = sstring(std::string_view(remote_host.value_or("unknown")));
    g->control->request.remote_user = sstring(std::string_view(value("REMOTE_USER").value_or("")));
    if (auto cookie = value("HTTP_COOKIE")) parse_cookies(t, *cookie);
    g->control->request.query_string = sstring(std::string_view(value("QUERY_STRING").value_or("")));
    for (const char* name : {"GATEWAY_INTERFACE", "HTTP_HOST", "HTTP_REFERER", "REMOTE_HOST", "REMOTE_USER",
                             "QUERY_STRING", "HTTP_COOKIE"})
        if (value(name)) g->cgi_mode = true;
}

// Standard input of a CGI run: exactly CONTENT_LENGTH bytes (a server may keep the pipe open);
// without CONTENT_LENGTH there is no body. A body past the built-in server's limit is refused.
bool read_cgi_body(thread_struct* t, std::string& body) {
    const auto length = environment_value("CONTENT_LENGTH");
    if (!length || length->empty()) return true;
    char* end = nullptr;
    const long long wanted = std::strtoll(length->c_str(), &end, 10);
    if (*end != '\0' || wanted < 0 || wanted > static_cast<long long>(http_message_limit)) {
        RAISE(t, "{ERROR_CGI_BODY_REFUSED}", sstring(std::string_view(*length)));
        return false;
    }
    char buffer[998];
    while (static_cast<long long>(body.size()) < wanted) {
        const size_t ask = std::min<size_t>(sizeof buffer, static_cast<size_t>(wanted) - body.size());
        const size_t n = std::fread(buffer, 1, ask, stdin);
        if (n == 0) break;
        body.append(buffer, n);
    }
    return true;
}

// Under another web server the program runs as that server's user, who must be able to write the
// data directory; without it every request would fail in a way of its own. The answer (a 500)
// and the server's error log say which directory and why. True when that was answered.
bool refuse_unusable_data_directory(thread_struct* t) {
    std::string directory(get_vorivirezirevav_dir().view());
    if (!directory.empty() && is_directory(t, directory.c_str()) && directory_write_error(directory) == 0) return false;
    // The directory the administrator named, else the one beside the program.
    const auto named = environment_value("VORIVIREZIREVAVDIR");
    if (named && !named->empty()) directory = *named;
    else if (directory.empty()) directory = "VorIvirezirEvav";
    if (!directory.starts_with('/')) directory = current_directory() + "/" + directory;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    int error = 0;
    std::string problem = "cannot be written";
    if (is_directory(t, directory.c_str())) {
        error = directory_write_error(directory);
    } else {
        // It was not there and could not be made: the reason lies with the directory above it.
        error = directory_write_error(directory.substr(0, directory.rfind('/') + 1));
        problem = "cannot be created";
    }
    if (error == 0) error = EACCES;
    const std::string reason = system_error_text(error);
    std::fprintf(stderr, "vantrel: the data directory %s %s (%s); it must belong to the user that runs the program "
                         "as CGI (the web server's user).\n",
                 directory.c_str(), problem.c_str(), reason.c_str());
    const std::string shown(html_escape(directory).view());
    std::printf("Status: 500 Internal Server Error\r\nContent-type: text/html\r\n\r\n"
                "<html><head><title>Data directory not usable</title></head><body>\n"
                "<h2>Data directory not usable</h2>\n<p>The data directory <tt>%s</tt> %s (%s).</p>\n"
                "<p>It must belong to the user that the web server runs CGI programs as, or name a directory that "
                "user may write with the environment variable VORIVIREZIREVAVDIR.</p>\n</body></html>\n",
                shown.c_str(), problem.c_str(), reason.c_str());
    return true;
}

void run_cgi_request(thread_struct* t) {
    cgi_environment environment;
    environment.program_path = std::string(program_path.view());
    auto take = [&](const char* name, bool& has, std::string& value) {
        if (auto v = environment_value(name)) {
            // A line break would end the rebuilt request line or header early and start another.
            if (v->find_first_of("\r\n") != std::string::npos) {
                RAISE(t, "{ERROR_CGI_LINE_BREAK}", name);
                return;
            }
            has = true;
            value = *v;
        }
    };
    take("QUERY_STRING", environment.has_query, environment.query);
    take("HTTP_ACCEPT", environment.has_accept, environment.accept);
    take("HTTP_COOKIE", environment.has_cookie, environment.cookie);
    take("HTTP_HOST", environment.has_host, environment.host);
    take("HTTP_ORIGIN", environment.has_origin, environment.origin);
    take("HTTP_SEC_FETCH_SITE", environment.has_fetch_site, environment.fetch_site);
    take("SERVER_NAME", environment.has_server_name, environment.server_name);
    bool has_method = false;
    take("REQUEST_METHOD", has_method, environment.method);
    if (has_method && !usable_cgi_method(environment.method)) {
        RAISE(t, "{ERROR_INVALID_HTTP_HEADER}");
        return;
    }
    bool has_https = false;
    std::string https;
    take("HTTPS", has_https, https);
    environment.https = has_https && (https == "on" || https == "ON" || https == "1");
    RETURN_IF_ERROR(t);
    std::string body;
    read_cgi_body(t, body);
    RETURN_IF_ERROR(t);
    hand_request_to_child(t, rebuild_cgi_request(environment, body));
}

void run_main(thread_struct* t) {
    // Under another web server the data directory is settled, and an unusable one answered,
    // before anything needs it (the preferences, the wizard).
    if (t->globals->cgi_mode) {
        // One that cannot be made is answered below like any other that cannot serve.
        locate_vorivirezirevav_directory(t, false);
        clear_error(t);
        if (refuse_unusable_data_directory(t)) {
            std::fflush(stdout);
            std::exit(0);
        }
    }
    init_program(t);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    t->config->config_name = "cmdlineconfig";
    locate_vorivirezirevav_directory(t, false);
    RETURN_IF_ERROR(t);
    open_debug_log(t);
    std::ostream* output = open_output_stream(t);
    RETURN_IF_ERROR(t);
    t->globals->run_output = output;

    const std::vector<sstring>& arguments = t->globals->arguments;
    // What a user types first: the usage and the version, on standard output.
    if (arguments.size() == 2 && (arguments[1] == "-h" || arguments[1] == "--help" || arguments[1] == "--version")) {
        print_program_help(t, arguments[1] == "--version");
        RETURN_IF_ERROR(t);
        return;
    }
    if (arguments.size() == 2 && arguments[1] == "-scheduler") {
        t->scheduler_process = true;
        scheduler_tick(t);
        RETURN_IF_ERROR(t);
        return;
    }
    if (is_request_child(arguments)) {
        t->task_number = static_cast<int32_t>(std::strtol(arguments[2].text(), nullptr, 10));
        handle_child_request(t);
        RETURN_IF_ERROR(t);
        return;
    }
    if (t->globals->cgi_mode) {
        run_cgi_request(t);
        RETURN_IF_ERROR(t);
        std::fflush(stdout);
        std::exit(0);
    }
    run_config(t);
    RETURN_IF_ERROR(t);
}

void write_closing_line(thread_struct* t) {
    std::ostream* out = debug_stream(t, OUTPUT_STATUS);
    if (!out) return;
    if (t->config->output_type_mask & OUTPUT_TIMESTAMP)
        *out << '[' << format_local_time(current_time_seconds(), "%d/%b/%Y %H:%M:%S") << "]: ";
    *out << '\n' << '\0';
    out->flush();
}

}  // namespace

void absolute_command_line_paths(std::vector<sstring>& arguments, const std::string& directory) {
    for (size_t i = 1; i + 1 < arguments.size(); ++i) {
        const std::string_view word = arguments[i].view();
        if (!word.starts_with("-")) continue;
        const option_definition* option = find_option_definition(word.substr(1));
        if (!option) continue;
        const std::string_view name = option->long_name, value = arguments[i + 1].view();
        // A value is never an option word: "-cm cd" names no directory.
        if (value.starts_with("-")) continue;
        std::string absolute;
        if (name == "log_source_url")
            absolute = log_source_from_directory(value, directory);
        else if (name == "read_from_config_file")
            absolute = value.find('/') == std::string_view::npos ? std::string(value) : from_directory(value, directory);
        else if (name == "write_to_config_file" || option->values[0].kind == value_kind::pathname)
            absolute = from_directory(value, directory);
        else
            continue;
        arguments[i + 1] = sstring(std::string_view(absolute));
        ++i;
    }
}

int process_entry(int argc, char** argv) {
    std::vector<sstring> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    if (arguments.empty()) arguments.emplace_back("");
    if (arguments.size() > 1 && arguments[1] == "subordinate") {
        subordinate_flag = true;
        arguments.erase(arguments.begin() + 1);
    }
    // The debug log is written only when asked for, into the data directory once that is known.
    const bool debugging = arguments.size() > 1 && arguments[1] == "debug";
    if (debugging) arguments.erase(arguments.begin() + 1);

    install_program_hooks();
    // Before the run moves to the program's directory: the paths the user typed, and a data
    // directory named relative, mean what they meant where the command was run.
    const std::string launch_directory = current_directory();
    if (!launch_directory.empty()) {
        absolute_command_line_paths(arguments, launch_directory);
        if (const auto named = environment_value("VORIVIREZIREVAVDIR"); named && !named->empty())
            set_environment_value("VORIVIREZIREVAVDIR", from_directory(*named, launch_directory));
    }
    // A data directory named on the command line is the one the run starts from: no other is
    // looked for (or made) first.
    for (size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-laid" || arguments[i] == "-vorivirezirevav_directory")
            set_environment_value("VORIVIREZIREVAVDIR", std::string(arguments[i + 1].view()));
    settle_program_path(arguments[0].text());
    init_name_tables();
    register_config_file_kinds();

    config_struct config;
    globals_struct globals(&config);
    thread_struct* master = new thread_struct(&globals, &config);  // lives as long as the process
    int exit_code = 0;

    allocate_emergency_reserve(master);
    globals.debugging = debugging;
    globals.debug_log_name = is_request_child(arguments) ? "VantrelDebug-HTTPRequest.txt" : "VantrelDebug.txt";
    globals.program_name = program_path;
    globals.arguments = arguments;
    read_cgi_environment(master);

    if (!master->error_flag) run_main(master);
    // A cancelled task has already written its cancelled page: it ends quietly and successfully.
    if (task_cancelled && error_is_quiet_exit(master)) clear_error(master);
    forget_cancelled_task(master);
    if (master->error_flag) {
        // A page that ends the run on purpose ("No error -- exit") is a success.
        if (!error_is_quiet_exit(master)) exit_code = -1;
        report_error(master);
    }

    // A command-line run's task files tell others about it only while it runs; the server's
    // requests and their children hand theirs over to the server, which removes them.
    if (!globals.cgi_mode && !globals.web_server_mode && !is_request_child(arguments) && master->task_number > 0)
        delete_task_files(master->task_number);

    // An exported table is data on standard output: it ends with its last row.
    bool quiet_end = globals.server_paths || globals.cgi_mode || config.internal_scratch_option == "scheduled" ||
                     is_request_child(arguments) || config.configuration_mode == "export_view_table";
    if (!quiet_end) write_closing_line(master);

    housekeeping(master, false);
    // The sanitizer's leak check, and a profiling build's record, run at the ordinary end of the
    // process, after everything is released; otherwise the database's memory goes with the
    // process, below.
#if defined(__SANITIZE_ADDRESS__) || defined(VANTREL_RECORDS_PROFILE)
    constexpr bool ordinary_end = true;
#else
    constexpr bool ordinary_end = false;
#endif
    cleanup_program_state(master, ordinary_end);
    if (master->error_flag) {
        report_error(master);
        exit_code = -1;
    }
    free_emergency_reserve(master);
    if (ordinary_end) return exit_code;
    // Everything the run wrote is closed or flushed here; what is left is giving memory back,
    // which the end of the process does at once (unmapping the item tables' reservations one by
    // one and freeing the heap took milliseconds of a small build).
    globals.run_output_file.reset();
    // A removal's remover process is started, or the removal run, by threads of this one.
    wait_for_background_deletion_threads();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

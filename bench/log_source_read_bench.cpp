// Throughput of the base read over a local plain and gzip log, block by block as the reader
// stage pulls it. The logs are generated once (VANTREL_BENCH_LOG_MB megabytes, 1024 by default)
// in VANTREL_BENCH_DIR (default: the system's temporary directory). Compare with
//   cat FILE > /dev/null   and   zcat FILE.gz > /dev/null
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "sources/grep_log_source.h"

namespace {

std::string bench_directory() {
    const char* dir = std::getenv("VANTREL_BENCH_DIR");
    return dir ? dir : std::filesystem::temp_directory_path().string();
}

int64_t log_megabytes() {
    const char* mb = std::getenv("VANTREL_BENCH_LOG_MB");
    return mb ? std::atoll(mb) : 1024;
}

// A web log of about the wanted size, written once; the gzip copy beside it.
std::string prepared_log(bool gzip) {
    const int64_t megabytes = log_megabytes();
    // The size is part of the name, so logs of different sizes lie side by side and a changed size
    // gets a log of its own.
    const std::string plain = bench_directory() + "/vantrel-bench-" + std::to_string(megabytes) + "mb.log";
    const std::string packed = plain + ".gz";
    // Existence is the only test: after a change to the line format the old files must be deleted
    // by hand, or they are used again.
    if (!std::filesystem::exists(plain)) {
        std::ofstream out(plain, std::ios::binary);
        std::string line;
        // Stops after the line that reaches the target, so the file exceeds the wanted size by
        // less than one line.
        for (int64_t written = 0, i = 0; written < megabytes * 1024 * 1024; ++i) {
            line = "10.0." + std::to_string(i % 250) + "." + std::to_string(i % 199) +
                   " - - [05/Jan/2004:10:" + std::to_string(10 + i % 50) + ":00 +0000] \"GET /pages/" +
                   std::to_string(i % 5000) + ".html HTTP/1.1\" 200 " + std::to_string(i % 99999) +
                   " \"http://www.example.com/\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
            out << line;
            written += static_cast<int64_t>(line.size());
        }
    }
    if (gzip && !std::filesystem::exists(packed)) {
        std::ifstream in(plain, std::ios::binary);
        gzFile out = gzopen(packed.c_str(), "wb6");
        std::vector<char> chunk(1 << 20);
        // The last read comes up short and fails the stream, yet gcount still holds its bytes;
        // without the second test the tail of the log would be lost.
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
            gzwrite(out, chunk.data(), static_cast<unsigned>(in.gcount()));
        gzclose(out);
    }
    return gzip ? packed : plain;
}

void read_log(benchmark::State& state, bool gzip) {
    const std::string path = prepared_log(gzip);
    const std::filesystem::path file(path);
    config_struct config;
    globals_struct globals{&config};
    thread_struct context(&globals, &config);
    init_language_module(&context);
    const int64_t block = state.range(0);
    std::vector<char> buffer(static_cast<size_t>(block) + 1);
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new source for each pass, so opening and closing are timed too. parent_path leaves no
        // trailing slash, so one is added.
        grep_log_source source(&context, sstring((file.parent_path().string() + "/").c_str()),
                               sstring(file.filename().c_str()), false, false, false);
        source.open();
        for (int64_t n; (n = source.read(buffer.data(), block)) > 0;) bytes += n;
        source.close();
        if (context.error_flag) state.SkipWithError("read failed");
    }
    // The sum covers all passes; the library divides it by the elapsed time to get the rate.
    state.SetBytesProcessed(bytes);
}

void plain_log(benchmark::State& state) { read_log(state, false); }
void gzip_log(benchmark::State& state) { read_log(state, true); }

}  // namespace

// Blocks are 1048576 bytes. With a fixed count the library does not choose the number of passes
// itself.
BENCHMARK(plain_log)->Arg(1 << 20)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(gzip_log)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

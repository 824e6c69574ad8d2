// A data directory and captured console streams for tests of the error report.
#pragma once
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/process_values.h"
#include "core/sstring.h"

// A fresh data directory for one test, removed afterwards.
class data_directory {
public:
    data_directory() {
        char pattern[] = "/tmp/vantrel-report-XXXXXX";
        path_ = ::mkdtemp(pattern);
        saved_ = get_vorivirezirevav_dir();
        set_vorivirezirevav_dir(sstring((path_ + "/").c_str()));
    }
    ~data_directory() {
        set_vorivirezirevav_dir(saved_);
        std::filesystem::remove_all(path_);
    }
    std::string file(const std::string& name) const {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

private:
    std::string path_;
    sstring saved_;
};

// Redirects a standard stream into a string for the life of the object.
class captured_stream {
public:
    explicit captured_stream(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
    ~captured_stream() { stream_.rdbuf(saved_); }
    std::string text() const { return text_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream text_;
    std::streambuf* saved_;
};

inline size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

inline const std::string errors_separator_text = std::string(61, '-') + "\n\n";

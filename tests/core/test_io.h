// Test doubles for output: a connection that records what is sent to it, and the console
// (standard output and standard error) captured into a string.
#pragma once
#include <iostream>
#include <sstream>
#include <string>

#include "core/pisocket.h"

class recording_socket : public pisocket {
public:
    explicit recording_socket(thread_struct* t) : pisocket(t) {}
    int64_t read(char*, size_t) override { return 0; }
    int64_t send(const char* bytes, size_t count) override {
        sent.append(bytes, count);
        return static_cast<int64_t>(count);
    }
    bool poll() override { return false; }
    void close() override { open = false; }
    std::string sent;
};

// Redirects the console, std::cout (page output, answers) and std::cerr (diagnostics), into one
// string for the life of the object.
class captured_stdout {
public:
    captured_stdout() : saved_(std::cout.rdbuf(text_.rdbuf())), saved_err_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~captured_stdout() {
        std::cout.rdbuf(saved_);
        std::cerr.rdbuf(saved_err_);
    }
    captured_stdout(const captured_stdout&) = delete;
    captured_stdout& operator=(const captured_stdout&) = delete;
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* saved_;
    std::streambuf* saved_err_;
};

// Log data from a string in memory, handed out at most `chunk` bytes a read (so lines can be
// made to cross the reader's blocks).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "logproc/process_log_data.h"

class memory_log_reader : public log_data_reader {
public:
    explicit memory_log_reader(const std::string& data, int64_t chunk = INT64_MAX) : data_(data), chunk_(chunk) {}
    void open() override {}
    int64_t read(char* buffer, int64_t count) override {
        const size_t n = static_cast<size_t>(std::min<int64_t>({count, chunk_, static_cast<int64_t>(data_.size() - at_)}));
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }
    void close() override {}
    sstring reading_message() override { return sstring("Reading test data"); }
    sstring progress_label() override { return sstring("test data"); }
    double total_bytes() override { return static_cast<double>(data_.size()); }

private:
    const std::string& data_;
    int64_t chunk_;
    size_t at_ = 0;
};

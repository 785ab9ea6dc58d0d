// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes
// into choices (never failing: past the end it yields zeros), and a check
// that aborts with a message, which libFuzzer reports as a crash and the
// replay driver as a failed test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace aacout::fuzz {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // A value in 0 .. n - 1 (n >= 1).
    uint32_t below(uint32_t n) { return n <= 256 ? u8() % n : u32() % n; }
    bool flag() { return (u8() & 1) != 0; }

    const uint8_t* rest() const { return data_ + pos_; }
    size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool atEnd() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace aacout::fuzz

#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) ::aacout::fuzz::fail(#cond, __FILE__, __LINE__); \
    } while (0)

// Like FUZZ_CHECK, with a message string (std::string or const char*) printed first.
#define FUZZ_CHECK_MSG(cond, message) \
    do { \
        if (!(cond)) { \
            std::fprintf(stderr, "%s\n", std::string(message).c_str()); \
            ::aacout::fuzz::fail(#cond, __FILE__, __LINE__); \
        } \
    } while (0)

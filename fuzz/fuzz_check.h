#ifndef D88CUT_FUZZ_FUZZ_CHECK_H
#define D88CUT_FUZZ_FUZZ_CHECK_H

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

// Says which property failed on descriptor 2, whatever the stream stderr stands for, and ends
// the run: a finding.
[[noreturn]] inline void fuzzCheckFailed(const char* file, int line, const char* condition) {
    char text[512];
    const int length =
        std::snprintf(text, sizeof text, "%s:%d: %s does not hold\n", file, line, condition);
    if (length > 0) {
        static_cast<void>(write(
            2, text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1)));
    }
    std::abort();
}

// A property that must hold for every input.
#define FUZZ_CHECK(condition)                                \
    do {                                                     \
        if (!(condition)) {                                  \
            fuzzCheckFailed(__FILE__, __LINE__, #condition); \
        }                                                    \
    } while (false)

// Writes one input to `path`, where the code under test can open it.
inline void writeInput(const std::string& path, const unsigned char* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
}

#endif

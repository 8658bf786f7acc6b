#ifndef D88CUT_TESTS_TEST_SUPPORT_H
#define D88CUT_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <utility>

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("d88cut-test-" + std::to_string(seed()) + "-" +
                            std::to_string(counter_.fetch_add(1)));
            if (std::filesystem::create_directory(path_)) {
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    static inline std::atomic<unsigned> counter_{0};
    std::filesystem::path path_;
};

// Names a parameterised case after the `name` field of its row.
struct CaseName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Prints a table row by its name in test failures. The rows live in each test file's unnamed
// namespace, which is this one, so the lookup by argument type finds it.
namespace {
template <typename Row, typename = decltype(std::declval<const Row&>().name)>
std::ostream& operator<<(std::ostream& os, const Row& row) {
    return os << row.name;
}
}  // namespace

#endif

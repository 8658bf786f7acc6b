// Preloaded into d88cut: the fclose of the output file named by D88CUT_FAILING_CLOSE closes the
// file and then reports EIO, as a full disk or a network file system can at close. glibc's
// fclose closes its descriptor through an internal call that no preloaded close can replace,
// so fclose itself is replaced.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether `stream` is open on a file whose name is `name`.
bool isNamed(std::FILE* stream, const char* name) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : target, name) == 0;
}

}  // namespace

extern "C" int fclose(std::FILE* stream) {
    using Fclose = int (*)(std::FILE*);
    static const auto realFclose = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
    const char* failing = std::getenv("D88CUT_FAILING_CLOSE");
    const bool fail = failing != nullptr && stream != nullptr && isNamed(stream, failing);
    const int result = realFclose(stream);
    if (fail) {
        errno = EIO;
        return EOF;
    }
    return result;
}

// Preloaded into d88cut to make its I/O fail as a failing disk, network share or full file
// system makes it:
// - D88CUT_FAILING_CLOSE=NAME: the fclose of the output file NAME closes the file and then
//   reports EIO. glibc's fclose closes its descriptor through an internal call that no preloaded
//   close can replace, so fclose itself is replaced.
// - D88CUT_FAILING_WRITE=NAME: an fwrite to the file NAME writes the first half of its bytes and
//   then fails with ENOSPC, as a file system that fills up in the middle of a file does.
// - D88CUT_ENDLESS_PIPE=1: every fread of a pipe gives all it was asked for, and every fwrite to
//   a file removed while open (a temporary file) writes nothing but says it wrote all: a pipe
//   of any length, copied in no time and no room.
// - D88CUT_READ_ONLY_FOLDERS=1: an fopen for writing of a name that is not there fails with
//   EACCES, as in a folder the user may not write, which root may.
// - D88CUT_REFUSED_FILE=NAME: an fopen for writing of the file NAME that is there fails with
//   EACCES, as a file the user may not write, which root may.
// - D88CUT_RENAME_REFUSED=1: every rename fails with EXDEV, as on a file system that renames
//   nothing, where the files are written in place.
// - D88CUT_CHANGED_WRITE=NAME:AT: an fwrite to the file NAME that writes its byte AT writes it
//   with its lowest bit changed, as a faulty drive or cable would, and says nothing.
// - D88CUT_FAILING_READ=NAME:FROM:TO: every fread of the file NAME ("pipe:" for a pipe) that
//   reaches a byte from FROM up to TO fails with EIO, having read the bytes before FROM. ferror
//   says so until clearerr, which glibc would not know of.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The last part of the path of the file `stream` is open on: "pipe:[...]" for a pipe.
bool nameOf(std::FILE* stream, char* name, std::size_t room) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    std::snprintf(name, room, "%s", slash != nullptr ? slash + 1 : target);
    return true;
}

bool isNamed(std::FILE* stream, const char* wanted) {
    char name[4096];
    const std::size_t length = std::strlen(wanted);
    if (stream == nullptr || length == 0 || !nameOf(stream, name, sizeof name)) {
        return false;
    }
    return wanted[length - 1] == ':' ? std::strncmp(name, wanted, length) == 0
                                     : std::strcmp(name, wanted) == 0;
}

struct FailingRead {
    char name[256];
    long long from;
    long long to;
};

bool failingRead(FailingRead& failing) {
    const char* setting = std::getenv("D88CUT_FAILING_READ");
    if (setting == nullptr) {
        return false;
    }
    const char* last = std::strrchr(setting, ':');
    const char* middle = last;
    while (middle > setting && middle[-1] != ':') {
        --middle;
    }
    if (last == nullptr || middle <= setting) {
        return false;
    }
    const std::size_t length = static_cast<std::size_t>(middle - 1 - setting);
    if (length == 0 || length >= sizeof failing.name) {
        return false;
    }
    std::memcpy(failing.name, setting, length);
    failing.name[length] = '\0';
    failing.from = std::atoll(middle);
    failing.to = std::atoll(last + 1);
    return true;
}

// The stream whose read failed, until it is cleared; and how far a pipe has been read, as it
// cannot be asked.
std::FILE* failedStream = nullptr;
long long pipeConsumed = 0;

}  // namespace

extern "C" std::FILE* fopen(const char* name, const char* mode) {
    static const auto realFopen = real<std::FILE* (*)(const char*, const char*)>("fopen");
    const char* readOnly = std::getenv("D88CUT_READ_ONLY_FOLDERS");
    if (readOnly != nullptr && readOnly[0] != '\0' && mode[0] == 'w' && access(name, F_OK) != 0) {
        errno = EACCES;
        return nullptr;
    }
    const char* refusedFile = std::getenv("D88CUT_REFUSED_FILE");
    if (refusedFile != nullptr && refusedFile[0] != '\0' && mode[0] == 'w' &&
        access(name, F_OK) == 0) {
        const char* last = std::strrchr(name, '/');
        if (std::strcmp(last != nullptr ? last + 1 : name, refusedFile) == 0) {
            errno = EACCES;
            return nullptr;
        }
    }
    return realFopen(name, mode);
}

extern "C" std::FILE* fopen64(const char* name, const char* mode) {
    return fopen(name, mode);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto realRename = real<int (*)(const char*, const char*)>("rename");
    const char* refused = std::getenv("D88CUT_RENAME_REFUSED");
    if (refused != nullptr && refused[0] != '\0') {
        errno = EXDEV;
        return -1;
    }
    return realRename(from, to);
}

extern "C" int fclose(std::FILE* stream) {
    static const auto realFclose = real<int (*)(std::FILE*)>("fclose");
    const char* failing = std::getenv("D88CUT_FAILING_CLOSE");
    const bool fail = failing != nullptr && isNamed(stream, failing);
    if (stream == failedStream) {
        failedStream = nullptr;
    }
    const int result = realFclose(stream);
    if (fail) {
        errno = EIO;
        return EOF;
    }
    return result;
}

bool endlessPipe() {
    const char* setting = std::getenv("D88CUT_ENDLESS_PIPE");
    return setting != nullptr && setting[0] != '\0';
}

// A file removed while it is open is named "NAME (deleted)".
bool isRemoved(std::FILE* stream) {
    char name[4096];
    const char* suffix = " (deleted)";
    const std::size_t length = std::strlen(suffix);
    return stream != nullptr && nameOf(stream, name, sizeof name) && std::strlen(name) > length &&
           std::strcmp(name + std::strlen(name) - length, suffix) == 0;
}

extern "C" std::size_t fread(void* data, std::size_t size, std::size_t count, std::FILE* stream) {
    static const auto realFread =
        real<std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*)>("fread");
    if (endlessPipe() && isNamed(stream, "pipe:")) {
        return count;
    }
    FailingRead failing{};
    if (size != 1 || !failingRead(failing) || !isNamed(stream, failing.name)) {
        return realFread(data, size, count, stream);
    }
    const bool isPipe = std::strncmp(failing.name, "pipe:", 5) == 0;
    const long long at = isPipe ? pipeConsumed : std::ftell(stream);
    const long long end = at + static_cast<long long>(count);
    std::size_t got = 0;
    if (at >= failing.to || end <= failing.from) {
        got = realFread(data, 1, count, stream);
    } else {
        if (at < failing.from) {
            got = realFread(data, 1, static_cast<std::size_t>(failing.from - at), stream);
        }
        failedStream = stream;
        errno = EIO;
    }
    pipeConsumed += static_cast<long long>(got);
    return got;
}

// The byte D88CUT_CHANGED_WRITE names, when `count` bytes written to `stream` now reach it.
long long changedAt = -1;

bool changesWrite(std::FILE* stream, const void* /*data*/, std::size_t count) {
    const char* setting = std::getenv("D88CUT_CHANGED_WRITE");
    const char* colon = setting != nullptr ? std::strrchr(setting, ':') : nullptr;
    if (colon == nullptr || colon == setting) {
        return false;
    }
    char name[256];
    const auto length = static_cast<std::size_t>(colon - setting);
    if (length >= sizeof name) {
        return false;
    }
    std::memcpy(name, setting, length);
    name[length] = '\0';
    const long long at = std::atoll(colon + 1);
    const long long position = ftello(stream);
    if (!isNamed(stream, name) || position < 0 || at < position ||
        at >= position + static_cast<long long>(count)) {
        return false;
    }
    changedAt = at - position;
    return true;
}

template <typename Write>
std::size_t changedWrite(const void* data, std::size_t count, std::FILE* stream, Write write) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto at = static_cast<std::size_t>(changedAt);
    std::size_t written = write(bytes, 1, at, stream);
    const unsigned char changed = bytes[at] ^ 1U;
    written += write(&changed, 1, 1, stream);
    return written + write(bytes + at + 1, 1, count - at - 1, stream);
}

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
    static const auto realFwrite =
        real<std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*)>("fwrite");
    if (endlessPipe() && isRemoved(stream)) {
        return count;
    }
    if (size == 1 && changesWrite(stream, data, count)) {
        return changedWrite(data, count, stream, realFwrite);
    }
    const char* failing = std::getenv("D88CUT_FAILING_WRITE");
    if (size != 1 || failing == nullptr || !isNamed(stream, failing)) {
        return realFwrite(data, size, count, stream);
    }
    const std::size_t written = realFwrite(data, 1, count / 2, stream);
    failedStream = stream;
    errno = ENOSPC;
    return written;
}

extern "C" int ferror(std::FILE* stream) {
    static const auto realFerror = real<int (*)(std::FILE*)>("ferror");
    return stream == failedStream || realFerror(stream) != 0;
}

extern "C" void clearerr(std::FILE* stream) {
    static const auto realClearerr = real<void (*)(std::FILE*)>("clearerr");
    if (stream == failedStream) {
        failedStream = nullptr;
    }
    realClearerr(stream);
}

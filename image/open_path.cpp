#include "image/open_path.h"

#include <cerrno>

#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The longest path Windows takes, in UTF-16 units, with its terminating NUL.
constexpr int LONGEST_PATH = 32768;

constexpr char NULL_DEVICE[] = "NUL";

int descriptorOf(std::FILE* stream) {
    return _fileno(stream);
}

}  // namespace

// The narrow fopen goes through the ANSI code page, which loses every name outside it.
std::FILE* openForReading(const char* path) {
    wchar_t widePath[LONGEST_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, LONGEST_PATH) == 0) {
        // No file has a name that is not text.
        errno = EILSEQ;
        return nullptr;
    }
    return openAboveStandardStreams([&] { return _wfopen(widePath, L"rb"); });
}

// The C runtime opens standard input in text mode, which would end a disk at its first 0x1A.
std::FILE* standardInput() {
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
    return stdin;
}

namespace {

// A file Wine hands a program as its standard input from a Unix shell's "<" tells neither its
// volume nor, to GetFileInformationByHandle, anything: its index and size it still tells, and it
// is taken as the file of that index on any volume.
StreamFacts describeByIds(HANDLE handle) {
    StreamFacts facts{StreamFacts::Kind::Device, -1, {}};
    FILE_ID_INFO id{};
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0 ||
        GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0 ||
        standard.Directory) {
        return facts;
    }
    // The 128-bit ID's low half, first byte least significant, is the file index.
    std::uint64_t index = 0;
    for (int i = 7; i >= 0; --i) {
        index = index << 8 | id.FileId.Identifier[i];
    }
    const bool volumeKnown = id.VolumeSerialNumber != 0;
    facts.identity = {true, volumeKnown ? id.VolumeSerialNumber : FileIdentity::ANY_DEVICE, index,
                      standard.NumberOfLinks};
    facts.kind = StreamFacts::Kind::File;
    facts.size = standard.EndOfFile.QuadPart;
    return facts;
}

}  // namespace

// Only what the system calls a disk file can be positioned: seeking a pipe need not fail there.
StreamFacts describeStream(std::FILE* stream) {
    StreamFacts facts{StreamFacts::Kind::Other, -1, {}};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    const DWORD type = handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN &&
        (handle == INVALID_HANDLE_VALUE || GetLastError() != NO_ERROR)) {
        facts.kind = StreamFacts::Kind::Closed;
        errno = EBADF;
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK) {
        return facts;
    }
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return describeByIds(handle);
    }
    facts.identity = {true, info.dwVolumeSerialNumber,
                      std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                      info.nNumberOfLinks};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts.kind = StreamFacts::Kind::Folder;
        return facts;
    }
    facts.kind = StreamFacts::Kind::File;
    facts.size =
        static_cast<std::int64_t>(std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
    return facts;
}

bool identityOfPath(const char* path, bool followLinks, FileIdentity& identity) {
    wchar_t widePath[LONGEST_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, LONGEST_PATH) == 0) {
        return false;
    }
    const HANDLE file = CreateFileW(
        widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (known) {
        identity = {true, info.dwVolumeSerialNumber,
                    std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                    info.nNumberOfLinks};
    }
    return known;
}

bool seekTo(std::FILE* stream, std::int64_t position) {
    return _fseeki64(stream, position, SEEK_SET) == 0;
}

std::int64_t seekToEnd(std::FILE* stream) {
    return _fseeki64(stream, 0, SEEK_END) == 0 ? _ftelli64(stream) : -1;
}

// A folder is not opened as a file on Windows, which says only that access is denied.
bool namesAFolder(const char* path, int error) {
    if (error == EISDIR) {
        return true;
    }
    wchar_t widePath[LONGEST_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, LONGEST_PATH) == 0) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(widePath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool listFolder(const char* path, void (*visit)(void* context, const char* name), void* context) {
    wchar_t pattern[LONGEST_PATH];
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, pattern, LONGEST_PATH - 2);
    if (units == 0) {
        return false;
    }
    int end = units - 1;
    if (end > 0 && pattern[end - 1] != L'\\' && pattern[end - 1] != L'/') {
        pattern[end++] = L'\\';
    }
    pattern[end++] = L'*';
    pattern[end] = L'\0';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        char name[4 * MAX_PATH];
        if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr,
                                nullptr) > 0) {
            visit(context, name);
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return true;
}

// tmpfile would make its file in the root of the drive, which a user who is not an
// administrator may not write; "D" deletes the file when it is closed.
std::FILE* openTemporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"d88", 0, name) == 0) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    std::FILE* file = openAboveStandardStreams([&] { return _wfopen(name, L"w+bD"); });
    if (file == nullptr) {
        const int error = errno;
        static_cast<void>(DeleteFileW(name));
        errno = error;
    }
    return file;
}

#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace {

constexpr char NULL_DEVICE[] = "/dev/null";

int descriptorOf(std::FILE* stream) {
    return fileno(stream);
}

}  // namespace

std::FILE* openForReading(const char* path) {
    return openAboveStandardStreams([&] { return std::fopen(path, "rb"); });
}

std::FILE* standardInput() {
    return stdin;
}

StreamFacts describeStream(std::FILE* stream) {
    StreamFacts facts{StreamFacts::Kind::Other, -1, {}};
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) {
        facts.kind = StreamFacts::Kind::Closed;
        return facts;
    }
    facts.identity = {true, static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint32_t>(status.st_nlink)};
    if (S_ISREG(status.st_mode)) {
        facts.kind = StreamFacts::Kind::File;
        facts.size = static_cast<std::int64_t>(status.st_size);
    } else if (S_ISBLK(status.st_mode)) {
        facts.kind = StreamFacts::Kind::Device;
    } else if (S_ISDIR(status.st_mode)) {
        facts.kind = StreamFacts::Kind::Folder;
    }
    return facts;
}

bool identityOfPath(const char* path, bool followLinks, FileIdentity& identity) {
    struct stat status {};
    if (fstatat(AT_FDCWD, path, &status, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    identity = {true, static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino),
                static_cast<std::uint32_t>(status.st_nlink)};
    return true;
}

bool seekTo(std::FILE* stream, std::int64_t position) {
    return position >= 0 && position <= std::numeric_limits<long>::max() &&
           std::fseek(stream, static_cast<long>(position), SEEK_SET) == 0;
}

std::int64_t seekToEnd(std::FILE* stream) {
    return std::fseek(stream, 0, SEEK_END) == 0 ? std::ftell(stream) : -1;
}

std::FILE* openTemporaryFile() {
    return openAboveStandardStreams([] { return std::tmpfile(); });
}

// A folder opens as a stream, which says it is one.
bool namesAFolder(const char* /*path*/, int error) {
    return error == EISDIR;
}

bool listFolder(const char* path, void (*visit)(void* context, const char* name), void* context) {
    DIR* folder = opendir(path);
    if (folder == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(folder)) {
        visit(context, entry->d_name);
    }
    static_cast<void>(closedir(folder));
    return true;
}

#endif

namespace {

unsigned foundClosed = 0;
// The null device in the place of each standard stream found closed, open for the whole run.
std::FILE* heldPlaces[3];

}  // namespace

// Descriptors are given lowest first: the file got a standard stream's only if it was free, and
// the null device, opened right after the file is closed, gets it back.
bool landedOnStandardStream(std::FILE* file) {
    if (file == nullptr || descriptorOf(file) > 2) {
        return false;
    }
    const int stream = descriptorOf(file);
    foundClosed |= 1U << stream;
    static_cast<void>(std::fclose(file));
    heldPlaces[stream] = std::fopen(NULL_DEVICE, "r+b");
    return true;
}

unsigned standardStreamsFoundClosed() {
    return foundClosed;
}

// What a Windows program started from Explorer decides: whether its console is its own, and the
// folder beside the dropped dump that the files go to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/test_support.h"
#include "tool/folder.h"
#include "tool/terminal.h"

namespace {

struct ConsoleCase {
    const char* name;
    unsigned long processes;
    bool input;
    bool output;
    bool error;
    bool ownConsole;
};

class ConsoleTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleTest, IsItsOwnOnlyAloneAndWithEveryHandleOnIt) {
    const ConsoleCase& c = GetParam();
    EXPECT_EQ(isConsoleOfItsOwn(c.processes, c.input, c.output, c.error), c.ownConsole);
}

INSTANTIATE_TEST_SUITE_P(
    Explorer, ConsoleTest,
    ::testing::Values(
        // A double click, or a dump dropped onto the program.
        ConsoleCase{"StartedFromExplorer", 1, true, true, true, true},
        // A Command Prompt, a batch file or PowerShell shares its console.
        ConsoleCase{"StartedFromCmd", 2, true, true, true, false},
        ConsoleCase{"StartedFromAScriptInCmd", 3, true, true, true, false},
        // A program that gave it pipes or files, with a console of its own or none.
        ConsoleCase{"InputFromAPipe", 1, false, true, true, false},
        ConsoleCase{"OutputToAFile", 1, true, false, true, false},
        ConsoleCase{"ErrorToAFile", 1, true, true, false, false},
        ConsoleCase{"NoConsole", 0, false, false, false, false}),
    CaseName());

struct FolderCase {
    const char* name;
    const char* disk;
    const char* folder;  // nullptr: none
};

class FolderBesideTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderBesideTest, IsTheDisksNameWithoutItsExtension) {
    const FolderCase& c = GetParam();
    char folder[64];
    const bool named = folderBeside(c.disk, folder, sizeof folder);
    EXPECT_EQ(named, c.folder != nullptr);
    if (named && c.folder != nullptr) {
        EXPECT_STREQ(folder, c.folder);
    }
}

const FolderCase FOLDER_CASES[] = {
    {"InAFolder", "dumps/disk.d88", "dumps/disk (d88cut)"},
    {"WithoutAnExtension", "disk", "disk (d88cut)"},
    {"TheLastExtensionOnly", "dumps/disk.tar.gz", "dumps/disk.tar (d88cut)"},
    {"ADotThatStartsTheName", "dumps/.disk", "dumps/.disk (d88cut)"},
    {"ADotInTheFolderOnly", "my.dumps/disk", "my.dumps/disk (d88cut)"},
    {"NoNameAtAll", "dumps/", nullptr},
    // Its 64 bytes of room hold a folder of 63 bytes.
    {"JustFitsTheRoom", "dumps/dumps/dumps/dumps/dumps/dumps/dumps/dumps/disk12.d8",
     "dumps/dumps/dumps/dumps/dumps/dumps/dumps/dumps/disk12 (d88cut)"},
    {"TooLongForTheRoom", "dumps/dumps/dumps/dumps/dumps/dumps/dumps/dumps/disk123.d8", nullptr},
#if defined(_WIN32)
    {"AWindowsPath", "C:\\dumps\\disk.d88", "C:\\dumps\\disk (d88cut)"},
    {"ADotInAWindowsFolder", "C:\\my.dumps\\disk", "C:\\my.dumps\\disk (d88cut)"},
    {"ADriveRelativePath", "C:disk.d88", "C:disk (d88cut)"},
#else
    {"ABackslashIsPartOfAName", "my\\dumps.d88", "my\\dumps (d88cut)"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Explorer, FolderBesideTest, ::testing::ValuesIn(FOLDER_CASES), CaseName());

}  // namespace

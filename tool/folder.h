#ifndef D88CUT_TOOL_FOLDER_H
#define D88CUT_TOOL_FOLDER_H

#include <cstddef>

// Makes the folder `path` (UTF-8 on Windows), with every missing folder above it, as `mkdir -p`
// does; a drive or share root is never made. False, with errno set, when it cannot be made.
bool makeFolder(const char* path);
// Makes the folder makeFolder made the current one, as `cd` does; false, with errno set, and
// the folders made removed again, when it cannot be entered.
bool enterFolder();
// Goes back to the folder the run started in and removes the folders makeFolder made, the
// deepest first: a run that wrote no file leaves none.
void removeMadeFolders();

// The folder beside the file `disk` that is named as it without its extension and " (d88cut)":
// C:\dumps\disk.d88 gives C:\dumps\disk (d88cut). False when it does not fit `room` bytes.
bool folderBeside(const char* disk, char* folder, std::size_t room);

#endif

#ifndef D88CUT_TOOL_FOLDER_H
#define D88CUT_TOOL_FOLDER_H

// Makes the folder `path` (UTF-8 on Windows), with every missing folder above it, and makes it
// the current one, as `mkdir -p` and `cd` do; a drive or share root is never made. False, with
// errno set, when it cannot be made or entered.
bool enterFolder(const char* path);

#endif

#ifndef D88CUT_TOOL_OUTPUT_TARGET_H
#define D88CUT_TOOL_OUTPUT_TARGET_H

#include "tool/command_line.h"

// Where -o FILE sends the image, told from the file system before anything is read: standard
// output for "-" and for a FILE that is the file standard output is open on; otherwise FILE, or
// the file a link named FILE leads to, which the image takes the place of. A FILE that is a
// terminal, a folder, anything but a regular file, or one of the files the cut writes under any
// spelling, is a fault of the command line.
void checkOutputTarget(CommandLine& line);

#endif

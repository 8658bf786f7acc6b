// The same disk in every container the tool reads, the containers it refuses, and a D88 file of
// several images.
#include <string>
#include <vector>

#include "tests/tool_test.h"

namespace {

using namespace tooltest;

}  // namespace

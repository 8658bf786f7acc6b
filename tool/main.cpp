#include "tool/d88cut.h"

int main(int argc, char* argv[]) {
    return runCut(argc, argv);
}

// The planted adapter from a shell, for the pictures (tools/shots): under
// Wine only, in a private prefix.
//
//   plant PRODUCT INSTANCE COMn   VID_1A86&PID_7523 5&1A2B3C&0&1 COM7
//   plant --unplug PRODUCT
#include "planted.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--unplug") == 0) {
        unplug_product(argv[2]);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: plant PRODUCT INSTANCE COMn | plant --unplug PRODUCT\n");
        return 2;
    }
    const std::string failed = plant_device({argv[1], argv[2], argv[3]});
    if (!failed.empty())
        std::fprintf(stderr, "plant: not written: %s\n", failed.c_str());
    return failed.empty() ? 0 : 1;
}

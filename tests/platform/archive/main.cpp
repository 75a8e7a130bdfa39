// The archive layer's tests: plain GoogleTest with the locale rule of the program's main.
#include <gtest/gtest.h>

#include "platform/archive/archive.h"

int main(int argc, char** argv)
{
    tb::archive::ensureUtf8Locale();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>

#include "domain/AvatarImage.h"
#include "domain/Crypto.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!corvane::crypto::initialise() || !corvane::avatar::initialiseImaging(argv[0])) {
        return 1;
    }
    return RUN_ALL_TESTS();
}

/*
 * Runs the tests only after both initialisers succeed; if either fails, the process returns 1
 * without running any.
 */
#include <gtest/gtest.h>

#include "domain/accounts/AvatarImage.h"
#include "domain/kernel/Crypto.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!corvane::crypto::initialise() || !corvane::avatar::initialiseImaging(argv[0])) {
        return 1;
    }
    return RUN_ALL_TESTS();
}

#include "core/rendering.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(RenderingTest, SoftwareCompositionOnlyWhenChromiumHasNoGpuAndNoBackendWasChosen)
{
    struct Case {
        const char *flags;
        QStringList arguments;
        const char *quickBackend;
        bool software;
    };
    const Case cases[] = {
        {"", {}, "", false},
        {"--disable-gpu", {}, "", true},
        {"  --process-per-site   --disable-gpu ", {}, "", true},
        {"--disable-gpu-compositing", {}, "", false},
        {"--disable-gpu=0", {}, "", false},
        {"", {QStringLiteral("corvane"), QStringLiteral("--disable-gpu")}, "", true},
        {"", {QStringLiteral("corvane"), QStringLiteral("corvane://disable-gpu")}, "", false},
        {"--disable-gpu", {}, "opengl", false}, // the user's choice stands
        {"--disable-gpu", {}, "  ", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shouldComposeInSoftware(c.flags, c.arguments, c.quickBackend), c.software)
            << "flags '" << c.flags << "' backend '" << c.quickBackend << "'";
}

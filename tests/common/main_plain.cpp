/*
 * Runs every non-widget test inside a private temporary folder of the process.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const k418test::PrivateTempDir tempDir;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

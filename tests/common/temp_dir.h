// A temporary folder of the test process's own.
#pragma once

#include <string>

namespace k418test {

// Makes a fresh folder under the temporary folder and points TEST_TMPDIR and
// TMPDIR at it for the rest of the process, so that ::testing::TempDir(),
// std::filesystem::temp_directory_path() and Qt's temporary files of one
// test never meet those of a test that CTest runs at the same time (each
// test case is a process of its own). Removed with everything in it when the
// object goes.
class PrivateTempDir {
public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir &) = delete;
    PrivateTempDir &operator=(const PrivateTempDir &) = delete;

    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace k418test

/*
 * Creates a uniquely named folder under the system temporary folder, points TEST_TMPDIR and TMPDIR
 * at it and removes it with its contents when the object is destroyed.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace k418test {

PrivateTempDir::PrivateTempDir()
{
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty())
        base = "/tmp";
    std::string pattern = base + "/k418test-XXXXXX";
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        return;  // the shared folder stays in use
    path_ = name.data();
    setenv("TEST_TMPDIR", path_.c_str(), 1);
    setenv("TMPDIR", path_.c_str(), 1);
}

PrivateTempDir::~PrivateTempDir()
{
    // path_ stays empty when mkdtemp failed, and then there is nothing of ours to remove.
    if (path_.empty())
        return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace k418test

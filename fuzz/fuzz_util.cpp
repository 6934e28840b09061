/*
 * Provides a scratch folder for the process, made once under /dev/shm when that is writable or
 * else under the system temporary folder, plus binary helpers that write or read a whole file.
 */
#include "fuzz_util.h"

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace {

std::string g_folder;

void RemoveFolder()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing while the process exits.
    std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

const std::string &ScratchFolder()
{
    if (g_folder.empty()) {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
        std::string tmpl =
            std::string(base ? base : std::filesystem::temp_directory_path().c_str()) + "/k418fuzz-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_folder = tmpl;
        // Registered only on first creation. The handler runs at a normal exit but not after the
        // abort above.
        std::atexit(RemoveFolder);
    }
    return g_folder;
}

bool WriteFile(const std::string &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz

#include "tests/support/paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

std::string test_source_dir() { return QL_SOURCE_DIR; }
std::string test_build_dir() { return QL_BUILD_DIR; }
std::string test_data_dir() { return QL_DATA_DIR; }

namespace {
std::vector<std::string> &temp_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}
pid_t owner_pid;
void remove_temp_dirs()
{
    // A forked child (death tests, log tests) exits through here too: leave the parent's folders.
    if (getpid() != owner_pid)
        return;
    for (const std::string &d : temp_dirs()) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
}
} // namespace

std::string test_temp_dir(const char *tag)
{
    static std::once_flag once;
    // The list must exist before the handler is registered, so it is destroyed after the handler ran.
    std::call_once(once, [] {
        temp_dirs();
        owner_pid = getpid();
        std::atexit(remove_temp_dirs);
    });
    std::string pattern = (std::filesystem::temp_directory_path() / ("ql-" + std::string(tag) + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    temp_dirs().push_back(buf.data());
    return buf.data();
}

#include "tests/kit/testkit.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace testkit {

std::string TempDir(const std::string &tag)
{
    namespace fs = std::filesystem;
    fs::path base = fs::temp_directory_path() / "tvredit-tests";
    fs::create_directories(base);
    std::string templ = (base / (tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    return templ;
}

void RemoveTree(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace testkit

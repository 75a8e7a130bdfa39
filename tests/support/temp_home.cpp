/*
 * Points TALLOWBOX_HOME at a new folder for the lifetime of an object, then restores the variable
 * and deletes the folder. The variable belongs to the whole process, so overlapping objects must
 * end in reverse order.
 */
#include "tests/support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

TempHome::TempHome()
{
    std::string pattern = (fs::temp_directory_path() / "tallowbox-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
    if (const char* old = std::getenv("TALLOWBOX_HOME"))
    {
        hadPrevious_ = true;
        // Copied, since the setenv below may invalidate the pointer from getenv.
        previous_ = old;
    }
    setenv("TALLOWBOX_HOME", path_.c_str(), 1);
}

TempHome::~TempHome()
{
    if (hadPrevious_)
        setenv("TALLOWBOX_HOME", previous_.c_str(), 1);
    else
        unsetenv("TALLOWBOX_HOME");
    std::error_code ec;
    // A test may have taken away access to the folder, which would stop the removal. The error
    // code keeps both calls from throwing in a destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TempHome::WriteFile(const std::string& relative, const std::string& contents) const
{
    fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return p.string();
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

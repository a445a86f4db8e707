#include "platform/appdata.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform
{
namespace
{

/// An absolute path from the environment, as its bytes; empty when unset or relative.
std::string absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

/// The home folder: $HOME, or the user's entry in the password database when it is unset.
std::string homeFolder()
{
    std::string home = absoluteFromEnvironment("HOME");
    if (home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
            home = user->pw_dir;
    }
    return home;
}

/// `path` with runs of slashes made one and the trailing ones dropped, ending with one slash.
std::string asFolder(const std::string& path)
{
    std::string folder;
    folder.reserve(path.size() + 1);
    for (char c : path) {
        if (c != '/' || folder.empty() || folder.back() != '/')
            folder += c;
    }
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// The path is taken from the environment byte for byte: decoding it as text would turn a byte
// that the locale cannot read (a home folder named in another encoding) into another name,
// and the program would open a new empty notebook in a folder that is not the user's.
std::string LocalAppDataFolder()
{
    std::string folder = absoluteFromEnvironment("XDG_DATA_HOME");
    if (folder.empty()) {
        const std::string home = homeFolder();
        if (home.empty())
            return std::string();
        folder = asFolder(home) + ".local/share";
    }
    return asFolder(folder);
}

} // namespace platform

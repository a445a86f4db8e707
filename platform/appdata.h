#pragma once

#include <string>

namespace platform
{

/// The user's local application-data folder as bytes ($XDG_DATA_HOME, by default ~/.local/share;
/// %LOCALAPPDATA% on Windows), ending with the platform's separator; empty when there is no
/// home folder to build it from. Read anew at each call.
std::string LocalAppDataFolder();

/// The platform's path separator as the data folder's paths use it.
inline constexpr char kPathSeparator = '/';

} // namespace platform

#pragma once

#include <string>

// The folders the store's files live in.
namespace platform
{

/// The folder of `path`: "." for a bare name, "/" for a file in the root.
std::string ParentFolder(const std::string& path);

/// Syncs a folder, so that a rename in it is on the disk.
bool SyncFolder(const std::string& folder);

/// Creates a folder and its missing parents, each new one private to the user (0700).
bool CreatePrivateFolder(const std::string& path);

} // namespace platform

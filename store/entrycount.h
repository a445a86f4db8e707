#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>

// How many entries a notebook file holds, read in pieces so that a file of any size costs one
// line of memory. The start-up backup asks it before it replaces an older copy.
namespace store
{

/// The entry sections of the file open at `fd`, read from its start: the bracket lines after
/// the first separator line, as the load lists them. nullopt when it is no regular file or
/// cannot be read to its end, or when `stop` is asked for before the end.
std::optional<std::size_t> CountEntrySections(int fd, std::stop_token stop = {});

} // namespace store

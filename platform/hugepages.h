#pragma once

#include <cstddef>

namespace platform
{

/// Asks that the whole 2 MiB pages inside [start, start + size) be given as huge pages when
/// they are first touched. For a large block that lives until the program ends (the names of a
/// large notebook, its section index): the kernel gives such memory back at the end in a few
/// milliseconds, where the same memory in 4 KiB pages held up the end of a ten-million-entry
/// notebook for over 100 ms. Only pages not yet touched are affected; does nothing where the
/// system has no such pages, or for a block smaller than one.
void AdviseHugePages(const void* start, std::size_t size);

} // namespace platform

// The data file as the load reads it.
#include "store/readnotes.h"

#include "platform/textread.h"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace store
{

std::optional<LoadedNotes> ReadNotes(const std::string& path)
{
    try {
        DataFileParser parser;
        if (platform::ReadTextFileForUpdateInPieces(
                path, [&parser](std::string_view piece) { parser.Feed(piece); }))
            return parser.Finish();
    } catch (const std::bad_alloc&) {
        std::fputs("Scriva: too little memory to read the data file; it is left as it is.\n", stderr);
    } catch (const std::length_error&) {
        std::fputs("Scriva: too little memory to read the data file; it is left as it is.\n", stderr);
    }
    return std::nullopt;
}

} // namespace store

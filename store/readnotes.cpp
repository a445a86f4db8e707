// The data file as the load reads it.
#include "store/readnotes.h"

#include "platform/textread.h"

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
    } catch (const std::length_error&) {
    }
    return std::nullopt;
}

} // namespace store

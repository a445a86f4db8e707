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

LoadedHeader ConvertHeader(const LoadedNotes& notes)
{
    LoadedHeader loaded;
    loaded.header.mini = notes.mini;
    std::int32_t* const coordinates[4] = {&loaded.header.miniTop, &loaded.header.miniLeft,
                                          &loaded.header.maxiTop, &loaded.header.maxiLeft};
    for (const std::string& token : notes.coordinateTexts) {
        const std::optional<std::int32_t> value = ConvertToInteger(token);
        if (!value) {
            loaded.error = ConversionErrorMessage(token);
            break;
        }
        *coordinates[loaded.converted++] = *value;
    }
    return loaded;
}

} // namespace store

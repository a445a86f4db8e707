// The data file as the load reads it.
#include "store/readnotes.h"

#include "platform/textread.h"
#include "store/sectionindex.h"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace store
{

std::optional<LoadedNotes> ReadNotes(const std::string& path, SeenTrace* seen, platform::FileIdentity* readAs)
{
    try {
        // The one read of the whole file at start also indexes it, so that the first open
        // finds its section at once.
        DataFileParser parser;
        SectionIndex::Scan scan;
        platform::FileIdentity identity;
        if (platform::ReadFileForUpdateInPieces(
                path,
                [&](char* bytes, std::size_t size) {
                    // The scan and the trace must take the raw bytes before the parser does:
                    // DropCarriageReturns then closes up the same buffer in place, while the
                    // index's offsets have to count every CR to match the file. For "[a]\r\n" the
                    // scan counts five bytes and the parser gets four.
                    scan.Feed(std::string_view(bytes, size));
                    if (seen)
                        seen->Feed(std::string_view(bytes, size));
                    parser.Feed(std::string_view(bytes, platform::DropCarriageReturns(bytes, size)));
                    return true;
                },
                std::size_t(1) << 20, &identity)) {
            // Takes in a last bracket line that no line feed ended; Adopt needs it listed already.
            scan.Finish();
            if (readAs)
                *readAs = identity;
            // The index may refuse a file modified a moment ago and then stays empty; the notes
            // are returned all the same.
            DataFileSectionIndex().Adopt(path, identity, std::move(scan));
            return parser.Finish();
        }
    } catch (const std::bad_alloc&) {
        std::fputs("Scriva: too little memory to read the data file; it is left as it is.\n", stderr);
    } catch (const std::length_error&) {
        std::fputs("Scriva: too little memory to read the data file; it is left as it is.\n", stderr);
    }
    // Reached after a failed read as well as after a caught exception.
    return std::nullopt;
}

LoadedHeader ConvertHeader(const LoadedNotes& notes)
{
    LoadedHeader loaded;
    loaded.header.mini = notes.mini;
    // In the order of the tokens, so `converted` also picks the next target: if the third token
    // fails, it stays 2 and both maxi fields keep their 0.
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

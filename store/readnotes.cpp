// The data file as the load reads it.
#include "store/readnotes.h"

#include "platform/textread.h"
#include "store/sectionindex.h"

#include <new>
#include <stdexcept>

namespace store
{

std::optional<LoadedNotes> ReadNotes(const std::string& path)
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
                    scan.Feed(std::string_view(bytes, size));
                    parser.Feed(std::string_view(bytes, platform::DropCarriageReturns(bytes, size)));
                    return true;
                },
                std::size_t(1) << 20, &identity)) {
            scan.Finish();
            DataFileSectionIndex().Adopt(path, identity, std::move(scan));
            return parser.Finish();
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::nullopt;
}

} // namespace store

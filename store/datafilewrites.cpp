// The writers of the data file: the save, the entry writers' rewrite, and the one replacement
// that both go through.
#include "store/datafilewrites.h"

#include "platform/filesteps.h"
#include "platform/textcopy.h"
#include "platform/textfilewriter.h"
#include "platform/textread.h"
#include "store/datafile.h"
#include "store/knownfile.h"
#include "store/runstate.h"
#include "store/sectionindex.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace store
{
void MarkDataFileUnreadable(const std::string& dataPath)
{
    RunState& run = Run();
    const std::lock_guard lock(run.unreadableMutex);
    run.unreadable.insert(dataPath);
}

bool IsDataFileUnreadable(const std::string& dataPath)
{
    RunState& run = Run();
    const std::lock_guard lock(run.unreadableMutex);
    return run.unreadable.count(dataPath) > 0;
}

platform::WriteOutcome ReplaceDataFile(const std::string& dataPath, const DataFileFill& fill,
                                       platform::WhenHeldOpen whenHeld)
{
    using platform::WriteStep;
    if (IsDataFileUnreadable(dataPath))
        return {WriteStep::Load, 0};
    if (ChangedSinceLastSeen(dataPath))
        return {WriteStep::Changed, 0};
    const platform::ReplaceTarget target = platform::FindReplaceTarget(dataPath);
    if (target.kind == platform::ReplaceTarget::Kind::Unusable)
        return {WriteStep::Target, target.error};
    return platform::WriteReplacement(
        target.path, target.Beside(kTempFileName), target.permissions,
        [&](platform::TextFileWriter& out) { return fill(target, out); }, whenHeld);
}

namespace
{

/// The entry area of the file last seen, taken over without reading the file: from memory
/// when a small file's bytes are held there, otherwise mapped from the file and written out,
/// never read into a buffer. A large notebook's save then costs what writing its bytes costs.
/// Only while the file at `old` is still the one last seen, every line end of it CR LF (so
/// text mode would copy it byte for byte), and the area starts right where the save's head
/// ended. nullopt when that does not hold and the caller copies the area by reading it; a
/// changed source is reported as such.
std::optional<platform::WriteOutcome> copyAreaUnseen(const std::string& dataPath, const std::string& old,
                                                     platform::TextFileWriter& out, SeenTrace& written,
                                                     std::optional<platform::CopiedText>& copied)
{
    const std::optional<AreaToCopy> area = AreaToCopyUnseen(dataPath);
    if (!area || written.AreaStart() != out.Size())
        return std::nullopt;
    platform::CopiedText text;
    text.found = true;
    text.from = area->from;
    text.to = out.Size();
    text.size = area->size;
    text.verbatim = true;
    if (area->held) {
        // Held as it goes by, so the new file is held here as the old one was; its hash and
        // line ends are known from the file last seen.
        const std::string_view held =
            std::string_view(*area->held).substr(static_cast<std::size_t>(area->from));
        written.FollowHeldArea(held);
        out.WriteRawUnobserved(held);
        // Changed since the look: what went over may be the old bytes, not the file's.
        text.source = platform::IdentityOfPath(old);
        if (!text.source || !(*text.source == area->identity))
            return platform::WriteOutcome{platform::WriteStep::Changed, 0};
        copied = text;
        return platform::WriteOutcome{};
    }
    struct stat info {
    };
    platform::Descriptor file(platform::OpenRegularFile(old, O_RDONLY, &info));
    if (file.get() < 0 || !(platform::IdentityOf(info) == area->identity))
        return std::nullopt;
    if (!out.CopyRange(file.get(), area->from, area->size))
        return std::nullopt;
    // Written over in place while it was copied: what went over may be half of each.
    const std::optional<platform::FileIdentity> after = platform::IdentityOfDescriptor(file.get());
    if (!after || !(*after == area->identity))
        return platform::WriteOutcome{platform::WriteStep::Changed, 0};
    if (!file.Close())
        return platform::WriteOutcome{platform::WriteStep::Source, errno};
    text.source = after;
    copied = text;
    written.FollowUnseenArea(area->size, true);
    return platform::WriteOutcome{};
}

} // namespace

platform::WriteOutcome SaveDataFile(const std::string& dataPath,
                                    const std::function<std::string()>& headerAndQuickNote)
{
    std::string header;
    SeenTrace written;
    std::optional<platform::CopiedText> copied;
    UnseenArea unseen;
    bool inHead = true;
    // While the loader holds the data file, the replacement is refused: the stored note stays.
    const platform::WriteOutcome outcome = ReplaceDataFile(
        dataPath,
        [&](const platform::ReplaceTarget& old, platform::TextFileWriter& out) -> platform::WriteOutcome {
            // The new file is about the size of the old one, whose entry area it takes over.
            if (old.kind == platform::ReplaceTarget::Kind::Regular)
                written.ExpectSize(old.size);
            out.ObserveBytes([&](std::string_view bytes) {
                written.Feed(bytes);
                if (inHead)
                    unseen.diskHead.append(bytes);
            });
            header = headerAndQuickNote();
            // Another head than the file's own: what goes over differs from the file, and the
            // file need not be opened to find that out.
            if (SaveChangesTheFileLastSeen(dataPath, header))
                out.StopComparing();
            out.Write(header);
            inHead = false;
            if (old.kind != platform::ReplaceTarget::Kind::Regular)
                return {};
            // The file as last seen, with this very head: its entry area would go over byte for
            // byte into the bytes it already has. Most saves are such (an autosave tick, the end
            // of a session spent reading), and need not read the area to find it unchanged.
            if (SaveWouldWriteTheFileAsItStands(dataPath, header) && out.ContinueWithComparedRest())
                return {};
            if (const std::optional<platform::WriteOutcome> outcome =
                    copyAreaUnseen(dataPath, old.path, out, written, copied)) {
                unseen.from = copied ? copied->from : 0;
                return *outcome;
            }
            // The entry area goes over as it stands; a data file that cannot be read is never
            // replaced by one without its entries.
            int error = 0;
            copied = platform::CopyTextAfterLine(old.path, kSeparatorLine, out, &error);
            if (!copied)
                return {platform::WriteStep::Source, error};
            return {};
        },
        platform::WhenHeldOpen::KeepTemporary);
    if ((outcome.Replaced() && !outcome.unchanged) || outcome.failed == platform::WriteStep::SyncFolder)
        RememberSavedFile(dataPath, header, std::move(written), outcome.made, &unseen);
    // This save knows where it took the entry area from and where it put it: the index follows
    // the move instead of reading the whole file again.
    if (outcome.made)
        DataFileSectionIndex().FollowSave(dataPath, copied, *outcome.made, unseen.diskHead);
    return outcome;
}

platform::WriteOutcome RewriteDataFile(const std::string& dataPath, const std::optional<std::string>& fresh,
                                       const std::function<std::string(const std::string& old)>& build)
{
    SeenTrace written;
    SectionIndex::Scan indexed;
    const platform::WriteOutcome outcome = ReplaceDataFile(
        dataPath,
        [&](const platform::ReplaceTarget& old, platform::TextFileWriter& out) -> platform::WriteOutcome {
            out.ObserveBytes([&](std::string_view bytes) {
                written.Feed(bytes);
                indexed.Feed(bytes);
            });
            const bool missing = old.kind == platform::ReplaceTarget::Kind::Missing;
            if (missing && !fresh)
                return {platform::WriteStep::Source, ENOENT};
            const std::optional<std::string> text =
                missing ? fresh : platform::ReadTextFileForUpdate(old.path);
            if (!text)
                return {platform::WriteStep::Source, errno};
            out.Write(build(*text));
            return {};
        });
    if (outcome.Replaced() || outcome.failed == platform::WriteStep::SyncFolder)
        RememberWrittenFile(dataPath, std::move(written));
    // The whole file went through here: the next open needs no read of it.
    if (outcome.made)
        DataFileSectionIndex().FollowRewrite(dataPath, std::move(indexed), outcome.made);
    return outcome;
}

} // namespace store

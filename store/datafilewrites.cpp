// The writers of the data file: the save, the entry writers' rewrite, and the one replacement
// that both go through.
#include "store/datafilewrites.h"

#include "platform/textcopy.h"
#include "platform/textfilewriter.h"
#include "platform/textread.h"
#include "store/datafile.h"
#include "store/knownfile.h"
#include "store/runstate.h"
#include "store/sectionindex.h"

#include <cerrno>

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

platform::WriteOutcome SaveDataFile(const std::string& dataPath,
                                    const std::function<std::string()>& headerAndQuickNote)
{
    std::string header;
    SeenTrace written;
    std::optional<platform::CopiedText> copied;
    // While the loader holds the data file, the replacement is refused: the stored note stays.
    const platform::WriteOutcome outcome = ReplaceDataFile(
        dataPath,
        [&](const platform::ReplaceTarget& old, platform::TextFileWriter& out) -> platform::WriteOutcome {
            out.ObserveBytes([&written](std::string_view bytes) { written.Feed(bytes); });
            header = headerAndQuickNote();
            out.Write(header);
            if (old.kind != platform::ReplaceTarget::Kind::Regular)
                return {};
            // The file as last seen, with this very head: its entry area would go over byte for
            // byte into the bytes it already has. Most saves are such (an autosave tick, the end
            // of a session spent reading), and need not read the area to find it unchanged.
            if (SaveWouldWriteTheFileAsItStands(dataPath, header) && out.ContinueWithComparedRest())
                return {};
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
        RememberSavedFile(dataPath, header, std::move(written));
    // This save knows where it took the entry area from and where it put it: the index follows
    // the move instead of reading the whole file again.
    if (outcome.made)
        DataFileSectionIndex().FollowSave(dataPath, copied, *outcome.made);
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

// The data file as this program last loaded or wrote it, and the check every writer makes.
#include "store/knownfile.h"

#include "platform/linecursor.h"
#include "platform/textread.h"
#include "store/datafile.h"
#include "store/runstate.h"

#include <climits>
#include <functional>
#include <unistd.h>

namespace store
{

namespace
{

std::string linkTargetOf(const std::string& path)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        return {};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

/// The name's identity and link target as they are now.
void takeIdentity(SeenFile& seen)
{
    seen.identity = platform::IdentityOfPath(seen.path);
    seen.linkTarget = linkTargetOf(seen.path);
}

} // namespace

std::uint64_t ContentHash(std::string_view text)
{
    // Never stored: any hash that this process computes the same way each time will do, and
    // this one goes through a notebook of a hundred megabytes many times faster than byte by byte.
    return std::hash<std::string_view>{}(text);
}

void RememberDataFile(const std::string& path, std::string text)
{
    SeenFile seen;
    seen.path = path;
    seen.hash = ContentHash(text);
    seen.text = std::move(text);
    takeIdentity(seen);
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    run.seen = std::move(seen);
}

void RememberWrittenFile(const std::string& path, std::string text)
{
    if (LastSeen(path))
        RememberDataFile(path, std::move(text));
}

void RememberDataFileGone(const std::string& path)
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    if (run.seen && run.seen->path == path) {
        run.seen->identity.reset();
        run.seen->linkTarget.clear();
    }
}

void RememberSavedHead(const std::string& path, std::string_view head)
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    if (!run.seen || run.seen->path != path)
        return;
    SeenFile& seen = *run.seen;
    // The save copies the entry area of the file it replaces, which is the one seen last.
    const std::optional<std::size_t> area = EntryAreaStart(seen.text);
    // In place: a notebook of a million entries is not copied twice over for a new header.
    seen.text.replace(0, area.value_or(seen.text.size()), head);
    seen.hash = ContentHash(seen.text);
    takeIdentity(seen);
}

void ForgetDataFile()
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    run.seen.reset();
}

std::optional<SeenFile> LastSeen(const std::string& path)
{
    RunState& run = Run();
    const std::lock_guard lock(run.seenMutex);
    if (!run.seen || run.seen->path != path)
        return std::nullopt;
    return run.seen;
}

bool ChangedSinceLastSeen(const std::string& path)
{
    RunState& run = Run();
    std::uint64_t hash = 0;
    {
        const std::lock_guard lock(run.seenMutex);
        if (!run.seen || run.seen->path != path)
            return false;
        SeenFile now{path, {}, {}, {}, 0};
        takeIdentity(now);
        if (now.identity == run.seen->identity && now.linkTarget == run.seen->linkTarget)
            return false;
        if (!now.identity || !run.seen->identity)
            return true;
        hash = run.seen->hash;
    }
    // Another inode or other times: a sync tool may have written the same bytes again, which
    // changes nothing that the user could lose.
    const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
    if (!text || ContentHash(*text) != hash)
        return true;
    const std::lock_guard lock(run.seenMutex);
    if (run.seen && run.seen->path == path && run.seen->hash == hash)
        takeIdentity(*run.seen);
    return false;
}

std::optional<std::size_t> EntryAreaStart(std::string_view text)
{
    platform::LineCursor lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (line == kSeparatorLine)
            return lines.Position();
    }
    return std::nullopt;
}

} // namespace store

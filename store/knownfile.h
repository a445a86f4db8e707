#pragma once

#include "platform/contenthash.h"
#include "platform/fileidentity.h"
#include "platform/linecursor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{
class TextFileWriter;
}

// The data file as this program last loaded or wrote it. Another program (a sync tool, an
// editor, a second session) may change the file at any time; every writer compares the file on
// disk with this picture first, so that a change it did not make is taken in, never written over.
//
// A small file's bytes are kept in memory. A large one's are not: a notebook of a million
// entries would cost its whole size again. The file is then kept open instead, so that after a
// rename or a deletion by another program the bytes last seen can still be read; see SeenBytes.
namespace store
{

struct SeenBytes;

struct SeenFile {
    /// The data file's name, as the store reaches it.
    std::string path;
    /// The file that the name led to (through a link); nullopt when there was none.
    std::optional<platform::FileIdentity> identity;
    /// What the name's link pointed to; empty when the name was no link.
    std::string linkTarget;
    /// A hash of the file's bytes as they stand on disk; nullopt after a save that copied the
    /// entry area without looking at it, until a comparison works it out from `bytes`.
    std::optional<std::uint64_t> hash;
    /// Where those bytes can be read again. Shared: a SeenFile is cheap to copy.
    std::shared_ptr<const SeenBytes> bytes;
    /// The file's bytes up to the entry area (its first separator line included) when every
    /// line of the file ends in CR LF, as a save writes them; null otherwise. A save of the
    /// same header into the file as it was seen then writes the file exactly as it stands.
    std::shared_ptr<const std::string> canonicalHead;
};

/// Files up to this size (on disk) are kept in memory as they were last seen; 4 MiB holds
/// tens of thousands of entries and is copied in a moment, and up to it a rewrite in place by
/// another program can never take the last-seen bytes away.
inline constexpr std::size_t kSeenBytesInMemoryLimit = std::size_t(4) << 20;
/// For tests: files larger than `bytes` count as large; 0 restores kSeenBytesInMemoryLimit.
void SetSeenBytesInMemoryLimitForTesting(std::size_t bytes);

/// What one read or write of the whole data file passes by, taken as it goes: the hash of its
/// bytes in disk form, and the bytes themselves while the file is small.
class SeenTrace
{
public:
    SeenTrace();
    void Feed(std::string_view raw);
    /// About how many bytes are to come: a file over the in-memory limit is not held from its
    /// first byte, only to be dropped when the limit is passed, and a smaller one is held in
    /// one allocation.
    void ExpectSize(std::uint64_t bytes);
    /// The hash of every byte fed; nullopt after FollowHeldArea() took bytes without hashing
    /// them: the file's hash is then worked out from the held bytes when a comparison needs it.
    std::optional<std::uint64_t> Hash() const;
    /// Whether every byte was fed: no area went by unseen (FollowUnseenArea).
    bool SawEverything() const { return m_sawEverything; }
    /// Where the entry area starts among the bytes fed (after the first separator line);
    /// nullopt while none was fed, or when the head was too large to follow.
    std::optional<std::uint64_t> AreaStart() const;
    /// `size` more bytes went into the file without being fed: an entry area copied from a
    /// file whose line ends are all CR LF when `canonical`. Their hash is not known here.
    void FollowUnseenArea(std::uint64_t size, bool canonical);
    /// The entry area went into the file from the held bytes of the file last seen, whose line
    /// ends are all CR LF (see AreaToCopyUnseen), as the last bytes of the file: held as Feed()
    /// holds bytes, but neither hashed nor looked through for line ends, which the file last
    /// seen already told. Fed as any bytes when holding them would pass the in-memory limit.
    void FollowHeldArea(std::string_view area);
    std::uint64_t Size() const { return m_hasher.Size() + m_unhashed; }
    /// Whether every byte fed is still held: the file was small.
    bool HoldsBytes() const { return m_holdsBytes; }
    std::string TakeBytes() { return std::move(m_bytes); }
    /// The bytes up to the entry area, when every line end fed was CR LF (see SeenFile).
    std::shared_ptr<const std::string> TakeCanonicalHead();

private:
    void followHead(std::string_view raw);
    void followLineEnds(std::string_view raw);

    platform::ContentHasher m_hasher;
    std::string m_bytes;
    bool m_holdsBytes = true;
    std::size_t m_limit;
    platform::LineEndSearch m_areaStart;
    std::string m_head;
    bool m_headComplete = false;
    bool m_headKept = true;
    bool m_lineEndsCanonical = true;
    bool m_sawEverything = true;
    bool m_lastWasCarriageReturn = false;
    /// Bytes held but not hashed (FollowHeldArea).
    std::uint64_t m_unhashed = 0;
};

/// Remembers that the file at `path` holds what `trace` saw a read of it pass, the file having
/// been `readAs` from the read's start to its end. Replaces whatever was remembered before.
void RememberReadFile(const std::string& path, SeenTrace&& trace, const platform::FileIdentity& readAs);
/// After a rewrite that wrote what `trace` saw, when the file at `path` is remembered at all.
void RememberWrittenFile(const std::string& path, SeenTrace&& trace);
/// An entry area that a save copied from the file last seen without looking at it (see
/// AreaToCopyUnseen): `diskHead`, the bytes the save wrote before it; `from`, where it
/// starts in the file last seen.
struct UnseenArea {
    std::string diskHead;
    std::uint64_t from = 0;
};
/// After a save that wrote `head` (memory text) and kept the entry area as it was; `trace` saw
/// the whole new file go by, but for the area `unseen`, if given. `made`: the new file as the
/// name showed it right after the rename; nullopt when the name stood for another file then.
void RememberSavedFile(const std::string& path, std::string_view head, SeenTrace&& trace,
                       const std::optional<platform::FileIdentity>& made, const UnseenArea* unseen = nullptr);

/// The entry area of the file last seen at `path`, when a save may take it over without
/// reading the file: every line end of it is CR LF (so it goes over as text mode would write
/// it), and either the file is small and its bytes are held here (`held`), or they can still be
/// read to work out the new file's hash when a comparison needs it. The caller still checks
/// that the file it takes the area from is `identity`.
struct AreaToCopy {
    platform::FileIdentity identity;
    std::uint64_t from = 0;
    std::uint64_t size = 0;
    /// The whole file last seen, in disk form, when it is held in memory; null otherwise.
    std::shared_ptr<const std::string> held;
};
std::optional<AreaToCopy> AreaToCopyUnseen(const std::string& path);
/// Remembers that nothing stands at `path` now; what was seen last can still be read.
void RememberDataFileGone(const std::string& path);
/// Forgets the data file: no write compares any more (the program ends, or the window that
/// loaded it goes).
void ForgetDataFile();

/// What is remembered for `path` (a cheap copy, sharing the bytes); nullopt when nothing is.
std::optional<SeenFile> LastSeen(const std::string& path);
/// Whether the bytes last seen are kept in memory (and a rewrite in place cannot take them).
bool HeldInMemory(const SeenFile& seen);

/// The text of the file last seen, in memory form (every CR dropped); nullopt when its bytes
/// can be read nowhere any more (see SeenBytes).
std::optional<std::string> LastSeenText(const SeenFile& seen);
/// Writes the file last seen into `out`, byte for byte where its bytes are still at hand, in
/// text form otherwise. False when they can be read nowhere any more, or a read failed.
bool WriteLastSeenFile(const SeenFile& seen, platform::TextFileWriter& out);

/// Whether a save of `header` (memory text) over the file at `path`, its entry area copied
/// over, would write exactly the bytes that the file holds: it is the file last seen, and that
/// one's head is `header` in disk form. Reads no more than the file's identity while the file
/// is as it was seen. Safe on any thread.
bool SaveWouldWriteTheFileAsItStands(const std::string& path, std::string_view header);

/// Whether a save of `header` (memory text) into the file last seen at `path` writes other
/// bytes than that file holds: that file's head, in disk form, is another. False when this is
/// not known (no head seen, or one with other line ends than a save writes).
bool SaveChangesTheFileLastSeen(const std::string& path, std::string_view header);

/// Whether the file at `path` may have changed since it was last seen here: another file,
/// another link target, other times or size and, when only the times differ, other bytes.
/// False when nothing is remembered for `path`. Safe on any thread.
bool ChangedSinceLastSeen(const std::string& path);
/// ChangedSinceLastSeen() that hands every byte of its read of the file, when it makes one,
/// to `alsoRaw` (in disk form), and the identity that read saw to `readAs` (size -1 when it
/// made none, failed, or the file changed during it): the take-in of another program's change
/// indexes the file from that read.
bool ChangedSinceLastSeen(const std::string& path, const std::function<void(std::string_view)>& alsoRaw,
                          platform::FileIdentity* readAs);
/// ChangedSinceLastSeen() without its read of the bytes: whether the name `path` leads to
/// another file, link target, size or times than the one last seen. Safe on any thread.
bool IdentityChangedSinceLastSeen(const std::string& path);

/// Reads the file at `path` whole, in memory form, showing its bytes to `trace` as they pass;
/// `readAs` gets the file's identity when nothing changed it during the read. nullopt when it
/// cannot be opened or read to its end.
std::optional<std::string> ReadDataFileText(const std::string& path, SeenTrace& trace,
                                            platform::FileIdentity& readAs);

/// Where the first line that equals the separator line ends in `text` (the entry area starts
/// there); nullopt when there is none.
std::optional<std::size_t> EntryAreaStart(std::string_view text);

} // namespace store

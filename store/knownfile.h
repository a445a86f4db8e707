#pragma once

#include "platform/fileidentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The data file as this program last loaded or wrote it. Another program (a sync tool, an
// editor, a second session) may change the file at any time; every writer compares the file on
// disk with this picture first, so that a change it did not make is taken in, never written over.
namespace store
{

struct SeenFile {
    /// The data file's name, as the store reaches it.
    std::string path;
    /// The file that the name led to (through a link); nullopt when there was none.
    std::optional<platform::FileIdentity> identity;
    /// What the name's link pointed to; empty when the name was no link.
    std::string linkTarget;
    /// The text in memory form (every CR dropped), and its hash.
    std::string text;
    std::uint64_t hash = 0;
};

/// What a data file holds, as a number that a changed byte changes but for a one in 2^64 chance.
std::uint64_t ContentHash(std::string_view text);

/// Remembers that the data file at `path` holds `text` now; the name's identity is taken at
/// this moment. Replaces whatever was remembered before.
void RememberDataFile(const std::string& path, std::string text);
/// Remembers that nothing stands at `path` now, and that its last text was `text`.
void RememberDataFileGone(const std::string& path);
/// After a rewrite that wrote `text`, when the file at `path` is remembered at all.
void RememberWrittenFile(const std::string& path, std::string text);
/// After a save that kept the entry area: the file now starts with `head`.
void RememberSavedHead(const std::string& path, std::string_view head);
/// Forgets the data file: no write compares any more (the program ends, or the window that
/// loaded it goes).
void ForgetDataFile();

/// A copy of what is remembered for `path`; nullopt when nothing is.
std::optional<SeenFile> LastSeen(const std::string& path);

/// Whether the file at `path` may have changed since it was last seen here: another file,
/// another link target, other times or size and, when only the times differ, other bytes.
/// False when nothing is remembered for `path`. Safe on any thread.
bool ChangedSinceLastSeen(const std::string& path);

/// Where the first line that equals the separator line ends in `text` (the entry area starts
/// there); nullopt when there is none.
std::optional<std::size_t> EntryAreaStart(std::string_view text);

} // namespace store

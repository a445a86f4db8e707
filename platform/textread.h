#pragma once

#include "platform/fileidentity.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reading files in text mode: on disk every line ends CR LF, in memory with a single LF.
// Reading drops every CR, on every platform, so a data file moves between systems unchanged.
namespace platform
{

/// Drops every CR of `size` bytes in place; the length that is left.
std::size_t DropCarriageReturns(char* begin, std::size_t size);

/// A line as a text-mode read gives it: every CR dropped. Uses `scratch` only when a CR
/// stands anywhere but at the end.
std::string_view TextOfLine(std::string_view raw, std::string& scratch);

/// Reads a whole file in text mode; the file must open for reading and writing ("r+t"), as
/// the store opens the data file. nullopt when it cannot be opened or read to its end: a
/// missing file, a directory or a read-only file. Only a regular file is read (see
/// FindReplaceTarget()); a FIFO, device or socket counts as a file that cannot be opened,
/// and nothing waits for it.
std::optional<std::string> ReadTextFileForUpdate(const std::string& path);

/// Reads a file as ReadTextFileForUpdate() does, but hands its text to `onPiece` in pieces
/// of at most `pieceSize` bytes (every CR dropped) and never holds it whole. False when the
/// file cannot be opened or read to its end: the pieces handed over so far are then no
/// file's text and are to be thrown away.
bool ReadTextFileForUpdateInPieces(const std::string& path,
                                   const std::function<void(std::string_view)>& onPiece,
                                   std::size_t pieceSize = std::size_t(1) << 20);

/// Reads a file as ReadTextFileForUpdateInPieces() does, but hands over its bytes as they
/// stand on disk; `onPiece` may change them in place, and stops the read by returning false.
/// `unchanged`, if given, gets the file's identity when nothing changed the file from the open
/// to the end of the read, otherwise an identity of no file (size -1).
bool ReadFileForUpdateInPieces(const std::string& path,
                               const std::function<bool(char*, std::size_t)>& onPiece,
                               std::size_t pieceSize = std::size_t(1) << 20,
                               FileIdentity* unchanged = nullptr);

/// Reads a file as ReadFileForUpdateInPieces() does, but hands over its bytes as they stand on
/// disk in pieces of whole lines: each piece but the last ends with a line feed, and the last
/// (`last` true, empty when the file ends with a line feed) is the line after the last line
/// feed. A piece is at most `pieceSize` bytes unless one line is longer, which then comes
/// whole. `onLines` may change the bytes in place and stops the read by returning false.
bool ReadFileForUpdateInLines(const std::string& path,
                              const std::function<bool(char*, std::size_t, bool last)>& onLines,
                              std::size_t pieceSize = std::size_t(1) << 18);

/// Whether every CR of `bytes` stands directly before a line feed, or is their last byte:
/// then each line of the text-mode read is the line on disk without its final CR. Checks many
/// bytes a step rather than one CR after another, which in a file of CR LF lines would be
/// once a line.
bool OnlyLineEndCarriageReturns(std::string_view bytes);

} // namespace platform

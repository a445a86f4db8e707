#pragma once

#include <string_view>

// The line-end check that lets a copy take disk bytes as they stand: text whose line ends
// are all CR LF reads in text mode and writes back to exactly the same bytes.
namespace platform
{

/// Whether every CR stands before an LF and every LF after a CR: text that reads in text
/// mode and writes back to exactly the same bytes.
bool IsCanonicalDiskText(std::string_view bytes);

/// Whether every byte but the first is an LF exactly when the byte before it is a CR: every
/// LF follows a CR and every CR but a last one stands before an LF. Fast enough to run over
/// the whole entry area at each save.
bool LineEndPairsHold(std::string_view bytes);

/// The rest of the canonical form, which LineEndPairsHold() leaves out: the text neither
/// starts with an LF nor ends with a CR.
bool LineEndsHoldAtTheEnds(std::string_view bytes);

} // namespace platform

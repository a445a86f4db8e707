#pragma once

#include "platform/writeoutcome.h"

namespace store
{

/// Whether the new data file stands under its name. A replacement whose folder could not be
/// synced after the rename has made the change: it is logged on stderr and counts as made, as
/// a warning would have the user make the same change a second time.
bool ChangeInPlace(const platform::WriteOutcome& outcome);

} // namespace store

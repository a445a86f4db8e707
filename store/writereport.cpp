/*
 * Turns the outcome of a file replacement into yes or no: a failed folder sync alone is logged and
 * counts as success, otherwise Replaced() decides.
 */
#include "store/writereport.h"

#include <cstdio>
#include <cstring>

namespace store
{

bool ChangeInPlace(const platform::WriteOutcome& outcome)
{
    if (outcome.failed != platform::WriteStep::SyncFolder)
        return outcome.Replaced();
    std::fprintf(stderr,
                 "Scriva: the data file was replaced, but its folder could not be synced to the disk (%s); "
                 "the change is made, and a crash before the system writes the folder may undo it.\n",
                 std::strerror(outcome.error));
    return true;
}

} // namespace store

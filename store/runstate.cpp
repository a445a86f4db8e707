#include "store/runstate.h"

#include <atomic>

namespace store
{
namespace
{

/// Set on the window's thread before the save worker starts, read by both.
std::atomic<RunState*> current{nullptr};

} // namespace

RunState::RunState() : m_previous(current.exchange(this)) {}

RunState::~RunState()
{
    // The worker ends first, while this is still the state its queued saves find.
    saveWorker.Wait();
    current.store(m_previous);
}

RunState& Run()
{
    if (RunState* state = current.load())
        return *state;
    static RunState madeAtFirstUse;
    return madeAtFirstUse;
}

SectionIndex& DataFileSectionIndex()
{
    return Run().sectionIndex;
}

} // namespace store

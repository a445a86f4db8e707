#include "store/runstate.h"

namespace store
{

RunState& Run()
{
    static RunState state;
    return state;
}

SectionIndex& DataFileSectionIndex()
{
    return Run().sectionIndex;
}

} // namespace store

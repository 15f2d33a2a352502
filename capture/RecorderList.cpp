/*
 * Keeps one process-wide maker in a function-local static; MakeRecorderList calls it, or returns
 * null when none is installed.
 */
#include "capture/RecorderList.h"

namespace {
RecorderListMaker &Maker()
{
    static RecorderListMaker maker;
    return maker;
}
} // namespace

void InstallRecorderListMaker(RecorderListMaker maker)
{
    Maker() = std::move(maker);
}

std::unique_ptr<RecorderList> MakeRecorderList()
{
    return Maker() ? Maker()() : nullptr;
}

#pragma once
// The H.264 recorders, as the capture-card list sees them. The recorder
// library sits above this layer, so app/ installs a maker before the capture
// manager is built; each CCaptureDevEnumerator makes its own list with it at
// construction and drops it at destruction. Without a maker there are no
// recorders.

#include "capture/CaptureDevBase.h"

#include <functional>
#include <memory>
#include <vector>

class RecorderList
{
public:
    virtual ~RecorderList() = default;
    // Appends the present recorders in the list's own order. Any thread.
    virtual void AppendRecorders(std::vector<std::shared_ptr<CaptureDevBase>> &devices) = 0;
};

using RecorderListMaker = std::function<std::unique_ptr<RecorderList>()>;

// Main thread, before the capture manager exists; an empty maker uninstalls.
void InstallRecorderListMaker(RecorderListMaker maker);
std::unique_ptr<RecorderList> MakeRecorderList();

#pragma once
// The end of a benchmark's node chain: the shared test sink, counting only
// (it allocates nothing per packet).

#include "support/NodeTestSupport.h"

class CountingSink : public RecordingSink
{
public:
    CountingSink() : RecordingSink("Sink", false) {}
};

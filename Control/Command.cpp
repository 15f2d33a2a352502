#include "Control/Command.h"

#include "Control/AppEvents.h"

// The custom event types live in the registry; the event classes must agree.
static_assert(int(kAssertionEventType) == int(kAssertionEventTypeId), "AppEvents.h and CommandIds.h disagree");
static_assert(int(kQuitEventType) == int(kQuitEventTypeId), "AppEvents.h and CommandIds.h disagree");
static_assert(int(kExecuteCommandEventType) == int(kExecuteCommandEventTypeId), "AppEvents.h and CommandIds.h disagree");

Command::~Command() = default;

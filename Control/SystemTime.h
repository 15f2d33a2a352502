#pragma once
// The program's one clock and the framework's small platform queries.

#include <string>

// Whole milliseconds since the process started, from a monotonic clock: never
// goes backwards and ignores changes of the wall clock. Lock-free.
double GetSystemTimeMillisec();
double GetSystemTimeMillisecDirect();

// Features of another desktop platform; always false here.
bool AeroSupport();
bool AeroCanBeDisabled();
bool Directx10Support();

// Removes leading and trailing spaces (character 32 only) in place.
void trimItFrombothSides(std::string &s);

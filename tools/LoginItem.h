#pragma once
// Starting the program at login (the main window's menu entry), through the
// user's autostart entry. Main thread.

// True when NumLoginItem() is 0 or more.
bool IsLoginItem();

// 0 when the user's autostart entry starts this program, -1 otherwise.
int NumLoginItem();

// true: writes the entry for this program; false: removes it when it is
// ours. Failures are logged.
void SetLoginItem(bool enable);

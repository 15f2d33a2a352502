#pragma once
// Stand-in for the web view factory. The web client itself is
// web/APIModule.h, the usage analytics web/MixPanel.h.

#include "web/APIModule.h"



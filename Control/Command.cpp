/*
 * Defines the command base class's out-of-line virtual destructor.
 */
#include "Control/Command.h"

Command::~Command() = default;

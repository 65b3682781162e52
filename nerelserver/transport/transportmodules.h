#pragma once
/* The transport modules' entries of the dispatcher's module table: the bearer manager, the
 * connection database, WDP and WTP start in the dispatcher's order and stop on its shutdown. */
#include "stackmodules.h"

void transport_fillStackModules(device_StackModules *m);

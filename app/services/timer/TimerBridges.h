#pragma once
// The focus timer's two bridges to the host program: the menu-bar text and the floating window.
#include "services/timer/MacMenuBarService.h"
#include "services/timer/PipService.h"

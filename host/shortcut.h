#pragma once
// "/api/shortcut": shortcuts to the running program on the desktop and among the system's
// programs, made on the user's request.

#include "api.h"

// Once per run, a program that runs from the temporary folder answers {"warn": text} and makes
// nothing: it is better copied to a folder of its own first. Otherwise {"places": [{"path",
// "made"}]}, with "missed" when a place got none; an error when none has a shortcut.
Outcome shortcutRoute(const Request&);

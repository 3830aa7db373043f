/*
 * Defines the timer's logging category, with debug messages off by default.
 */
#include "services/timer/TimerLog.h"

Q_LOGGING_CATEGORY(lcTimer, "strivora.timer", QtInfoMsg)

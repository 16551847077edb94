#pragma once
// Device 0's output state in one line for the user: the driver, its latency
// target and what was measured, the period, underruns, real-time scheduling.

#include "platform/base/uAudioOutput.h"

#include <QString>

QString AudioStatusText(const TAudioStatus& s);

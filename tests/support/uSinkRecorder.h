#pragma once
// Records what the test PulseAudio daemon's null sink plays, through parec on
// the sink's monitor: mono float samples at 48 kHz. The server is
// BRINDLET_TEST_PULSE_SERVER when set (a test that hides the server from the
// program still hears the sink), else PULSE_SERVER.

#include "support/uProcessRecorder.h"

#include <vector>

class TSinkRecorder : public TProcessRecorder {
public:
    // True when a PulseAudio server for tests is set (scripts/with-test-servers.sh).
    static bool Available();
    // Starts parec and waits until samples flow at full rate (a new recorder can
    // get nothing for a second or two). False when it never does.
    bool Start(int timeoutMs = 8000);
    // Samples recorded so far.
    std::vector<float> Samples();
};

#pragma once
// Records what ALSA's "default" plays in the test VM (scripts/with-vm.sh),
// where card 0 is the loopback card: arecord on its capture side
// (plughw:Loopback,1,0), its left channel as float samples at 48 kHz. The
// same use as TSinkRecorder's.

#include "support/uProcessRecorder.h"

#include <vector>

class TLoopbackRecorder : public TProcessRecorder {
public:
    // True when this machine has the loopback card.
    static bool Available();
    // Starts arecord and waits until samples flow; false when they never do.
    bool Start(int timeoutMs = 8000);
    // Samples recorded so far.
    std::vector<float> Samples();
    // Records for ms more, and returns everything recorded so far.
    std::vector<float> RecordFor(int ms);
};

#pragma once
// Real-time scheduling for the thread that renders sound, where the system
// grants it: SCHED_FIFO when the process may set it itself (root, or an
// rtprio limit from /etc/security/limits.d), else RealtimeKit over the system
// D-Bus, which desktops run for this. Anything refused is left as it is.

#include <atomic>
#include <memory>

// Asks for the calling thread. The first way answers at once; RealtimeKit is
// asked from a thread of its own, so the caller never waits for D-Bus.
// granted becomes true when either way succeeded.
void RequestRealtime(std::shared_ptr<std::atomic<bool>> granted);

// The priority asked for: low among real-time threads, above every normal one.
inline constexpr int kRealtimePriority = 10;

/*
 * Keeps one observer behind an atomic pointer: installing swaps it and deletes the old one, and
 * notifying calls it unless the pointer is null.
 */
#include "platform/winmm/uMidiOutObserver.h"

#include <atomic>

namespace {

std::atomic<TMidiObserver*> gObserver{nullptr};

} // namespace

void SetMidiOutObserver(TMidiObserver observer) {
    TMidiObserver* next = observer ? new TMidiObserver(std::move(observer)) : nullptr;
    delete gObserver.exchange(next, std::memory_order_acq_rel);
}

void NotifyMidiOutObserver(const TMidiEvent& event) {
    if (TMidiObserver* o = gObserver.load(std::memory_order_acquire)) (*o)(event);
}

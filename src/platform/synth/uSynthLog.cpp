/*
 * Two C callbacks, one for FluidSynth and one for ALSA, find the capture to fill through a
 * thread-local pointer to the innermost TCaptureLog. Captures nest like a stack: each saves the
 * pointer and the ALSA handler it replaces and puts them back when destroyed. They must therefore
 * end on the thread that made them, in reverse order.
 */
#include "platform/synth/uSynthLog.h"
#include "platform/synth/uFluidLib.h"

#include <fluidsynth.h>

// alsa-lib 1.2.8's error.h declares without C linkage.
extern "C" {
#include <alsa/asoundlib.h>
}

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

thread_local TCaptureLog* tCapture = nullptr;

bool LogLineAllowed() {
    static std::atomic<long long> second{0};
    static std::atomic<int> lines{0};
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The first message of a new second restarts the count: of eight in one second, five pass and
    // three are dropped.
    if (second.exchange(now) != now) lines = 0;
    return ++lines <= 5;
}

void LogToUs(int level, const char* message, void*) {
    if (tCapture) {
        tCapture->Add(QString::fromUtf8(message));
        return;
    }
    if (!LogLineAllowed()) return;
    const char* kind = level <= FLUID_ERR ? "error" : "warning";
    std::fprintf(stderr, "fluidsynth: %s: %s\n", kind, message);
}

void AlsaToUs(const char*, int, const char*, int, const char* fmt, va_list args) {
    char text[512];
    // Longer messages are cut to 511 bytes plus the ending zero.
    std::vsnprintf(text, sizeof(text), fmt, args);
    if (tCapture) tCapture->AddAlsa(QString::fromLocal8Bit(text));
}

} // namespace

void InstallSynthLog() {
    // Returning before call_once leaves the flag unspent, so a later call can still install the
    // handlers.
    if (!FluidLib()) return;
    static std::once_flag once;
    std::call_once(once, [] {
        Fluid().fluid_set_log_function(FLUID_PANIC, LogToUs, nullptr);
        Fluid().fluid_set_log_function(FLUID_ERR, LogToUs, nullptr);
        Fluid().fluid_set_log_function(FLUID_WARN, LogToUs, nullptr);
        Fluid().fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        Fluid().fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

TCaptureLog::TCaptureLog()
    : FOuter(tCapture), FOuterAlsa(reinterpret_cast<TAlsaHandler>(snd_lib_error_set_local(AlsaToUs))) {
    tCapture = this;
}

TCaptureLog::~TCaptureLog() {
    tCapture = FOuter;
    snd_lib_error_set_local(reinterpret_cast<snd_local_error_handler_t>(FOuterAlsa));
}

QString TCaptureLog::Take() {
    if (!FAlsa.isEmpty()) FLines.append(QStringLiteral("ALSA: ") + FAlsa);
    QString s = FLines.join(QStringLiteral("；"));
    FLines.clear();
    FAlsa.clear();
    return s;
}

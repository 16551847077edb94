/*
 * Learns the JACK server's rate by opening a short-lived client that may not start a server, then
 * closing it again.
 */
#include "platform/synth/uJackProbe.h"
#include <QCoreApplication>

#include <jack/jack.h>

int JackServerRate(QString& why) {
    // libjack tells a missing server on stderr; the caller tells the user.
    static const bool quiet = [] {
        // These handlers are global to libjack, so the static sets them once for the process,
        // before the first open can print anything.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        return true;
    }();
    (void)quiet;
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Brindlet-probe", JackNoStartServer, &status);
    if (!client) {
        why = (status & JackServerFailed)
                  ? QCoreApplication::translate("AudioOutput", "JACK 服务器没有运行")
                  : QCoreApplication::translate("AudioOutput", "无法连接 JACK 服务器（状态 0x%1）")
                        .arg(int(status), 0, 16);
        return 0;
    }
    const int rate = int(jack_get_sample_rate(client));
    jack_client_close(client);
    return rate;
}

#include "platform/pipewire/uPipeWireConfig.h"

#include <pipewire/pipewire.h>

#include <cstdio>

namespace {

// The library the program runs with, not the headers it was built against
// (pw_check_library_version is newer than PipeWire 0.3.65).
bool LibraryAtLeast(int major, int minor) {
    int ma = 0, mi = 0;
    const char* v = pw_get_library_version();
    if (!v || std::sscanf(v, "%d.%d", &ma, &mi) != 2) return false;
    return ma > major || (ma == major && mi >= minor);
}

} // namespace

pw_properties* NewClientProperties(bool realtime) {
    if (LibraryAtLeast(1, 2))
        return pw_properties_new(PW_KEY_CONFIG_NAME, "client.conf", "module.rt", realtime ? "true" : "false",
                                 nullptr);
    return pw_properties_new(PW_KEY_CONFIG_NAME, realtime ? "client-rt.conf" : "client.conf", nullptr);
}

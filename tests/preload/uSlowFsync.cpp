// A slow disk for the program under test, loaded with LD_PRELOAD: fsync and
// fdatasync wait BRINDLET_TEST_FSYNC_MS milliseconds before they do their work.
#include <cstdlib>
#include <dlfcn.h>
#include <time.h>

namespace {

void Wait() {
    const char* ms = std::getenv("BRINDLET_TEST_FSYNC_MS");
    const long n = ms ? std::strtol(ms, nullptr, 10) : 0;
    if (n <= 0) return;
    timespec t{n / 1000, (n % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

template <class F> F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    Wait();
    static const auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    Wait();
    static const auto next = Next<int (*)(int)>("fdatasync");
    return next(fd);
}

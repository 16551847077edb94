/*
 * Binds FluidSynth at run time: the first call resolves every listed function into one static
 * table, and later calls return that first result, even a failed one. One missing symbol fails the
 * whole table, so callers need not check single pointers.
 */
#include "platform/synth/uFluidLib.h"

#include <dlfcn.h>

const TFluidLib* FluidLib() {
    static const TFluidLib* const lib = []() -> const TFluidLib* {
        void* handle = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static TFluidLib l;
        bool all = true;
#define BRINDLET_FLUID_RESOLVE(name)                                                                         \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(handle, #name));                                       \
    all = all && l.name;
        BRINDLET_FLUID_FUNCTIONS(BRINDLET_FLUID_RESOLVE)
#undef BRINDLET_FLUID_RESOLVE
        return all ? &l : nullptr;
    }();
    return lib;
}

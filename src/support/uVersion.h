#pragma once
// The program's version, as the build gives it (the project's version in CMake).

#ifndef BRINDLET_VERSION
#define BRINDLET_VERSION "0"
#endif

inline constexpr char BrindletVersion[] = BRINDLET_VERSION;

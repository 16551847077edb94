#pragma once
// A device's product name from the szPname of its capabilities record.

#include "platform/base/uMmTypes.h"

#include <QString>
#include <cstddef>

// Up to the first zero, never past the array: a name that fills all of it has none.
inline QString DeviceName(const WCHAR (&szPname)[MAXPNAMELEN]) {
    std::size_t n = 0;
    while (n < MAXPNAMELEN && szPname[n] != 0)
        ++n;
    return QString::fromUtf16(szPname, qsizetype(n));
}

/*
 * Looks a code up in the given table and copies its translated text, cut to fit, into the caller's
 * buffer.
 */
#include "platform/winmm/uMmErrorText.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>

MMRESULT CopyErrorText(std::span<const TErrorText> table, MMRESULT mmrError, LPWSTR pszText, UINT cchText) {
    if (!pszText || cchText == 0) return MMSYSERR_INVALPARAM;
    for (const TErrorText& e : table) {
        if (e.Code != mmrError) continue;
        const QString text = QCoreApplication::translate("MMSystem", e.Text);
        const std::size_t n = std::min<std::size_t>(std::size_t(text.size()), cchText - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, pszText);
        pszText[n] = 0;
        return MMSYSERR_NOERROR;
    }
    // An unknown code still leaves an empty, terminated string instead of the buffer's old
    // content.
    pszText[0] = 0;
    return MMSYSERR_BADERRNUM;
}

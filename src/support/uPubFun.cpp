#include "support/uPubFun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>

QString AppPath;
std::uint8_t OSFamily = 0;
std::uint8_t OSPlatform = 0;
std::uint8_t OSArch = 0;

namespace {

struct FamilyRow {
    int platformId;
    float version; // 0 matches any version
    const char* label;
};

// In table order: the first exact match wins.
const FamilyRow kFamilies[] = {
    {0, 0, "Windows 32"},        {1, 4.0f, "Windows 95"},    {1, 4.1f, "Windows 98"},
    {1, 4.9f, "Windows Me"},     {1, 0, "Windows 9x"},       {2, 3.51f, "Windows NT 3.51"},
    {2, 4.0f, "Windows NT 4.0"}, {2, 5.0f, "Windows 2000"},  {2, 5.1f, "Windows Xp"},
    {2, 5.2f, "Windows 2003"},   {2, 6.0f, "Windows Vista"}, {2, 6.1f, "Windows 7"},
    {2, 6.2f, "Windows 8"},      {2, 6.3f, "Windows 8.1"},   {2, 10.0f, "Windows 10"},
};

// major.minor with the minor read as decimal digits, rounded to two decimals.
// Parsed by hand so the user's decimal separator plays no part.
float VersionValue(int major, int minor) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    const QString s = QString::fromLatin1(text);
    bool ok = false;
    const float v = QLocale::c().toFloat(s, &ok);
    if (!ok) return -1;
    return static_cast<float>(std::lround(v * 100.0f)) / 100.0f;
}

} // namespace

std::uint8_t OSFamilyOf(int platformId, int major, int minor) {
    const float value = VersionValue(major, minor);
    for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
        const FamilyRow& row = kFamilies[i];
        if (row.platformId != platformId) continue;
        if (row.version == 0 || row.version == value) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

std::uint8_t OSArchOf(const QString& machine) {
    if (machine == "x86_64" || machine == "amd64") return 1;
    if (machine == "aarch64" || machine == "arm64") return 3;
    if (machine.startsWith("arm")) return 2;
    if (machine.size() == 4 && machine.startsWith('i') && machine.endsWith("86")) return 0;
    return 255;
}

QString FamilyLabel(std::uint8_t family) {
    const char* name = family >= 1 && family <= std::size(kFamilies) ? kFamilies[family - 1].label : "None";
    return QCoreApplication::translate("PubFun", "系列：") + QString::fromLatin1(name);
}

QString PlatformLabel(std::uint8_t platform) {
    static const char* const names[] = {"Windows", "MacOS", "iOS", "Android", "WinRT", "Linux"};
    return QCoreApplication::translate("PubFun", "系统：") +
           QString::fromLatin1(platform < 6 ? names[platform] : "None");
}

QString ArchLabel(std::uint8_t arch) {
    static const char* const names[] = {"IntelX86", "IntelX64", "ARM32", "ARM64"};
    return QCoreApplication::translate("PubFun", "架构：") +
           QString::fromLatin1(arch < 4 ? names[arch] : "None");
}

namespace {

// Fills OSFamily, OSPlatform and OSArch from the running system.
void DetectOSVersion() {
    // Not a Windows system: no platform identifier matches, so the family is 0.
    OSFamily = 0;
    OSPlatform = 5;
    utsname u{};
    // A machine of none of the four is told as unknown ("None"), not as the code left from before.
    if (uname(&u) == 0) OSArch = OSArchOf(QString::fromLatin1(u.machine));
}

} // namespace

QString GetOSDescription() {
    DetectOSVersion();
    return ArchLabel(OSArch) + "\r\n" + PlatformLabel(OSPlatform) + "\r\n" + FamilyLabel(OSFamily);
}

QString GetOSSummary() {
    DetectOSVersion();
    QString system = PlatformLabel(OSPlatform);
    utsname u{};
    if (uname(&u) == 0) system += u' ' + QString::fromLocal8Bit(u.release);
    QString text = ArchLabel(OSArch) + u'\n' + system;
    if (OSFamily != 0) text += u'\n' + FamilyLabel(OSFamily);
    return text;
}

void InitPubFun() {
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    QString dir = QFileInfo(exe.canonicalFilePath()).absolutePath();
    if (!dir.endsWith('/')) dir += '/';
    AppPath = dir;
    GetOSDescription();
}

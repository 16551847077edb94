// The source tree's own includes: no unit reaches, through its header or its
// source, a unit that reaches it back, and folders depend downwards only.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TGraph = std::map<std::string, std::set<std::string>>;

// "folder/uName" for src/folder/uName.h and .cpp alike: a unit is its pair.
std::string UnitOf(const std::string& path) {
    return path.substr(0, path.find_last_of('.'));
}

// A unit's folder; each room of platform/ is a folder of its own.
std::string FolderOf(const std::string& unit) {
    const std::size_t slash = unit.find('/');
    if (unit.compare(0, slash, "platform") == 0) return unit.substr(0, unit.find('/', slash + 1));
    return unit.substr(0, slash);
}

const std::regex kInclude(R"re(^\s*#\s*include\s+["<]([^">]+)[">])re");

// Unit -> the units its files include, quoted or in angle brackets: an include
// names one of ours when the file exists under src/.
TGraph UnitGraph(const fs::path& src) {
    TGraph g;
    const std::regex& include = kInclude;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        if (rel == "app/main.cpp") continue; // the program block includes everything; nothing includes it
        const std::string unit = UnitOf(rel);
        g[unit];
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include)) {
                if (!fs::exists(src / m[1].str())) continue;
                const std::string target = UnitOf(m[1].str());
                if (target != unit) g[unit].insert(target);
            }
    }
    return g;
}

// One cycle as "a -> b -> a", or empty when the graph has none.
std::string FindCycle(const TGraph& g) {
    std::map<std::string, int> state; // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string found;
    std::function<bool(const std::string&)> visit = [&](const std::string& n) {
        state[n] = 1;
        path.push_back(n);
        auto it = g.find(n);
        if (it != g.end())
            for (const std::string& next : it->second) {
                if (state[next] == 1) {
                    auto start = std::find(path.begin(), path.end(), next);
                    for (auto p = start; p != path.end(); ++p)
                        found += *p + " -> ";
                    found += next;
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
        path.pop_back();
        state[n] = 2;
        return false;
    };
    for (const auto& [n, _] : g)
        if (state[n] == 0 && visit(n)) return found;
    return {};
}

// Folder -> the system headers (their first path component, "X11" for
// <X11/Xlib.h>) its files include in angle brackets.
TGraph SystemHeaders(const fs::path& src) {
    TGraph g;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, kInclude) && line.find('<') != std::string::npos) {
                const std::string header = m[1].str();
                if (fs::exists(src / header)) continue;
                g[FolderOf(UnitOf(rel))].insert(header.substr(0, header.find('/')));
            }
    }
    return g;
}

TGraph FolderGraph(const TGraph& units) {
    TGraph g;
    for (const auto& [unit, targets] : units) {
        g[FolderOf(unit)];
        for (const std::string& t : targets)
            if (FolderOf(t) != FolderOf(unit)) g[FolderOf(unit)].insert(FolderOf(t));
    }
    return g;
}

// The layering as the build writes it, one room a line: "keymap:keys support".
TGraph RoomTable(const fs::path& file) {
    TGraph g;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::set<std::string>& uses = g[line.substr(0, colon)];
        std::istringstream words(line.substr(colon + 1));
        for (std::string w; words >> w;)
            uses.insert(w);
    }
    return g;
}

} // namespace

TEST(IncludeGraph, FindCycleSeesACycleThroughASourceFile) {
    // uB's source includes uA, whose header includes uB: a cycle of units,
    // though no header includes itself.
    TGraph g{{"p/uA", {"p/uB"}}, {"p/uB", {"p/uA"}}, {"p/uC", {"p/uA"}}};
    EXPECT_FALSE(FindCycle(g).empty());
    g["p/uB"].clear();
    EXPECT_EQ(FindCycle(g), "");
}

TEST(IncludeGraph, SourceTreeHasNoUnitCycleAndFoldersPointDownwards) {
    const TGraph units = UnitGraph(fs::path(BRINDLET_SOURCE_DIR) / "src");
    ASSERT_GT(units.size(), 10u);
    EXPECT_EQ(FindCycle(units), "") << "units include each other";
    const TGraph folders = FolderGraph(units);
    EXPECT_EQ(FindCycle(folders), "") << "folders include each other";

    // Each folder may use only the rooms its line of the build's room table names.
    const TGraph allowed = RoomTable(fs::path(BRINDLET_BINARY_DIR) / "rooms.txt");
    ASSERT_GT(allowed.size(), 10u);
    for (const auto& [folder, uses] : folders) {
        ASSERT_TRUE(allowed.count(folder)) << "a folder the layering does not know: " << folder;
        for (const std::string& used : uses)
            EXPECT_TRUE(allowed.at(folder).count(used)) << folder << " includes " << used;
    }
}

TEST(IncludeGraph, EachSystemLibraryIsIncludedOnlyInItsOwnRoom) {
    // The first path component of a system header that only one room may include.
    const std::map<std::string, std::set<std::string>> owners{
        {"X11", {"platform/x11"}},
        {"libevdev", {"platform/evdev"}},
        {"linux", {"platform/evdev"}},
        {"pulse", {"platform/pulse"}},
        {"pipewire", {"platform/pipewire"}},
        {"spa", {"platform/pipewire"}},
        // the real-time grant, and the session's lock state
        {"dbus", {"platform/pulse", "platform/session"}},
        {"xcb", {"platform/x11"}},
        {"fluidsynth.h", {"platform/synth"}},
        {"fluidsynth", {"platform/synth"}},
        {"jack", {"platform/synth"}},
        {"alsa", {"platform/seq", "platform/winmm", "platform/synth"}},
    };
    const TGraph headers = SystemHeaders(fs::path(BRINDLET_SOURCE_DIR) / "src");
    for (const auto& [folder, used] : headers)
        for (const std::string& h : used) {
            auto owner = owners.find(h);
            if (owner == owners.end()) continue;
            EXPECT_TRUE(owner->second.count(folder)) << folder << " includes <" << h << "/...>";
        }
}

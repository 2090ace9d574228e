/*
 * Tests three window helpers against a fake window system. findDotaWindows keeps the visible
 * windows of one pid whose title matches exactly, and requestDotaClose posts a close to each
 * handle in order. The fixture drives bringDotaToFront, which is given the process table, windows,
 * sleeper, client and root. Each pass it checks the client again and enumerates; with no window
 * yet it waits 250 ms, for at most 80 passes. Given one window it restores it if minimised, sets
 * it foreground and waits 100 ms. If the window is still behind, it attaches to the owner threads,
 * tries again, detaches and reports the result.
 */
#include "clients/window_control.hpp"
#include "clients/client_census.hpp"
#include "support/fake_clocks.hpp"
#include "support/fake_process_table.hpp"
#include "support/fake_windows.hpp"
#include "support/message_of.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcess;
using testing::FakeProcessTable;
using testing::FakeWindowSystem;
using testing::messageOf;
using testing::RecordingSleeper;
using testing::TempDir;
using Calls = std::vector<std::string>;

constexpr std::uint32_t kDotaPid = 4242;
// The caller's own thread, set as windows.callerThread in the fixture; it is never attached to
// itself.
constexpr std::uint32_t kCaller = 1;
constexpr std::uint32_t kDotaThread = 12;
constexpr std::uint32_t kOtherThread = 31;
constexpr WindowHandle kDota = 7;
constexpr WindowHandle kOther = 30;  // another program's window, in front at the start

// Windows are visible and owned by the client's thread unless a test says otherwise.
WindowInfo window(WindowHandle handle, std::uint32_t pid, std::wstring title, bool visible = true,
                  std::uint32_t thread = kDotaThread) {
    return WindowInfo{handle, pid, thread, visible, std::move(title)};
}

TEST(FindDotaWindows, KeepsVisibleWindowsOfTheProcessTitledExactlyDota2) {
    FakeWindowSystem windows;
    windows.windows = {
        window(1, kDotaPid, L"Dota 2"),        window(2, kDotaPid, L"Dota 2 - Workshop Tools"),
        window(3, kDotaPid, L"dota 2"),        window(4, kDotaPid, L""),
        window(5, kDotaPid, L"Dota 2", false), window(6, kDotaPid + 1, L"Dota 2"),
        window(8, kDotaPid, L" Dota 2"),       window(9, kDotaPid, L"Dota 2"),
    };
    // Only 1 and 9 match, in enumeration order. A changed case, a suffix, a leading space, an
    // empty title, a hidden window and another pid are each excluded.
    EXPECT_EQ(findDotaWindows(windows, kDotaPid), (std::vector<WindowHandle>{1, 9}));
    EXPECT_EQ(findDotaWindows(windows, kDotaPid + 1), std::vector<WindowHandle>{6});
    EXPECT_TRUE(findDotaWindows(windows, 99).empty());
}

TEST(RequestDotaClose, PostsToEachWindowInOrder) {
    FakeWindowSystem windows;
    // An empty list posts nothing.
    requestDotaClose(windows, {});
    EXPECT_TRUE(windows.calls.empty());
    requestDotaClose(windows, {9, 7});
    EXPECT_EQ(windows.calls, (Calls{"close 9", "close 7"}));
}

// A client read from a fake table, its Dota root on disk, its window and another program's
// window in front. Waits go into the window system's log, so that the order of both shows.
class BringDotaToFront : public ::testing::Test {
protected:
    // dota2.exe is written under root/game/bin/win64 so the client's image lies inside root.
    // Another program's window starts in front.
    BringDotaToFront() {
        testing::writeFile(exe, "MZ dota");
        FakeProcess p;
        p.pid = kDotaPid;
        p.imagePath = exe.wstring();
        p.creationTime = 77;
        p.commandLine = L"dota2.exe +connect [A:1:123:45]";
        table.add(p);
        // This is the table's first open; verifications subtracts it so that only the checks made
        // by bringDotaToFront are counted.
        client = readProcessInfo(table, kDotaPid);
        windows.callerThread = kCaller;
        windows.windows = {window(kOther, 99, L"Browser", true, kOtherThread), window(kDota, kDotaPid, L"Dota 2")};
        windows.foreground = kOther;
        // The waits in their place among the window actions.
        sleeper.log = &sleeps;
        // Each wait's log line is appended to windows.calls, so sleeps appear in order among the
        // window calls.
        sleeps.fault = [&](const std::string& call) { windows.calls.push_back(call); };
    }

    bool bring() { return bringDotaToFront(table, windows, sleeper, client, root); }
    int verifications() const { return table.opened - 1; }

    testing::CallLog sleeps;
    TempDir temp;
    fs::path root = temp / "dota";
    fs::path exe = root / "game" / "bin" / "win64" / "dota2.exe";
    FakeProcessTable table;
    DotaProcess client;
    FakeWindowSystem windows;
    RecordingSleeper sleeper;
};

TEST_F(BringDotaToFront, SetsTheWindowForegroundAndWaitsForItToSettle) {
    EXPECT_TRUE(bring());
    // One verification before any window is touched, then raise and a 100 ms settle wait.
    EXPECT_EQ(windows.calls, (Calls{"enumerate", "setForeground 7", "sleep 100"}));
    EXPECT_EQ(verifications(), 1);
}

TEST_F(BringDotaToFront, RestoresAMinimisedWindowFirst) {
    windows.minimised = {kDota};
    EXPECT_TRUE(bring());
    // Restoring comes before setForeground, and the window is no longer minimised afterwards.
    EXPECT_EQ(windows.calls, (Calls{"enumerate", "restore 7", "setForeground 7", "sleep 100"}));
    EXPECT_TRUE(windows.minimised.empty());
}

TEST_F(BringDotaToFront, AWindowAlreadyInFrontNeedsNothingMore) {
    windows.foreground = kDota;
    EXPECT_TRUE(bring());
    // Already in front: no setForeground and no wait.
    EXPECT_EQ(windows.calls, Calls{"enumerate"});
    EXPECT_TRUE(sleeper.waits.empty());
}

TEST_F(BringDotaToFront, TwoWindowsAreNeitherRaisedNorAwaited) {
    windows.windows.push_back(window(8, kDotaPid, L"Dota 2"));
    // Two matching windows count as a failure: nothing is raised and the other program stays in
    // front.
    EXPECT_FALSE(bring());
    EXPECT_EQ(windows.calls, Calls{"enumerate"});
    EXPECT_EQ(windows.foreground, kOther);
}

TEST_F(BringDotaToFront, AttachesToTheWindowsThreadsWhenTheFirstAttemptIsRefused) {
    // The first setForeground is refused. After peek, the code attaches to the client window's
    // thread 12 and the front window's thread 31, tries again, then detaches both.
    windows.foregroundResults = {false};
    EXPECT_TRUE(bring());
    EXPECT_EQ(windows.calls, (Calls{"enumerate", "setForeground 7", "sleep 100", "peek", "attach 12", "attach 31",
                                    "setForeground 7", "detach 12", "detach 31"}));
    EXPECT_EQ(windows.foreground, kDota);
}

TEST_F(BringDotaToFront, ReportsAWindowThatStaysBehind) {
    // Every attempt is refused, so the full attach-and-retry sequence runs and the result is
    // false, after a single verification.
    windows.foregroundByDefault = false;
    EXPECT_FALSE(bring());
    EXPECT_EQ(windows.calls, (Calls{"enumerate", "setForeground 7", "sleep 100", "peek", "attach 12", "attach 31",
                                    "setForeground 7", "detach 12", "detach 31"}));
    EXPECT_EQ(verifications(), 1);
}

TEST_F(BringDotaToFront, AttachesInAscendingThreadOrderAndDetachesInTheSameOrder) {
    // The front window's thread 5 is below 12, so it is attached first. Detaching keeps ascending
    // order rather than reversing it.
    windows.windows[0].ownerThread = 5;
    windows.foregroundResults = {false};
    EXPECT_TRUE(bring());
    EXPECT_EQ(windows.calls, (Calls{"enumerate", "setForeground 7", "sleep 100", "peek", "attach 5", "attach 12",
                                    "setForeground 7", "detach 5", "detach 12"}));
}

TEST_F(BringDotaToFront, AttachesOnlyToOtherThreadsThatExistAndOnlyOnce) {
    struct Case {
        const char* what;
        std::uint32_t foregroundThread;  // owner of the window in front
        std::uint32_t dotaThread;
        WindowHandle foreground;
        Calls attachment;  // the calls between "peek" and the last "setForeground"
    };
    // The caller's thread is never attached and a shared thread is attached once. No window in
    // front (0) leaves only the client window's thread. When the caller owns both, nothing is
    // attached, yet the retry still happens.
    const Case cases[] = {
        {"same thread owns both", kDotaThread, kDotaThread, kOther, {"attach 12"}},
        {"the caller owns the front window", kCaller, kDotaThread, kOther, {"attach 12"}},
        {"the caller owns the Dota window", kOtherThread, kCaller, kOther, {"attach 31"}},
        {"no window in front", kOtherThread, kDotaThread, 0, {"attach 12"}},
        {"the caller owns both", kCaller, kCaller, kOther, {}},
    };
    // The foreground window's reads are logged too: the result is read only once every
    // attachment has been undone.
    windows.logForegroundReads = true;
    for (const Case& c : cases) {
        windows.calls.clear();
        windows.windows[0].ownerThread = c.foregroundThread;
        windows.windows[1].ownerThread = c.dotaThread;
        windows.foreground = c.foreground;
        windows.foregroundResults = {false};
        EXPECT_TRUE(bring()) << c.what;
        Calls expected = {"enumerate",  "foreground", "setForeground 7", "sleep 100", "foreground",
                          "foreground", "peek"};
        expected.insert(expected.end(), c.attachment.begin(), c.attachment.end());
        expected.push_back("setForeground 7");
        // substr(6) drops "attach" and keeps " 12", giving "detach 12".
        for (const std::string& attach : c.attachment) expected.push_back("detach" + attach.substr(6));
        expected.push_back("foreground");
        EXPECT_EQ(windows.calls, expected) << c.what;
    }
}

TEST_F(BringDotaToFront, DetachesOnlyWhatWasAttached) {
    // The attach to 31 is refused, so only 12 is detached.
    windows.refusedAttachments = {kOtherThread};
    windows.foregroundResults = {false};
    EXPECT_TRUE(bring());
    EXPECT_EQ(windows.calls, (Calls{"enumerate", "setForeground 7", "sleep 100", "peek", "attach 12", "attach 31",
                                    "setForeground 7", "detach 12"}));
}

TEST_F(BringDotaToFront, WaitsForAWindowThatAppearsLater) {
    const WindowInfo dota = windows.windows[1];
    windows.windows.pop_back();
    // The window returns during the third sleep, so three 250 ms waits come before the fourth
    // enumerate finds it. Each of those four passes checks the client again.
    sleeper.onSleep = [&](std::size_t sleeps) {
        if (sleeps == 3) windows.windows.push_back(dota);
    };
    EXPECT_TRUE(bring());
    EXPECT_EQ(windows.calls, (Calls{"enumerate", "sleep 250", "enumerate", "sleep 250", "enumerate", "sleep 250",
                                    "enumerate", "setForeground 7", "sleep 100"}));
    EXPECT_EQ(verifications(), 4);  // the client is checked again in every pass
}

TEST_F(BringDotaToFront, GivesUpAfterEightyPassesWithoutAWindow) {
    windows.windows.pop_back();
    EXPECT_FALSE(bring());
    // 80 waits of 250 ms, about 20 s, before giving up; running out of passes returns false and
    // throws nothing.
    EXPECT_EQ(sleeper.waits, std::vector<std::uint32_t>(80, 250));
    EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "enumerate"), 80);
    EXPECT_EQ(verifications(), 80);
}

TEST_F(BringDotaToFront, FailsWhenTheClientChangesWhileItsWindowIsAwaited) {
    struct Case {
        const char* what;
        std::function<void(FakeProcessTable&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"pid reused", [](FakeProcessTable& t) { t.find(kDotaPid)->creationTime += 1; }, kClientChanged},
        {"exited", [](FakeProcessTable& t) { t.processes.clear(); }, kProcessAccessDenied},
    };
    // Kept so each case starts from the unchanged process.
    const FakeProcess original = table.processes.front();
    windows.windows.pop_back();
    for (const Case& c : cases) {
        table.processes = {original};
        sleeper.waits.clear();
        // The change happens during the second wait, so the next pass's check throws before a
        // third wait.
        sleeper.onSleep = [&](std::size_t sleeps) {
            if (sleeps == 2) c.change(table);
        };
        EXPECT_EQ(messageOf([&] { bring(); }), c.message) << c.what;
        EXPECT_EQ(sleeper.waits.size(), 2u) << c.what;
        EXPECT_EQ(table.openNow(), 0) << c.what;
    }
}

TEST_F(BringDotaToFront, ChecksTheClientBeforeTouchingItsWindow) {
    // The copy has the same bytes but lies outside root. Being rejected before any window call
    // shows that the client is checked first.
    fs::copy_file(exe, temp / "copy.exe");
    table.find(kDotaPid)->imagePath = (temp / "copy.exe").wstring();
    EXPECT_EQ(messageOf([&] { bring(); }), kClientChanged);
    EXPECT_TRUE(windows.calls.empty());
}

}  // namespace
}  // namespace quorvel

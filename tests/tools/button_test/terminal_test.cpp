/*
 * Drives the terminal front end of the button-test tool and compares its output with fixed
 * expectations. The first tests call the shared application logic, lay the view out as a Screen
 * for a given terminal size, and search that screen by text or by cell. Further tests render a
 * screen to bytes, feed raw key and mouse bytes to the input decoder, and use real pipes and
 * descriptor 2 for console capture and waiting. The application state is shared by the whole
 * process, so tests that go through the logic reset it before and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/button_test/app.h"
#include "tools/button_test/cell_width.h"
#include "tools/button_test/stderr_capture.h"
#include "tools/button_test/terminal_input.h"
#include "tools/button_test/terminal_screen.h"
#include "tools/button_test/terminal_session.h"
#include "tools/button_test/terminal_view.h"

namespace vantrel::button_test {

// Found by argument-dependent lookup, so they live beside InputEvent.
bool operator==(const InputEvent& a, const InputEvent& b) {
    // An expected {A::Close} leaves column, row and button at their defaults, and these are
    // compared too, so a key event that carried a stray position would fail.
    return a.action == b.action && a.column == b.column && a.row == b.row && a.button == b.button;
}
// GoogleTest calls this when a comparison fails. The enums are printed as their numbers.
void PrintTo(const InputEvent& e, std::ostream* os) {
    *os << "{" << static_cast<int>(e.action) << " @" << e.column << "," << e.row << " button "
        << static_cast<int>(e.button) << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A view wired into a fresh application state, as the terminal program wires it.
struct WiredView {
    // The state is reset before the view is wired in, so that nothing from an earlier test in the
    // same process shows up in this one.
    WiredView() {
        resetAppState();
        appState().view = &view;
        view.createControls();
    }
    // A destructor's body runs before the members are destroyed, so the reset happens while the
    // view that the state points to still exists.
    ~WiredView() { resetAppState(); }
    // The application state holds the address of this object's view. A copy would not be the wired
    // one, yet its destruction would reset the state under the original.
    WiredView(const WiredView&) = delete;
    WiredView& operator=(const WiredView&) = delete;

    TerminalView view;
};

// GoogleTest builds a new fixture object for each test, so every TEST_F starts with a reset state
// and a newly wired view.
class TerminalTest : public ::testing::Test {
protected:
    // Row of the first line that contains `text`, or -1.
    static int rowOf(const Screen& screen, const std::wstring& text) {
        for (std::size_t row = 0; row < screen.lines.size(); ++row) {
            if (lineText(screen.lines[row]).find(text) != std::wstring::npos) {
                return static_cast<int>(row);
            }
        }
        // Rows start at 0, so callers test for "shown" with >= 0 and for "absent" with < 0.
        return -1;
    }

    // Counts cells, not characters: two CJK ideographs give 4. Comparing string lengths would miss
    // a line that is too wide.
    static int widthOf(const std::wstring& text) {
        int width = 0;
        for (wchar_t c : text) {
            width += displayWidth(c);
        }
        return width;
    }

    // Must stay declared before the reference below: members are initialised in declaration order,
    // and the reference binds to a part of this one.
    WiredView wired_;
    TerminalView& view = wired_.view;
};

TEST_F(TerminalTest, LogicReachesTheViewsControls) {
    setLastResult(L"Driver reconnected", true);
    updateStatus();  // no VR input yet: the SteamVR label keeps its creation text
    EXPECT_EQ(view.lastResult(), L"Success - Driver reconnected");
    EXPECT_EQ(view.steamVrStatus(), L"Initializing...");
    EXPECT_EQ(view.driverStatus(), L"[\u25CB] Not Initialized");
    // The quit event only has to leave a request in the view, which the test can then read back.
    onVREvent({steamvr::VREventType::Quit, 0});
    EXPECT_TRUE(view.quitPosted());
}

TEST_F(TerminalTest, EventLogKeepsAHundredLinesWithTheNewestVisible) {
    for (int i = 1; i <= 101; ++i) {
        appendLog(L"line " + std::to_wstring(i));
    }
    ASSERT_EQ(view.logLines().size(), 100U);
    EXPECT_THAT(view.logLines().front(), ::testing::EndsWith(L" - line 2"));
    EXPECT_EQ(view.firstVisibleLine(10), 90);

    const Screen screen = layoutScreen(view, {}, {80, 30});
    const int last = rowOf(screen, L" - line 101");
    // The rows above and below are computed from this one. With -1 the check further down would
    // look at row 0 instead.
    ASSERT_GE(last, 0);
    EXPECT_EQ(rowOf(screen, L" - line 100 "), last - 1);
    EXPECT_THAT(lineText(screen.lines[static_cast<std::size_t>(last + 1)]),
                HasSubstr(L"\u2514"));  // the box ends right below the newest line

    // Scrolling back shows older lines; the next line appended jumps to the newest again.
    view.scrollLog(-5, screen.logRows);
    EXPECT_LT(rowOf(layoutScreen(view, {}, {80, 30}), L" - line 101"), 0);
    appendLog(L"line 102");
    EXPECT_GE(rowOf(layoutScreen(view, {}, {80, 30}), L" - line 102"), 0);
}

// The press watch's lines reach the event log; the longest (two-digit button and device, a
// 1000 ms latency) shows whole from 86 columns on, as the log box is 6 cells narrower.
TEST_F(TerminalTest, PressLinesShowInTheEventLog) {
    // The send time and the press time below are in milliseconds: 2000 - 1000 gives the 1000 ms in
    // the expected line. The first press uses this trigger up.
    appState().pressWatch.triggerSent(1000);
    steamvr::VREvent press;
    press.type = steamvr::VREventType::ButtonPressed;
    press.buttonId = 33;
    press.deviceIndex = 12;
    press.occurredMs = 2000;
    onVREvent(press);
    onVREvent(press);  // a second press: no trigger awaits it

    const Screen screen = layoutScreen(view, {}, {86, 30});
    // The time stamp with its dash takes 11 cells and the sentence 69, together the 80 cells that
    // the box offers at 86 columns. The border character at the end of the search text proves that
    // nothing was cut.
    EXPECT_GE(rowOf(screen,
                    L" - SteamVR saw button 33 pressed on device 12, 1000 ms after the "
                    L"trigger \u2502"),
              0);
    EXPECT_GE(rowOf(screen, L" - SteamVR: button 33 pressed on device 12"), 0);
}

TEST(TerminalView, ScrollingStopsAtTheOldestLineAndAtTheLastFullPage) {
    struct Case {
        const char* name;
        std::vector<int> scrolls;  // lines per step; negative: towards older lines
        int firstVisible;
    };
    // 30 lines, 10 rows: the newest page starts at line 20.
    const Case cases[] = {
        {"back a little", {-5}, 15},
        {"back past the oldest", {-100}, 0},
        {"forward past the newest", {100}, 20},
        {"back to the oldest, then forward", {-25, 3}, 3},
        {"forward from the newest page, then back", {7, -1}, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wired anew for each case, so that the log and the scroll position of the previous case
        // do not carry over.
        WiredView wired;
        for (int i = 0; i < 30; ++i) {
            appendLog(L"line");
        }
        // The position is limited after each step, not once at the end. For {-25, 3} it goes 20,
        // 0, 3, where limiting just the sum would give 0. For {7, -1} it stays at 20 and then
        // becomes 19.
        for (int lines : c.scrolls) {
            wired.view.scrollLog(lines, 10);
        }
        EXPECT_EQ(wired.view.firstVisibleLine(10), c.firstVisible);
    }
}

TEST_F(TerminalTest, LayoutMirrorsTheWindowFromTopToBottom) {
    setLastResult(L"debugTrigger() OK (POST /debug/trigger)", true);
    // The second argument holds captured console lines, which are laid out below the last result.
    const Screen screen = layoutScreen(view, {"[12:00:00.000] [INFO] Connecting"}, {80, 30});
    const std::vector<std::wstring> order = {
        L"Vantrel - HMD Button Test (POST /debug/trigger)",
        L"SteamVR Status:  Initializing...",
        L"Driver Status:   Not Connected",
        L"POST /debug/trigger actions:",
        L"Tap",
        L"Driver utilities:",
        L"Test Driver (/health + /status)",
        L"Event Log:",
        L"Last Result:  Success - debugTrigger() OK (POST /debug/trigger)",
        L"[12:00:00.000] [INFO] Connecting",
    };
    // Starting at -1 makes a missing first text fail as well, since rowOf() then returns -1 and
    // the comparison is strict.
    int previous = -1;
    for (const auto& text : order) {
        const int row = rowOf(screen, text);
        EXPECT_GT(row, previous) << std::string(text.begin(), text.end());
        previous = row;
    }
    EXPECT_EQ(rowOf(screen, L"Reconnect Driver"), rowOf(screen, L"Test Driver (/health"));
}

TEST_F(TerminalTest, EveryButtonCanBeHitAndNothingElse) {
    // One size at the 80 columns where the utility buttons share a row, and one below it where
    // they are stacked.
    for (ScreenSize size : {ScreenSize{80, 24}, ScreenSize{40, 20}}) {
        const Screen screen = layoutScreen(view, {}, size);
        ASSERT_EQ(screen.buttons.size(), 3U);
        for (const auto& area : screen.buttons) {
            // An area's first and last columns both belong to the button, so the two ends are
            // tried.
            EXPECT_EQ(buttonAt(screen, area.firstColumn, area.row), area.button);
            EXPECT_EQ(buttonAt(screen, area.lastColumn, area.row), area.button);
            // The row below may belong to another button: at 40 columns Reconnect Driver lies
            // right under Test Driver. So the check is just that it is not this same button.
            EXPECT_EQ(buttonAt(screen, area.lastColumn, area.row + 1) == area.button, false);
        }
        EXPECT_EQ(buttonAt(screen, 0, 0), AppButton::None);
        // On a narrow screen the two utility buttons sit one above the other, captions whole.
        const int test = rowOf(screen, L"Test Driver (/health + /status)");
        const int reconnect = rowOf(screen, L"Reconnect Driver");
        EXPECT_EQ(reconnect, size.columns < 80 ? test + 1 : test);
    }
}

TEST_F(TerminalTest, EveryScreenFitsItsTerminal) {
    appendLog(std::wstring(300, L'x'));
    // The two ideographs take two cells each, so a layout that cut by character count would come
    // out too wide.
    setLastResult(L"\u4E2D\u6587 " + std::wstring(200, L'y'), false);
    // 39x40 and 80x18 are one column and one row short of the first size, 40x19. At 1x1 hardly
    // anything can be drawn.
    for (ScreenSize size : {ScreenSize{40, 19}, ScreenSize{80, 24}, ScreenSize{200, 60},
                            ScreenSize{39, 40}, ScreenSize{80, 18}, ScreenSize{1, 1}}) {
        const Screen screen = layoutScreen(view, {std::string(500, 'z')}, size);
        EXPECT_LE(static_cast<int>(screen.lines.size()), size.rows);
        for (const auto& line : screen.lines) {
            // The last column stays free. At 1x1 this means that a line may not contain a single
            // visible cell.
            EXPECT_LE(widthOf(lineText(line)), size.columns - 1)
                << size.columns << "x" << size.rows;
        }
    }
}

TEST_F(TerminalTest, TinyTerminalGetsANoticeAndKeepsTheLastResult) {
    setLastResult(L"Driver reconnected", true);
    const Screen screen = layoutScreen(view, {}, {30, 10});
    EXPECT_TRUE(screen.buttons.empty());
    EXPECT_GE(rowOf(screen, L"Terminal too small: 30x10"), 0);
    // The whole text needs 41 cells and a 30-column screen offers 29, so just its beginning is
    // searched for.
    EXPECT_GE(rowOf(screen, L"Last Result: Success - Dri"), 0);
}

TEST(DisplayWidth, MeasuresCellsAsTheTerminalDraws) {
    struct Case {
        const char* name;
        // One element holds a whole code point, which needs a 32-bit wchar_t as on Linux. With 16
        // bits the casts in the table would turn 0x1F680 into 0xF680.
        wchar_t character;
        int cells;
    };
    const Case cases[] = {
        {"ascii letter", L'a', 1},
        {"e acute", 0x00E9, 1},
        {"black circle of the status labels", 0x25CF, 1},
        {"combining acute accent", 0x0301, 0},
        {"zero-width space", 0x200B, 0},
        {"CJK ideograph", 0x4E2D, 2},
        {"fullwidth exclamation mark", 0xFF01, 2},
        {"rocket, an emoji outside the old ranges", static_cast<wchar_t>(0x1F680), 2},
        {"grinning face", static_cast<wchar_t>(0x1F600), 2},
        {"escape, shown as U+FFFD", 0x001B, 1},
        {"lone surrogate, shown as U+FFFD", static_cast<wchar_t>(0xD800), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayWidth(c.character), c.cells);
    }
    // An emoji is never split: it does not fit beside the ellipsis in two cells.
    EXPECT_EQ(fitToWidth(std::wstring(1, static_cast<wchar_t>(0x1F680)) + L"x", 2), L"\u2026 ");
}

// The result fills exactly the asked number of cells. The ellipsis costs one, so "abcdef" in 4
// keeps three letters. Two ideographs and an x need 5 cells: in 4, the ellipsis leaves 3, the
// first ideograph takes 2, the second does not fit, and a space fills the last cell.
TEST(FitToWidth, CutsPadsAndDefusesControlCharacters) {
    EXPECT_EQ(fitToWidth(L"abc", 5), L"abc  ");
    EXPECT_EQ(fitToWidth(L"abcdef", 4), L"abc\u2026");
    EXPECT_EQ(fitToWidth(L"\u4E2D\u6587x", 4), L"\u4E2D\u2026 ");  // a wide character never split
    // An escape sequence in a text from outside must not reach the terminal as one.
    EXPECT_EQ(fitToWidth(L"a\x1b[2Jb\n", 7), L"a\uFFFD[2Jb\uFFFD");
}

TEST(RenderScreen, DrawsButtonsInReverseVideoAndClearsEveryRow) {
    // Neither wired into the state nor given controls, yet the frame has to contain the Tap
    // button.
    TerminalView view;
    const Screen screen = layoutScreen(view, {}, {80, 24});
    const std::string frame = renderScreen(screen, {80, 24});
    EXPECT_THAT(frame, HasSubstr("\x1b[7m["));
    EXPECT_THAT(frame, HasSubstr("Tap"));
    // Cursor positions in escape sequences count from 1, so this one addresses the last of the 24
    // rows.
    EXPECT_THAT(frame, HasSubstr("\x1b[24;1H"));
    // One erase-to-end-of-line per row, also for rows without text, or remains of a longer earlier
    // frame would stay on the terminal.
    std::size_t clears = 0;
    for (auto at = frame.find("\x1b[K"); at != std::string::npos;
         at = frame.find("\x1b[K", at + 1)) {
        ++clears;
    }
    EXPECT_EQ(clears, 24U);
}

TEST(RenderScreen, WritesTheTextAsUtf8) {
    TerminalView view;
    // The console line arrives as UTF-8 bytes, is laid out as wide text and is encoded again. The
    // rocket takes four bytes, so it also covers code points above U+FFFF.
    const Screen screen = layoutScreen(view, {"caf\xC3\xA9 \xF0\x9F\x9A\x80"}, {80, 30});
    const std::string frame = renderScreen(screen, {80, 30});
    EXPECT_THAT(frame, HasSubstr("caf\xC3\xA9 \xF0\x9F\x9A\x80"));
    EXPECT_THAT(frame, HasSubstr("\xE2\x94\x8C"));  // the log box's corner, U+250C
}

// ---- Input ----

using A = InputAction;

// A key has no position, so column and row are 0.
InputEvent press(AppButton button) {
    return {A::Press, 0, 0, button};
}

// An Esc byte may be a key of its own or the start of a sequence. The decoder holds it back until
// more bytes decide, or until flush() says that none came; then it means Close. Esc followed by a
// letter is an Alt key and yields nothing.
TEST(InputDecoder, TurnsBytesIntoActions) {
    struct Case {
        const char* name;
        // A sequence may be split anywhere between reads, so the decoder keeps its beginning. One
        // that grows without a final byte is given up, and the "t" after it counts as a key again.
        std::vector<std::string> chunks;  // bytes as they arrive, read by read
        bool flushAfter;                  // nothing more arrived for a moment
        // SGR reports count cells from 1 and events from 0, so 12;7 becomes 11, 6. A final M is a
        // press and m a release. Button codes 256 and 4294967296 must be refused, not shortened:
        // cut to 8 or 32 bits, both would become 0, the left button.
        std::vector<InputEvent> expected;
    };
    // Legacy reports carry three bytes, each raised by 32. In " !\"" the values are 0, 1 and 2:
    // left button, first column, second row, so the event is at 0, 1. In the last case the zero
    // bytes give a button below 0 and no event; then 0x01 is held at column 0, and 0x7f gives 127
    // - 32 - 1 = 94.
    const Case cases[] = {
        {"keys",
         {"tTdDrR\r\nqQ"},
         false,
         {press(AppButton::Tap),
          press(AppButton::Tap),
          press(AppButton::TestDriver),
          press(AppButton::TestDriver),
          press(AppButton::Reconnect),
          press(AppButton::Reconnect),
          press(AppButton::Tap),
          press(AppButton::Tap),
          {A::Close},
          {A::Close}}},
        {"Ctrl-C closes, Ctrl-L redraws", {"\x03\x0c"}, false, {{A::Close}, {A::Redraw}}},
        {"other keys do nothing", {"xyz 1"}, false, {}},
        {"Esc alone waits, then closes", {"\x1b"}, true, {{A::Close}}},
        {"Esc alone, not yet flushed", {"\x1b"}, false, {}},
        {"cursor keys are not Esc", {"\x1b[A\x1bOB"}, true, {}},
        {"an Alt key is not Esc", {"\x1bt"}, true, {}},
        {"two escapes", {"\x1b\x1b"}, true, {{A::Close}, {A::Close}}},
        {"SGR click",
         {"\x1b[<0;12;7M\x1b[<0;12;7m"},
         false,
         {{A::MousePress, 11, 6}, {A::MouseRelease, 11, 6}}},
        {"SGR click split across reads",
         {"\x1b[<0;5", ";3Mt"},
         false,
         {{A::MousePress, 4, 2}, press(AppButton::Tap)}},
        {"right button and motion ignored", {"\x1b[<2;1;1M\x1b[<32;4;4M"}, false, {}},
        {"wheel",
         {"\x1b[<64;3;3M\x1b[<65;3;3M"},
         false,
         {{A::ScrollUp, 2, 2}, {A::ScrollDown, 2, 2}}},
        {"legacy click",
         {"\x1b[M !\"\x1b[M#!\""},
         false,
         {{A::MousePress, 0, 1}, {A::MouseRelease, 0, 1}}},
        {"page keys", {"\x1b[5~\x1b[6~"}, false, {{A::PageUp}, {A::PageDown}}},
        {"unfinished sequence dropped on flush", {"\x1b[<0;1"}, true, {}},
        {"runaway sequence dropped",
         {"\x1b[" + std::string(40, '1'), "t"},
         false,
         {press(AppButton::Tap)}},
        // Numbers beyond any screen are clamped before arithmetic: the smallest int used to
        // overflow when made 0-based.
        {"SGR numbers at the int limits",
         {"\x1b[<0;-2147483648;1M\x1b[<0;2147483647;-2147483648m"},
         false,
         {{A::MousePress, 0, 0}, {A::MouseRelease, kLargestCell - 1, 0}}},
        {"SGR numbers beyond long",
         {"\x1b[<0;99999999999999999999999;0M"},
         false,
         {{A::MousePress, kLargestCell - 1, 0}}},
        {"SGR button codes out of range ignored",
         {"\x1b[<-64;1;1M\x1b[<4294967296;1;1M\x1b[<256;1;1M"},
         false,
         {}},
        {"legacy bytes below the offset",
         {std::string("\x1b[M\x00\x00\x00", 6), "\x1b[M \x01\x7f"},
         false,
         {{A::MousePress, 0, 94}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A decoder keeps unfinished bytes between reads, so each case needs its own.
        InputDecoder decoder;
        std::vector<InputEvent> events;
        for (const auto& chunk : c.chunks) {
            for (const auto& e : decoder.feed(chunk)) {
                events.push_back(e);
            }
        }
        if (c.flushAfter) {
            for (const auto& e : decoder.flush()) {
                events.push_back(e);
            }
            // A flush leaves nothing waiting, whether the held bytes became an event or were
            // dropped.
            EXPECT_FALSE(decoder.pending());
        }
        EXPECT_EQ(events, c.expected);
    }
}

// ---- Console capture ----

TEST(StderrCapture, HoldsTheConsoleAsideAndGivesItBack) {
    StderrCapture capture;
    std::string error;
    ASSERT_TRUE(capture.start(error)) << error;
    // Written straight to descriptor 2, past any stream buffer. The write ends in the middle of a
    // line, and "sec" must not be listed until its rest arrives.
    ASSERT_EQ(::write(2, "first\nsec", 9), 9);
    EXPECT_TRUE(capture.collect());
    EXPECT_THAT(capture.newest(5), ElementsAre("first"));
    ASSERT_EQ(::write(2, "ond\nthird", 9), 9);

    // Nothing has collected the second write yet, and "third" has no line end. stop() has to pick
    // up both before the console is given back.
    capture.stop();

    EXPECT_THAT(capture.newest(5), ElementsAre("first", "second", "third"));
    EXPECT_THAT(capture.newest(1), ElementsAre("third"));
    EXPECT_FALSE(capture.collect());
}

// A timeout of 0 asks without waiting. poll() also returns 1 for an error or a hang-up, hence the
// look at POLLIN itself.
bool readableNow(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// The loop sleeps until the capture's descriptor turns readable: it must do so on a write, and
// stay quiet once the lines are collected, or the loop would spin.
TEST(StderrCapture, ChangeDescriptorTurnsReadableOnlyAfterAWrite) {
    StderrCapture capture;
    std::string error;
    ASSERT_TRUE(capture.start(error)) << error;
    const int fd = capture.changeFd();
    if (fd < 0) {
        // GTEST_SKIP returns from the test at once, so the console has to be given back first.
        capture.stop();
        GTEST_SKIP() << "no inotify here: the loop collects on every tick";
    }
    // Holds what readableNow() returned, so quiet means false here and in quietAfterCollect. Each
    // answer is taken at its moment, because the next write or collect changes it.
    const bool quietAtStart = readableNow(fd);
    ASSERT_EQ(::write(2, "one\n", 4), 4);
    const bool readableAfterWrite = readableNow(fd);
    EXPECT_TRUE(capture.collect());
    const bool quietAfterCollect = readableNow(fd);
    // A second write shows that collecting has not used the descriptor up: it must signal again.
    ASSERT_EQ(::write(2, "two\n", 4), 4);
    const bool readableAfterSecondWrite = readableNow(fd);
    capture.stop();

    EXPECT_FALSE(quietAtStart);
    EXPECT_TRUE(readableAfterWrite);
    EXPECT_FALSE(quietAfterCollect);
    EXPECT_TRUE(readableAfterSecondWrite);
    EXPECT_THAT(capture.newest(5), ElementsAre("one", "two"));
}

// ---- Waiting for input ----

// The session's wait over pipes in place of a terminal: what ended it, and what was read.
class InputWaitTest : public ::testing::Test {
protected:
    // The first pipe stands in for the keyboard, the second for another descriptor that the loop
    // watches. If an assertion fails here, the test body is skipped but TearDown() still runs.
    void SetUp() override {
        ASSERT_EQ(::pipe(input_), 0);
        ASSERT_EQ(::pipe(other_), 0);
    }
    void TearDown() override {
        for (int fd : {input_[0], input_[1], other_[0], other_[1]}) {
            // -1 marks an end that was never opened or that the test closed itself. Closing a
            // number twice could hit a descriptor that has since been reused.
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // The timeout of 0 keeps the tests from blocking. The -1 in the list checks that a descriptor
    // that does not exist is tolerated, as when the capture has no change descriptor.
    InputWait waitNow() const {
        return TerminalSession(input_[0], -1)
            .waitForInput(std::chrono::milliseconds(0), {other_[0], -1});
    }

    int input_[2] = {-1, -1};
    int other_[2] = {-1, -1};
};

TEST_F(InputWaitTest, TellsWhatEndedTheWait) {
    const InputWait nothing = waitNow();
    EXPECT_TRUE(nothing.timedOut);
    EXPECT_TRUE(nothing.input.empty());
    EXPECT_FALSE(nothing.canRead(other_[0]));

    ASSERT_EQ(::write(input_[1], "t\x1b[A", 4), 4);
    ASSERT_EQ(::write(other_[1], "x", 1), 1);
    const InputWait both = waitNow();
    EXPECT_FALSE(both.timedOut);
    // The bytes come back as they were written; turning them into actions is the decoder's work.
    EXPECT_EQ(both.input, "t\x1b[A");
    EXPECT_TRUE(both.canRead(other_[0]));
    EXPECT_FALSE(both.canRead(-1));
    EXPECT_FALSE(both.closed);

    ::close(input_[1]);
    // With its write end closed and its bytes already read, the pipe is at end of file, which the
    // wait reports as closed. The -1 keeps TearDown() from closing this end again.
    input_[1] = -1;
    EXPECT_TRUE(waitNow().closed);
}

}  // namespace
}  // namespace vantrel::button_test

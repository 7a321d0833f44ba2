// vantrel-button-test for terminals: the button-test window drawn in character cells. The
// loop creates, lays out and dispatches; everything the tool does is in app.cpp.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/button_test/app.h"
#include "tools/button_test/signal_pipe.h"
#include "tools/button_test/stderr_capture.h"
#include "tools/button_test/terminal_input.h"
#include "tools/button_test/terminal_screen.h"
#include "tools/button_test/terminal_session.h"
#include "tools/button_test/terminal_view.h"

namespace {

using namespace vantrel::button_test;
using Clock = std::chrono::steady_clock;

// Also the longest the loop sleeps, since each wait is cut to the time left before the next tick.
constexpr auto kTimerInterval = std::chrono::milliseconds(250);
constexpr auto kEscapePause = std::chrono::milliseconds(50);  // a lone Esc is the Esc key

constexpr const char* kUsage =
    "Usage: vantrel-button-test [--help]\n"
    "\n"
    "Sends one synthetic trigger (POST /debug/trigger) to the Vantrel driver per press of\n"
    "Tap, and shows what happened. The driver is looked for on 127.0.0.1, ports 27015-27025.\n"
    "Without SteamVR the tool runs in stub mode; the driver buttons work all the same.\n"
    "\n"
    "Keys:\n"
    "  t, Enter   Tap: send POST /debug/trigger (connects first if needed)\n"
    "  d          Test Driver: reconnect, then GET /status\n"
    "  r          Reconnect Driver: disconnect and scan the ports again\n"
    "  q, Esc     close the window\n"
    "A mouse click on a button works too; the wheel or PgUp/PgDn scroll the event log.\n"
    "\n"
    "Console lines (standard error) are shown in a pane of their own while the window is up\n"
    "and written out in full after it closes. Exit code 0 when closed; 128 plus the signal\n"
    "number when ended by a signal.\n";

// One run of the window. run() sets it up, loop() turns input, signals and ticks into calls to the
// button-test logic and into frames, and close() takes it all down again.
class TerminalWindow {
public:
    // Returns 1 when the set-up fails; otherwise 0, or 128 plus the signal number that onSignal()
    // stored.
    int run() {
        std::string error;
        // Each step runs only if the one before succeeded, so `error` holds the reason of the
        // first failure. Standard error is captured last, so the two earlier steps fail with the
        // stream still untouched.
        if (!signals_.install(error) || !terminal_.open(error) || !console_.start(error)) {
            // Matters when only the console capture failed: the message would otherwise go to the
            // alternate screen and vanish with it. When the terminal was not opened this does
            // nothing.
            terminal_.restore();
            std::fprintf(stderr, "vantrel-button-test: %s\n", error.c_str());
            return 1;
        }
        appState().view = &view_;
        appState().mainWindow = &view_;
        try {
            loop();
        } catch (...) {
            // The driver client and SteamVR are let go and the terminal given back on this path
            // too; main reports the failure.
            close();
            throw;
        }
        close();
        return exitCode_;
    }

private:
    // The controls come before startUp(), because the logic reaches the labels and the log through
    // the handles that createControls() stores. The first draw is a full one, which also gives
    // size_ its real value.
    void loop() {
        view_.createControls();
        startUp();
        draw(true);
        auto nextTick = Clock::now() + kTimerInterval;
        while (!view_.quitPosted() && !closed_) {
            waitForInput(nextTick);
            // Checked after every wake-up and not just after a time-out, so a steady stream of
            // keys or mouse reports cannot hold the tick back.
            if (Clock::now() >= nextTick) {
                onTimerTick();
                if (console_.changeFd() < 0) {
                    console_.collect();  // the system cannot tell when standard error grows
                }
                nextTick = Clock::now() + kTimerInterval;  // ticks missed while busy do not pile up
            }
            draw(false);
        }
    }

    // The order matters. shutDown() runs while the view is still set, so the logic can still write
    // to it. The terminal leaves the alternate screen before the console lines are printed, or
    // they would disappear with it, and the capture is stopped first because those lines go to
    // standard error themselves.
    void close() {
        shutDown();
        appState().view = nullptr;
        terminal_.restore();
        console_.stop();
        writeConsoleLines();
    }

    // Rounded up, so that the wait does not end just before the tick and come back at once.
    void waitForInput(Clock::time_point nextTick) {
        // With 0.4 ms left this waits 1 ms, where rounding down would give 0 and spin. A tick
        // already overdue gives a negative wait, which the terminal session turns into 0.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
        // The decoder holds the start of an escape sequence. The shorter wait lets flush() settle
        // it soon if no more bytes follow.
        if (decoder_.pending()) {
            wait = std::min<std::chrono::milliseconds>(wait, kEscapePause);
        }
        // changeFd() may be negative: poll skips such a descriptor and canRead() answers false for
        // it, so the loop collects on the timer tick instead.
        const InputWait woke =
            terminal_.waitForInput(wait, {signals_.readFd(), console_.changeFd()});
        // Signals go before input: once one has set closed_, dispatch() drops whatever was typed
        // in the same wait.
        if (woke.canRead(signals_.readFd())) {
            for (int signal : signals_.take()) {
                onSignal(signal);
            }
        }
        if (woke.canRead(console_.changeFd())) {
            console_.collect();
        }
        if (woke.closed) {
            closed_ = true;  // the terminal went away
        } else if (!woke.input.empty()) {
            // feed() may return several events for one read, or none while a sequence is still
            // incomplete.
            dispatch(decoder_.feed(woke.input));
        } else if (woke.timedOut && decoder_.pending()) {
            // Only a real time-out counts. A wake-up by a signal or by console output says nothing
            // about whether the rest of the sequence is still on its way.
            dispatch(decoder_.flush());
        }
    }

    // A resize just redraws. Any other signal ends the loop and sets the exit code: SIGTERM,
    // number 15, gives 143. If several arrive together, the last of these decides the code.
    void onSignal(int signal) {
        if (signal == SIGWINCH) {
            draw(true);
            return;
        }
        closed_ = true;
        exitCode_ = 128 + signal;
    }

    void dispatch(const std::vector<InputEvent>& events) {
        for (const InputEvent& event : events) {
            // Tested before each event, so events that follow a close in the same batch are
            // dropped.
            if (closed_ || view_.quitPosted()) {
                return;
            }
            switch (event.action) {
                case InputAction::Press:
                    pressButton(event.button);
                    break;
                case InputAction::Close:
                    closed_ = true;
                    break;
                case InputAction::Redraw:
                    draw(true);
                    break;
                case InputAction::MousePress:
                    // Looked up in the layout drawn last, which is what the user was pointing at.
                    // ButtonArea counts cells from 0, so the event's column and row must too.
                    pressed_ = buttonAt(screen_, event.column, event.row);
                    break;
                case InputAction::MouseRelease:
                    click(buttonAt(screen_, event.column, event.row));
                    break;
                case InputAction::ScrollUp:
                case InputAction::ScrollDown:
                    view_.scrollLog(event.action == InputAction::ScrollUp ? -1 : 1,
                                    screen_.logRows);
                    break;
                case InputAction::PageUp:
                case InputAction::PageDown:
                    // A page is the number of log lines in the last layout. On the notice for a
                    // small terminal that number is 0, so paging moves nothing.
                    view_.scrollLog(
                        event.action == InputAction::PageUp ? -screen_.logRows : screen_.logRows,
                        screen_.logRows);
                    break;
                case InputAction::None:
                    break;
            }
        }
    }

    // A button acts when the mouse is released over the button it was pressed on.
    void click(AppButton released) {
        // Forgotten on every release, so a press on one button that ends over another does nothing
        // and leaves nothing behind for the next click.
        const AppButton pressed = pressed_;
        pressed_ = AppButton::None;
        if (released == pressed) {
            pressButton(released);
        }
    }

    // A full draw asks the terminal its size, which changes only with SIGWINCH (a full draw).
    void draw(bool full) {
        if (full) {
            size_ = terminal_.size();
        }
        // Sixteen lines are more than the console pane can hold, which is 8 at most;
        // layoutScreen() shows the newest that fit.
        screen_ = layoutScreen(view_, console_.newest(16), size_);
        std::string frame = renderScreen(screen_, size_);
        if (full) {
            // After a resize the terminal's contents are unknown, so a full draw clears them and
            // skips the comparison with the last frame.
            frame = "\x1b[2J" + frame;
        } else if (frame == lastFrame_) {
            return;
        }
        terminal_.write(frame);
        // Includes the clear sequence of a full draw, so the ordinary draw that follows one
        // differs from it and is written.
        lastFrame_ = std::move(frame);
    }

    void writeConsoleLines() const {
        if (console_.dropped() > 0) {
            std::fprintf(stderr, "(%zu earlier console lines not kept)\n", console_.dropped());
        }
        for (const std::string& line : console_.lines()) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fflush(stderr);
    }

    SignalPipe signals_;
    TerminalSession terminal_{STDIN_FILENO, STDOUT_FILENO};
    StderrCapture console_;
    TerminalView view_;
    // Keeps an unfinished escape sequence from one read to the next.
    InputDecoder decoder_;
    // Refreshed by full draws only; the ordinary ones reuse it.
    ScreenSize size_;
    // The layout on show, used for finding the button under the mouse and for the size of a log
    // page.
    Screen screen_;
    std::string lastFrame_;
    AppButton pressed_ = AppButton::None;
    bool closed_ = false;
    int exitCode_ = 0;
};

}  // namespace

// The first argument decides, as both branches in the loop return: help goes to standard output
// with code 0, anything else is an error with code 2. The window opens only without arguments.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr,
                     "vantrel-button-test: unknown argument '%s'\nTry 'vantrel-button-test "
                     "--help'.\n",
                     argv[i]);
        return 2;
    }
    try {
        // Declared inside the try block, so its destructor has given the terminal back before a
        // handler below prints its message.
        TerminalWindow window;
        return window.run();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vantrel-button-test: %s\n", failure.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "vantrel-button-test: unknown failure\n");
        return 1;
    }
}

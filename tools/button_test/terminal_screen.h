// Lays the terminal window out in character cells, mirroring the Win32 window from top to
// bottom, and turns the result into the escape sequences that draw it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/button_test/app_button.h"
#include "tools/button_test/terminal_view.h"

namespace vantrel::button_test {

struct ScreenSize {
    int columns = 80;
    int rows = 24;
};

// The smallest terminal that shows the whole window; a smaller one gets a short notice.
constexpr ScreenSize kMinimumScreen{40, 19};

struct ScreenSegment {
    std::wstring text;
    bool highlighted = false;  // drawn in reverse video: a button
};

enum class LineStyle : std::int32_t { Plain = 0, Title = 1, Dim = 2 };

struct ScreenLine {
    std::vector<ScreenSegment> segments;
    LineStyle style = LineStyle::Plain;
};

// Cells of one button, 0-based, columns inclusive.
struct ButtonArea {
    AppButton button = AppButton::None;
    int row = 0;
    int firstColumn = 0;
    int lastColumn = 0;
};

struct Screen {
    std::vector<ScreenLine> lines;  // one per row, top to bottom; never more than the rows
    std::vector<ButtonArea> buttons;
    int logRows = 0;  // lines of the event log that fit
};

// `consoleLines` are the newest lines written to the standard error stream (UTF-8).
Screen layoutScreen(const TerminalView& view, const std::vector<std::string>& consoleLines,
                    ScreenSize size);

AppButton buttonAt(const Screen& screen, int column, int row);

// The text of a line without attributes.
std::wstring lineText(const ScreenLine& line);

// Escape sequences that draw the screen from the top-left corner, clearing every row's rest.
std::string renderScreen(const Screen& screen, ScreenSize size);

// `text` made safe and exactly `width` cells wide: control characters become U+FFFD, a text too
// long is cut and ends in "…", a short one is padded with spaces.
std::wstring fitToWidth(const std::wstring& text, int width);

}  // namespace vantrel::button_test

/*
 * Turns the view's texts and the newest console lines into rows of cells, and those rows into
 * escape sequences. layoutScreen() builds the fixed parts first, counts their rows, shares the
 * remaining ones between the event log and the console, and joins everything in order. Button
 * areas are recorded while the rows are built and shift with them, so buttonAt() tests the same
 * cells that renderScreen() draws. The texts pass through fitToWidth(), which keeps control
 * characters away from the terminal and the columns in line. Nothing is kept between calls.
 */
#include "tools/button_test/terminal_screen.h"

#include <algorithm>

#include "common/utf8.h"
#include "tools/button_test/app.h"
#include "tools/button_test/app_texts.h"
#include "tools/button_test/cell_width.h"

namespace vantrel::button_test {
namespace {

constexpr int kMaxWidth = 100;         // wider terminals keep the window at this width
constexpr int kMargin = 1;             // left margin, like the window's 15 pixels
constexpr int kStatusLabelWidth = 17;  // the two status values line up after their labels
constexpr int kResultLabelWidth = 14;  // the last result starts nearer, as in the window
constexpr int kMaxConsoleRows = 8;     // lines of the standard-error pane at most
constexpr wchar_t kEllipsis = 0x2026;
constexpr auto kReplacement = static_cast<wchar_t>(common::kReplacementCharacter);

constexpr const wchar_t* kKeys =
    L"t/Enter: Tap   d: Test Driver   r: Reconnect Driver   q/Esc: Close";

// Covers the range 0x80 to 0x9F as well as the ASCII controls and DEL, since a terminal may take
// characters there, such as 0x9B, as the start of a control sequence.
bool isControl(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// wchar_t is signed on some platforms. After the cast a negative value becomes a very large one
// and falls outside the range.
bool inRange(wchar_t c, unsigned first, unsigned last) {
    const auto value = static_cast<unsigned long>(c);
    return value >= first && value <= last;
}

// Counts terminal cells and not characters, as a character need not take exactly one cell.
int textWidth(const std::wstring& text) {
    int width = 0;
    for (wchar_t c : text) {
        width += displayWidth(c);
    }
    return width;
}

// Builds one row from left to right, keeping track of the column.
class LineBuilder {
public:
    explicit LineBuilder(LineStyle style = LineStyle::Plain) { line_.style = style; }

    int column() const { return column_; }

    // Adds `text` fitted to exactly `width` cells; returns the column where it starts.
    int add(const std::wstring& text, int width, bool highlighted = false) {
        const int start = column_;
        // With no width left no segment is added and the column stays, but the caller still gets a
        // valid start.
        if (width > 0) {
            line_.segments.push_back({fitToWidth(text, width), highlighted});
            column_ += width;
        }
        return start;
    }
    // Adds `text` as it is (short, known texts).
    int add(const std::wstring& text) { return add(text, textWidth(text)); }

    ScreenLine take() { return std::move(line_); }

private:
    ScreenLine line_;
    int column_ = 0;
};

// Stacks finished rows and the button areas that lie in them. Each row starts with one margin
// cell, so it is one cell wider than width().
class ScreenBuilder {
public:
    explicit ScreenBuilder(int contentWidth) : width_(contentWidth) {}

    // The number of rows so far, which is also the index of the row being built until it is
    // pushed.
    int row() const { return static_cast<int>(screen_.lines.size()); }
    int width() const { return width_; }

    void text(const std::wstring& text, LineStyle style = LineStyle::Plain) {
        LineBuilder line(style);
        line.add(L" ");
        line.add(text, width_);
        screen_.lines.push_back(line.take());
    }
    void separator() { text(std::wstring(static_cast<std::size_t>(width_), L'\u2500')); }
    // The label is cut or padded to its column, so values under each other start in the same cell
    // whatever the label's length.
    void labelled(const std::wstring& label, int labelWidth, const std::wstring& value) {
        LineBuilder line;
        line.add(L" ");
        line.add(label, labelWidth);
        line.add(value, width_ - labelWidth);
        screen_.lines.push_back(line.take());
    }
    // Buttons side by side, each `buttonWidth` cells, one cell apart.
    void buttons(const std::vector<std::pair<AppButton, const wchar_t*>>& items, int buttonWidth) {
        LineBuilder line;
        line.add(L" ");
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                line.add(L" ");
            }
            const std::wstring caption = items[i].second;
            const int inner = buttonWidth - 2;
            // Only the left side is padded here; fitToWidth() fills the right, which gets the odd
            // cell. In a button of 38 cells the inside is 36, so a caption of 11 gets 12 spaces
            // before it and 13 after. A caption wider than the inside starts at the left and is
            // cut.
            const int left = std::max(0, (inner - textWidth(caption)) / 2);
            const std::wstring face =
                L"[" +
                fitToWidth(std::wstring(static_cast<std::size_t>(left), L' ') + caption, inner) +
                L"]";
            const int start = line.add(face, buttonWidth, true);
            // Must come before the line is pushed, while row() is still this line's index. The
            // last column is inclusive: two buttons of 38 cells cover columns 1 to 38 and 40 to
            // 77, with the gap at 39 belonging to neither.
            screen_.buttons.push_back({items[i].first, row(), start, start + buttonWidth - 1});
        }
        screen_.lines.push_back(line.take());
    }
    // The event log in a box: its border rows and `rows` lines of the log.
    static constexpr int kLogBoxBorderRows = 2;
    void logBox(const TerminalView& view, int rows) {
        // Handed out with the screen so that scrolling uses the same page size as the drawing.
        screen_.logRows = rows;
        // Four cells go to the two borders and the space beside each. The entry is fitted to the
        // rest before the right border is added, which keeps that border straight.
        const int inner = width_ - 4;
        const std::wstring rule(static_cast<std::size_t>(width_ - 2), L'\u2500');
        text(L"\u250C" + rule + L"\u2510");
        const auto& lines = view.logLines();
        const int first = view.firstVisibleLine(rows);
        for (int i = 0; i < rows; ++i) {
            const int index = first + i;
            // A log shorter than the box leaves empty rows, so the box keeps its height.
            const std::wstring entry = index < static_cast<int>(lines.size())
                                           ? lines[static_cast<std::size_t>(index)]
                                           : std::wstring();
            text(L"\u2502 " + fitToWidth(entry, inner) + L" \u2502");
        }
        text(L"\u2514" + rule + L"\u2518");
    }
    // The standard-error pane: its heading and the newest `rows` lines, empty ones below.
    static constexpr int kConsoleHeadingRows = 1;
    void console(const std::vector<std::string>& lines, int rows) {
        text(L"Console (standard error):", LineStyle::Dim);
        // The lines come oldest first, so the tail is taken: of 16 lines in 5 rows, those from
        // index 11 on are shown.
        const std::size_t shown = std::min(lines.size(), std::size_t(rows));
        for (std::size_t i = lines.size() - shown; i < lines.size(); ++i) {
            text(L"  " + utf8ToWide(lines[i]), LineStyle::Dim);
        }
        // Filled up to the promised height; layoutScreen() has already counted these rows.
        for (std::size_t i = shown; i < std::size_t(rows); ++i) {
            text(L"", LineStyle::Dim);
        }
    }
    // Adds the rows of `below` under these.
    void append(ScreenBuilder&& below) {
        // Done before the lines are moved over, while row() is still the height above the added
        // part: a button in row 2 of `below`, added under 10 rows, ends up in row 12.
        for (ButtonArea area : below.screen_.buttons) {
            area.row += row();
            screen_.buttons.push_back(area);
        }
        for (ScreenLine& line : below.screen_.lines) {
            screen_.lines.push_back(std::move(line));
        }
    }
    Screen take() { return std::move(screen_); }

private:
    int width_;
    Screen screen_;
};

// The result has no button areas and no log rows, so clicks hit nothing and only the keys still
// work the buttons.
Screen tooSmallScreen(const TerminalView& view, ScreenSize size) {
    // The last column stays free, so the erase sequence at the end of each row in renderScreen()
    // cannot wipe the row's last character.
    const int width = std::max(0, size.columns - 1);
    const std::wstring lines[] = {
        kWindowTitle,
        L"Terminal too small: " + std::to_wstring(size.columns) + L"x" +
            std::to_wstring(size.rows) + L", needs " + std::to_wstring(kMinimumScreen.columns) +
            L"x" + std::to_wstring(kMinimumScreen.rows),
        std::wstring(kLastResultCaption) + L" " + view.lastResult(),
        kKeys,
    };
    Screen screen;
    for (const auto& text : lines) {
        // Lines are added from the top until the rows run out; a terminal of two rows shows the
        // title and the size notice.
        if (static_cast<int>(screen.lines.size()) >= size.rows) {
            break;
        }
        LineBuilder line;
        line.add(text, width);
        screen.lines.push_back(line.take());
    }
    return screen;
}

// The window's rows above the event log box: the title, the status, the buttons and the log's
// heading.
void addControls(ScreenBuilder& screen, const TerminalView& view) {
    const int width = screen.width();
    // The two utility buttons sit side by side when both captions fit, else one per row.
    const int halfWidth = (width - 1) / 2;
    // The 4 cells are the two brackets and at least one space on each side. At a width of 78 each
    // half has 38 cells, enough for a caption of 34; at 38 it has 18, enough for one of 14.
    const bool sideBySide = halfWidth >= textWidth(kTestDriverCaption) + 4;
    screen.text(kWindowTitle, LineStyle::Title);
    screen.separator();
    screen.labelled(kSteamVrStatusCaption, kStatusLabelWidth, view.steamVrStatus());
    screen.labelled(kDriverStatusCaption, kStatusLabelWidth, view.driverStatus());
    screen.separator();
    screen.text(kTriggerActionsHeading);
    screen.buttons({{AppButton::Tap, kTapCaption}}, width);
    screen.separator();
    screen.text(kDriverUtilitiesHeading);
    if (sideBySide) {
        screen.buttons({{AppButton::TestDriver, kTestDriverCaption},
                        {AppButton::Reconnect, kReconnectCaption}},
                       halfWidth);
    } else {
        screen.buttons({{AppButton::TestDriver, kTestDriverCaption}}, width);
        screen.buttons({{AppButton::Reconnect, kReconnectCaption}}, width);
    }
    screen.separator();
    screen.text(kEventLogHeading);
}

}  // namespace

std::wstring fitToWidth(const std::wstring& text, int width) {
    std::wstring out;
    int used = 0;
    // Measured before the loop, because whether a cell must be kept for the ellipsis has to be
    // known from the first character on.
    const int total = textWidth(text);
    for (wchar_t c : text) {
        // Surrogate code points have no valid UTF-8 form, so they are replaced along with the
        // controls.
        if (isControl(c) || inRange(c, 0xD800, 0xDFFF)) {
            c = kReplacement;
        }
        const int cells = displayWidth(c);
        // Leave room for the ellipsis when the rest does not fit.
        const int room = total > width ? width - 1 : width;
        // A character of two cells is not split. With a width of 5 and 3 cells used, it does not
        // fit the 4 cells of room; the ellipsis takes the fourth cell and a space fills the fifth.
        if (used + cells > room) {
            break;
        }
        out.push_back(c);
        used += cells;
    }
    if (total > width && width > 0) {
        out.push_back(kEllipsis);
        ++used;
    }
    if (used < width) {
        out.append(static_cast<std::size_t>(width - used), L' ');
    }
    return out;
}

Screen layoutScreen(const TerminalView& view, const std::vector<std::string>& consoleLines,
                    ScreenSize size) {
    if (size.columns < kMinimumScreen.columns || size.rows < kMinimumScreen.rows) {
        return tooSmallScreen(view, size);
    }
    // 80 columns give a content width of 78; from 100 columns on it stays at 98.
    const int width = std::min(size.columns, kMaxWidth) - 2 * kMargin;
    // Every part but the event log and the console first: those two share what is left.
    ScreenBuilder screen(width);
    addControls(screen, view);
    ScreenBuilder result(width);
    result.separator();
    result.labelled(kLastResultCaption, kResultLabelWidth, view.lastResult());
    ScreenBuilder keys(width);
    keys.text(kKeys, LineStyle::Dim);

    // Example for 24 rows with the utility buttons side by side: the controls take 12, the result
    // 2, the keys 1 and the box borders 2, which leaves 7.
    const int spare =
        size.rows - screen.row() - result.row() - keys.row() - ScreenBuilder::kLogBoxBorderRows;
    // The 1 taken off is for the pane's heading. A spare of 7 gives 2 console rows and, after the
    // heading, 4 log rows; a spare of 33 would give 10, is held to 8 and leaves 24 for the log.
    // Below 6 the pane is left out, so at the smallest height of 19 the log still has a row or
    // two.
    const int consoleRows = spare >= 6 ? std::clamp((spare - 1) / 3, 1, kMaxConsoleRows) : 0;
    const int logRows =
        spare - (consoleRows > 0 ? consoleRows + ScreenBuilder::kConsoleHeadingRows : 0);

    // From here the order of the calls is the order on the screen. The heights add up to exactly
    // size.rows, which puts the key help in the last row.
    screen.logBox(view, logRows);
    screen.append(std::move(result));
    if (consoleRows > 0) {
        screen.console(consoleLines, consoleRows);
    }
    screen.append(std::move(keys));
    return screen.take();
}

// The margin, the gaps between buttons and every other row give None.
AppButton buttonAt(const Screen& screen, int column, int row) {
    for (const auto& area : screen.buttons) {
        if (area.row == row && column >= area.firstColumn && column <= area.lastColumn) {
            return area.button;
        }
    }
    return AppButton::None;
}

std::wstring lineText(const ScreenLine& line) {
    std::wstring text;
    for (const auto& segment : line.segments) {
        text += segment.text;
    }
    return text;
}

std::string renderScreen(const Screen& screen, ScreenSize size) {
    std::string out = "\x1b[?25l\x1b[H";
    // Runs over the terminal's rows and not the layout's, so rows below a short layout are erased
    // as well.
    for (int row = 0; row < size.rows; ++row) {
        // Rows count from 1 in this sequence. Placing the cursor for each row avoids line feeds,
        // which would scroll the screen at the bottom.
        out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m";
        if (row < static_cast<int>(screen.lines.size())) {
            const ScreenLine& line = screen.lines[static_cast<std::size_t>(row)];
            const char* style = line.style == LineStyle::Title ? "\x1b[1m"
                                : line.style == LineStyle::Dim ? "\x1b[2m"
                                                               : "";
            out += style;
            for (const auto& segment : line.segments) {
                if (segment.highlighted) {
                    // The closing code ends reverse video alone, so a bold or dim style of the
                    // line carries on after it.
                    out += "\x1b[7m" + common::encodeUtf8(segment.text) + "\x1b[27m";
                } else {
                    out += common::encodeUtf8(segment.text);
                }
            }
            out += "\x1b[0m";
        }
        // Comes after the attributes are reset, so the erased cells are plain.
        out += "\x1b[K";
    }
    return out;
}

}  // namespace vantrel::button_test

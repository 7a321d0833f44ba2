// Turns the bytes typed into the terminal (keys and xterm mouse reports) into window actions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/button_test/app_button.h"

namespace vantrel::button_test {

enum class InputAction : std::int32_t {
    None = 0,
    Press = 1,       // a button's key: t, T, Enter Tap; d, D Test Driver; r, R Reconnect
    Close = 4,       // q, Q, Esc, Ctrl-C
    Redraw = 5,      // Ctrl-L
    MousePress = 6,  // left button pressed at (column, row)
    MouseRelease = 7,
    ScrollUp = 8,  // mouse wheel
    ScrollDown = 9,
    PageUp = 10,
    PageDown = 11,
};

// Mouse positions in a report are clamped to 1..kLargestCell (1-based) before anything else: no
// terminal is larger, and a report's numbers are whatever the bytes say.
constexpr int kLargestCell = 9999;

struct InputEvent {
    InputAction action = InputAction::None;
    int column = 0;  // mouse position, 0-based cells
    int row = 0;
    AppButton button = AppButton::None;  // the button pressed (Press)
};

// Keeps the bytes of an unfinished escape sequence until the rest arrives.
class InputDecoder {
public:
    std::vector<InputEvent> feed(std::string_view bytes);
    // Called when nothing followed for a moment: a lone Escape is the Esc key; the start of a
    // sequence that never finished is dropped.
    std::vector<InputEvent> flush();
    bool pending() const { return !pending_.empty(); }

private:
    std::string pending_;
};

}  // namespace vantrel::button_test

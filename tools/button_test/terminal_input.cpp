#include "tools/button_test/terminal_input.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::button_test {
namespace {

constexpr char kEscape = '\x1b';
constexpr std::size_t kLongestSequence = 32;  // longer "sequences" are garbage
constexpr long kLargestButtonCode = 255;      // larger or negative codes are no mouse report

// Each decoder reads one key or escape sequence at the start of `rest`, adds its events and
// returns how many bytes it consumed; 0 means the sequence is not complete yet.

std::size_t key(char c, std::vector<InputEvent>& out) {
    switch (c) {
        case 't':
        case 'T':
        case '\r':
        case '\n':
            out.push_back({InputAction::Press, 0, 0, AppButton::Tap});
            break;
        case 'd':
        case 'D':
            out.push_back({InputAction::Press, 0, 0, AppButton::TestDriver});
            break;
        case 'r':
        case 'R':
            out.push_back({InputAction::Press, 0, 0, AppButton::Reconnect});
            break;
        case 'q':
        case 'Q':
        case '\x03':
            out.push_back({InputAction::Close});
            break;
        case '\x0c':
            out.push_back({InputAction::Redraw});
            break;
        default:
            break;  // other keys do nothing
    }
    return 1;
}

// 1-based cell number of a report, clamped, as a 0-based cell.
int cell(long number) {
    return static_cast<int>(std::clamp<long>(number, 1, kLargestCell)) - 1;
}

// One mouse report: button code as xterm sends it, 0-based cell, press or release.
void mouseEvent(int code, int column, int row, bool released, std::vector<InputEvent>& out) {
    if ((code & 32) != 0) {  // motion
        return;
    }
    if ((code & 64) != 0) {  // wheel: reported as a press only
        if (!released) {
            out.push_back(
                {(code & 1) != 0 ? InputAction::ScrollDown : InputAction::ScrollUp, column, row});
        }
        return;
    }
    if (released) {
        out.push_back({InputAction::MouseRelease, column, row});
    } else if ((code & 3) == 0) {
        out.push_back({InputAction::MousePress, column, row});
    } else if ((code & 3) == 3) {  // the legacy encoding reports a release as button 3
        out.push_back({InputAction::MouseRelease, column, row});
    }
}

// SGR mouse report "<b;x;y" ending in M (press) or m (release).
void sgrMouse(const std::string& params, bool released, std::vector<InputEvent>& out) {
    long values[3] = {0, 0, 0};
    const char* cursor = params.c_str() + 1;
    for (long& value : values) {
        char* end = nullptr;
        value = std::strtol(cursor, &end, 10);
        if (end == cursor) {
            return;
        }
        cursor = *end == ';' ? end + 1 : end;
    }
    if (values[0] < 0 || values[0] > kLargestButtonCode) {
        return;
    }
    mouseEvent(static_cast<int>(values[0]), cell(values[1]), cell(values[2]), released, out);
}

// Legacy mouse report "ESC [ M" and three bytes, each a number plus 32.
std::size_t legacyMouse(std::string_view rest, std::vector<InputEvent>& out) {
    if (rest.size() < 6) {
        return 0;
    }
    const auto number = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]) - 32L; };
    if (number(3) >= 0) {  // below: not a report
        mouseEvent(static_cast<int>(number(3)), cell(number(4)), cell(number(5)), false, out);
    }
    return 6;
}

// CSI sequences "ESC [ params final": SGR mouse reports and the page keys; others are ignored.
std::size_t csiSequence(std::string_view rest, std::vector<InputEvent>& out) {
    std::size_t end = 2;
    while (end < rest.size() && !(rest[end] >= 0x40 && rest[end] <= 0x7e)) {
        ++end;
    }
    if (end >= rest.size()) {
        return rest.size() > kLongestSequence ? rest.size() : 0;  // garbage is dropped
    }
    const std::string params(rest.substr(2, end - 2));
    const char final = rest[end];
    if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {
        sgrMouse(params, final == 'm', out);
    } else if (final == '~' && params == "5") {
        out.push_back({InputAction::PageUp});
    } else if (final == '~' && params == "6") {
        out.push_back({InputAction::PageDown});
    }
    return end + 1;
}

// Everything that starts with Escape.
std::size_t escapeSequence(std::string_view rest, std::vector<InputEvent>& out) {
    if (rest.size() < 2) {
        return 0;  // a lone Escape so far: flush decides
    }
    switch (rest[1]) {
        case kEscape:
            out.push_back({InputAction::Close});
            return 1;
        case 'O':  // SS3: function and cursor keys, not used
            return rest.size() < 3 ? 0 : 3;
        case '[':
            if (rest.size() < 3) {
                return 0;
            }
            return rest[2] == 'M' ? legacyMouse(rest, out) : csiSequence(rest, out);
        default:
            return 2;  // Alt with a key: not used
    }
}

}  // namespace

std::vector<InputEvent> InputDecoder::feed(std::string_view bytes) {
    pending_.append(bytes.data(), bytes.size());
    std::vector<InputEvent> out;
    std::string_view rest(pending_);
    while (!rest.empty()) {
        const std::size_t used = rest[0] == kEscape ? escapeSequence(rest, out) : key(rest[0], out);
        if (used == 0) {
            break;  // wait for the rest of the sequence
        }
        rest.remove_prefix(used);
    }
    pending_.erase(0, pending_.size() - rest.size());
    return out;
}

std::vector<InputEvent> InputDecoder::flush() {
    std::vector<InputEvent> out;
    if (pending_ == std::string(1, kEscape)) {
        out.push_back({InputAction::Close});
    }
    pending_.clear();
    return out;
}

}  // namespace vantrel::button_test

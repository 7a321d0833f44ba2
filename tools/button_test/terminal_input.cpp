#include "tools/button_test/terminal_input.h"

#include <cstdlib>

namespace vantrel::button_test {
namespace {

constexpr char kEscape = '\x1b';
constexpr std::size_t kLongestSequence = 32;  // longer "sequences" are garbage

InputAction keyAction(char key) {
    switch (key) {
        case 't':
        case 'T':
        case '\r':
        case '\n':
            return InputAction::Tap;
        case 'd':
        case 'D':
            return InputAction::TestDriver;
        case 'r':
        case 'R':
            return InputAction::Reconnect;
        case 'q':
        case 'Q':
        case '\x03':
            return InputAction::Close;
        case '\x0c':
            return InputAction::Redraw;
        default:
            return InputAction::None;
    }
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

// CSI sequences: SGR mouse reports ("<b;x;yM" / "<b;x;ym") and the page keys.
void csiSequence(const std::string& params, char final, std::vector<InputEvent>& out) {
    if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {
        int values[3] = {0, 0, 0};
        const char* cursor = params.c_str() + 1;
        for (int& value : values) {
            char* end = nullptr;
            value = static_cast<int>(std::strtol(cursor, &end, 10));
            if (end == cursor) {
                return;
            }
            cursor = *end == ';' ? end + 1 : end;
        }
        mouseEvent(values[0], values[1] - 1, values[2] - 1, final == 'm', out);
    } else if (final == '~' && params == "5") {
        out.push_back({InputAction::PageUp});
    } else if (final == '~' && params == "6") {
        out.push_back({InputAction::PageDown});
    }
}

}  // namespace

std::vector<InputEvent> InputDecoder::feed(std::string_view bytes) {
    pending_.append(bytes.data(), bytes.size());
    std::vector<InputEvent> out;
    std::size_t i = 0;
    const std::size_t size = pending_.size();
    while (i < size) {
        const char c = pending_[i];
        if (c != kEscape) {
            const InputAction action = keyAction(c);
            if (action != InputAction::None) {
                out.push_back({action});
            }
            ++i;
            continue;
        }
        if (i + 1 >= size) {
            break;  // a lone Escape so far: flush decides
        }
        const char next = pending_[i + 1];
        if (next == kEscape) {
            out.push_back({InputAction::Close});
            ++i;
        } else if (next == 'O') {  // SS3: function and cursor keys, not used
            if (i + 2 >= size) {
                break;
            }
            i += 3;
        } else if (next == '[') {
            if (i + 2 >= size) {
                break;
            }
            if (pending_[i + 2] == 'M') {  // legacy mouse report: three bytes follow
                if (i + 5 >= size) {
                    break;
                }
                const auto code = static_cast<unsigned char>(pending_[i + 3]) - 32;
                const auto column = static_cast<unsigned char>(pending_[i + 4]) - 33;
                const auto row = static_cast<unsigned char>(pending_[i + 5]) - 33;
                mouseEvent(code, column, row, false, out);
                i += 6;
                continue;
            }
            std::size_t end = i + 2;
            while (end < size && !(pending_[end] >= 0x40 && pending_[end] <= 0x7e)) {
                ++end;
            }
            if (end >= size) {
                if (end - i > kLongestSequence) {
                    i = end;  // garbage: drop it
                    continue;
                }
                break;
            }
            csiSequence(pending_.substr(i + 2, end - i - 2), pending_[end], out);
            i = end + 1;
        } else {
            i += 2;  // Alt with a key: not used
        }
    }
    pending_.erase(0, i);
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

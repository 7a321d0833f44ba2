// The terminal window's input decoder, fed the bytes in chunks of a size the input chooses:
// every event is a known action, mouse positions lie on a screen, and a flush leaves nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/button_test/terminal_input.h"

namespace {

using namespace vantrel::button_test;
using vantrel::fuzz::check;

bool isMouse(InputAction action) {
    return action == InputAction::MousePress || action == InputAction::MouseRelease ||
           action == InputAction::ScrollUp || action == InputAction::ScrollDown;
}

void checkEvents(const std::vector<InputEvent>& events) {
    for (const InputEvent& event : events) {
        // Relies on the order of the enum: None comes before the real actions and PageDown is the
        // last, so an action added after it would fail here.
        check(event.action > InputAction::None && event.action <= InputAction::PageDown,
              "every event is a known action");
        if (isMouse(event.action)) {
            check(event.column >= 0 && event.column < kLargestCell && event.row >= 0 &&
                      event.row < kLargestCell,
                  "a mouse position lies on a screen");
        } else {
            check(event.column == 0 && event.row == 0, "a key carries no position");
        }
        // Comparing the two truths checks both directions: a press without a button fails, and so
        // does another action that names one.
        check((event.action == InputAction::Press) == (event.button != AppButton::None),
              "a press, and only a press, names its button");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte only sets the chunk size, from 1 to 16: 35 gives 35 % 16 + 1 = 4.
    const std::size_t chunk = data[0] % 16 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    InputDecoder decoder;
    // One decoder takes all the chunks, so a key sequence may be split between two calls.
    while (!bytes.empty()) {
        const std::size_t take = std::min(chunk, bytes.size());
        checkEvents(decoder.feed(bytes.substr(0, take)));
        bytes.remove_prefix(take);
    }
    // The flush may still give events for bytes held back, and these must pass the same checks.
    checkEvents(decoder.flush());
    check(!decoder.pending(), "nothing is left after a flush");
    return 0;
}

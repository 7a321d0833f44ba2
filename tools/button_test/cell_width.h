// How many character cells of a terminal a character takes.
#pragma once

namespace vantrel::button_test {

// Cells that `character` takes: 0 for combining marks and other zero-width characters, 2 for
// East Asian wide ones and emoji, else 1. A character without a width of its own (a control
// character, a lone surrogate, an unassigned code point) counts 1: it is shown as U+FFFD.
int displayWidth(wchar_t character);

}  // namespace vantrel::button_test

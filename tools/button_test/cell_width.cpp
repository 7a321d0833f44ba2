#include "tools/button_test/cell_width.h"

#include <locale.h>
#include <wchar.h>

#include <initializer_list>

namespace vantrel::button_test {
namespace {

// The C library knows the widths of the Unicode version it ships with, but measures wide
// characters only under a UTF-8 character type. Made once and never freed: it lives as long
// as the process.
locale_t utf8Locale() {
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (const locale_t found = ::newlocale(LC_CTYPE_MASK, name, locale_t{})) {
                return found;
            }
        }
        return locale_t{};
    }();
    return locale;
}

}  // namespace

int displayWidth(wchar_t character) {
    int width = -1;
    if (const locale_t utf8 = utf8Locale()) {
        // For this thread and this call only: the process's own locale stays as it is.
        const locale_t previous = ::uselocale(utf8);
        width = ::wcwidth(character);
        ::uselocale(previous);
    }
    return width < 0 ? 1 : width;
}

}  // namespace vantrel::button_test

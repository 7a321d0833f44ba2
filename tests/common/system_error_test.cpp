#include "common/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vantrel::common {
namespace {

// The C library's texts, which both the GNU and the Windows C runtime give.
TEST(ErrnoText, GivesTheCLibrarysText) {
    struct Case {
        const char* name;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"ENOENT", ENOENT, "No such file or directory"},
        {"EACCES", EACCES, "Permission denied"},
        {"EEXIST", EEXIST, "File exists"},
        {"EINVAL", EINVAL, "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errnoText(c.code), c.text);
    }
}

// Whatever the system's wording, a text ends a sentence such as "cannot bind: <text>": one line
// with no line break, space or full stop at its end.
TEST(SystemErrorText, IsOneLineWithoutAClosingFullStop) {
    for (int code = 1; code <= 200; ++code) {
        const std::string text = systemErrorText(code);
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
        EXPECT_NE(text.back(), '.') << code << ": " << text;
        EXPECT_NE(text.back(), ' ') << code << ": " << text;
    }
    // Winsock's "connection refused" on Windows, just a number elsewhere.
    const std::string refused = systemErrorText(10061);
    EXPECT_EQ(refused.find_first_of("\r\n"), std::string::npos) << refused;
}

TEST(SystemErrorText, NamesTheNumberOfACodeWithoutText) {
    EXPECT_NE(systemErrorText(987654).find("987654"), std::string::npos) << systemErrorText(987654);
}

}  // namespace
}  // namespace vantrel::common

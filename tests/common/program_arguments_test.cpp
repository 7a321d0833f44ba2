#include "common/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::common {
namespace {

// The conversion that the Windows programs apply to the wide command line.
TEST(Utf8ArgumentsAfterName, DropsTheNameAndEncodesEachArgument) {
    const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
    const wchar_t* wide[] = {L"C:\\bin\\vantrel-driver-sim.exe",
                             L"--journal",
                             L"C:\\temp\\\u0394\u03BF\u03BA\u03B9\u03BC\u03AE-\u65E5\u672C.jsonl",
                             L"",
                             L"--last-error=caf\u00E9 \U0001F680",
                             loneSurrogate.c_str()};
    const std::vector<std::string> expected = {
        "--journal",
        "C:\\temp\\\xCE\x94\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE-\xE6\x97\xA5\xE6\x9C\xAC.jsonl",
        "",
        "--last-error=caf\xC3\xA9 \xF0\x9F\x9A\x80",
        "\xEF\xBF\xBD",
    };
    EXPECT_EQ(utf8ArgumentsAfterName(wide, 6), expected);
    EXPECT_TRUE(utf8ArgumentsAfterName(wide, 1).empty());
    EXPECT_TRUE(utf8ArgumentsAfterName(wide, 0).empty());
}

// main()'s own arguments where the system passes them unchanged; on Windows the test program's
// wide command line, which holds no arguments here.
TEST(ProgramArguments, AreTheArgumentsAfterTheName) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the arguments come from the process's own command line";
#else
    char name[] = "program";
    char first[] = "--state";
    char second[] = "\xCE\x94.json";
    char* argv[] = {name, first, second, nullptr};
    EXPECT_EQ(programArguments(3, argv), (std::vector<std::string>{"--state", "\xCE\x94.json"}));
    EXPECT_TRUE(programArguments(1, argv).empty());
    EXPECT_TRUE(programArguments(0, argv).empty());
#endif
}

}  // namespace
}  // namespace vantrel::common

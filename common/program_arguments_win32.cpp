#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/program_arguments.h"

namespace vantrel::common {

// The arguments as typed, from the wide command line: argv holds them in the ANSI code page.
std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        if (argc < 1) {
            return {};
        }
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments = utf8ArgumentsAfterName(wide, count);
    LocalFree(wide);
    return arguments;
}

}  // namespace vantrel::common

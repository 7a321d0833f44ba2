#include "common/program_arguments.h"

namespace vantrel::common {

// The bytes as the shell passed them: UTF-8 in any UTF-8 locale.
std::vector<std::string> programArguments(int argc, char** argv) {
    if (argc < 1) {
        return {};
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vantrel::common

/*
 * Re-encodes wide arguments as UTF-8 and reverses argument lists, each into a new vector.
 */
#include "common/program_arguments.h"

#include "common/utf8.h"

namespace vantrel::common {

std::vector<std::string> utf8ArgumentsAfterName(const wchar_t* const* wide, int count) {
    std::vector<std::string> arguments;
    // Starts past the program's name, so a count below 2 gives no arguments.
    for (int i = 1; i < count; ++i) {
        arguments.push_back(encodeUtf8(wide[i]));
    }
    return arguments;
}

std::vector<std::string> argumentsLastFirst(const std::vector<std::string>& arguments) {
    return std::vector<std::string>(arguments.rbegin(), arguments.rend());
}

}  // namespace vantrel::common

// The program's command line as UTF-8 on every system. Windows hands main() its arguments in
// the ANSI code page, which cannot carry every character (a Greek or Japanese file name, say),
// so there they are read again from the wide command line.
#pragma once

#include <string>
#include <vector>

namespace vantrel::common {

// The arguments after the program's name, each in UTF-8. `argc` and `argv` are main()'s: taken
// as they are where the system passes them unchanged, and on Windows only when the wide command
// line cannot be read.
std::vector<std::string> programArguments(int argc, char** argv);

// The `count` wide arguments after the first (the program's name), each encoded as UTF-8 (a lone
// surrogate becomes U+FFFD). What programArguments does with the wide command line.
std::vector<std::string> utf8ArgumentsAfterName(const wchar_t* const* wide, int count);

// The arguments last first: the order in which CLI11's App::parse takes a vector of them (it
// takes each from the back).
std::vector<std::string> argumentsLastFirst(const std::vector<std::string>& arguments);

}  // namespace vantrel::common

// Reading a whole file for the programs' --state and settings-file options.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel::common {

// Reads the whole of `path` into `text`. False, with `error` naming the file as `name`, when it
// is a directory or cannot be opened or read.
bool readWholeFile(const std::filesystem::path& path, const std::string& name, std::string& text,
                   std::string& error);

}  // namespace vantrel::common

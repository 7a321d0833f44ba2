/*
 * Reads a file's bytes unchanged into a string, turning a failure it detects into a message that
 * starts with the given name.
 */
#include "common/whole_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace vantrel::common {

bool readWholeFile(const std::filesystem::path& path, const std::string& name, std::string& text,
                   std::string& error) {
    std::error_code ec;
    // With ec this test reports no error by exception; a missing path counts as no directory and
    // goes on to the open.
    if (std::filesystem::is_directory(path, ec)) {
        error = name + ": is a directory";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = name + ": cannot open the file";
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = name + ": cannot read the file";
        return false;
    }
    return true;
}

}  // namespace vantrel::common

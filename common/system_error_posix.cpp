#include <system_error>

#include "common/system_error.h"

namespace vantrel::common {

std::string errnoText(int code) {
    return std::generic_category().message(code);
}

// The system's own codes are errno values here.
std::string systemErrorText(int code) {
    return errnoText(code);
}

}  // namespace vantrel::common

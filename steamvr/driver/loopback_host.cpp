/*
 * Decides from the text alone whether a host is loopback: isLoopbackHost tries a strict IPv4
 * parse, then the two IPv6 spellings, then the name. A form that matches none of them, such as
 * "127.1", counts as not loopback.
 */
#include "steamvr/driver/loopback_host.h"

#include <cctype>
#include <cstddef>

namespace vantrel::steamvr {
namespace {

// "a.b.c.d" with four decimal parts of 0 to 255, no sign and no leading zero (which some
// resolvers read as octal), the first part 127.
bool isLoopbackIpv4(const std::string& host) {
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        const std::size_t begin = at;
        int value = 0;
        // At most three digits are taken, so `value` cannot overflow; in "1270.0.0.1" the fourth
        // digit then stands where the dot must be, and the host is refused.
        while (at < host.size() && std::isdigit(static_cast<unsigned char>(host[at])) &&
               at - begin < 3) {
            value = value * 10 + (host[at] - '0');
            ++at;
        }
        const std::size_t digits = at - begin;
        if (digits == 0 || value > 255 || (digits > 1 && host[begin] == '0')) {
            return false;
        }
        if (parts == 0 && value != 127) {
            return false;
        }
        ++parts;
        if (parts < 4) {
            if (at >= host.size() || host[at] != '.') {
                return false;
            }
            ++at;
        }
    }
    return at == host.size();
}

bool equalsIgnoringCase(const std::string& text, const char* lowercase) {
    std::size_t i = 0;
    for (; i < text.size() && lowercase[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowercase[i]) {
            return false;
        }
    }
    // Both must end together: "local" and "localhost." are refused.
    return i == text.size() && lowercase[i] == '\0';
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
    return isLoopbackIpv4(host) || host == "::1" || host == "[::1]" ||
           equalsIgnoringCase(host, "localhost");
}

}  // namespace vantrel::steamvr

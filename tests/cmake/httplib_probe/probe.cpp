// Prints the release of the HTTP library it was compiled against.
#include <httplib.h>

#include <cstdio>

int main() {
    std::printf("cpp-httplib %s\n", CPPHTTPLIB_VERSION);
    return 0;
}

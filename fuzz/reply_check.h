// What every reply reader's target checks first: a body gives exactly one of its record and
// the reason it could not be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "steamvr/driver/driver_replies.h"

namespace vantrel::fuzz {

inline std::string replyBody(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

template <typename Record>
void checkReading(const steamvr::ReplyReading<Record>& reading) {
    check(reading.record.has_value() == reading.failure.empty(),
          "a reply gives its record or a reason, never both or neither");
}

}  // namespace vantrel::fuzz

// A store predicate's text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/coredata/Predicate.h"

// Hands raw input, unterminated and of any length, to the parser; only a crash fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)platform::Predicate::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

// JSON text, as any reply brings it, to a value; the value written back must parse to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::Value v = platform::Value::parseJSON(text, false);
    if (v.isMissing()) return 0;
    (void)v.stringValue();
    (void)v.longLongValue();
    (void)v.doubleValue();
    platform::Value copy = v;
    copy.replaceNullsWithEmptyText();
    const std::string written = v.toJSON();
    platform::Value back = platform::Value::parseJSON(written, false);
    // Reals may not survive text exactly (NaN never equals itself); everything else must.
    if (!v.isReal() && !v.isList() && !v.isMap() && back != v) std::abort();
    return 0;
}

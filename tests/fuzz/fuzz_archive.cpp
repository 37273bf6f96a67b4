// A stored archive, as a damaged or hostile file on disk holds it, read back as the records the
// client keeps: the logged-in user, comics with their chapters and pages, and plain values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/User.h"
#include "platform/foundation/KeyedArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::KeyedArchive;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)KeyedArchive::unarchiveObjectWithData<User>(bytes);
    (void)KeyedArchive::unarchiveObjectWithData<Comic1>(bytes);
    (void)KeyedArchive::unarchiveObjectsWithData<Chapter1>(bytes, "root");
    (void)KeyedArchive::unarchiveObjectsWithData<Page1>(bytes, "root");
    (void)KeyedArchive::unarchiveValueWithData(bytes, "root");
    return 0;
}

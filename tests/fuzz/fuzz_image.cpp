// Picture bytes, as a cover, a banner or a page brings them, to pixels.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/media/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto image = platform::Image::decode(bytes);
    if (image) (void)image->pixel(image->pixelWidth() - 1, image->pixelHeight() - 1);
    return 0;
}

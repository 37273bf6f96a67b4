#pragma once
// The pictures the reader benchmarks serve: comic-like WebP pages of 1080 × 1600.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/Image.h"

namespace kuvbench {

constexpr int kPageWidth = 1080;
constexpr int kPageHeight = 1600;
// Decoded bytes of one page.
constexpr double kDecodedPageBytes = double(kPageWidth) * kPageHeight * 4;

// A comic-like page: paper tone, panel borders, shading and some texture (one per page number, so
// that no two pages are the same bytes). Empty when encoding fails.
inline std::string makeComicPage(int number) {
    std::vector<uint8_t> px(size_t(kPageWidth) * kPageHeight * 4);
    uint32_t seed = 12345u + uint32_t(number);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &px[(size_t(y) * kPageWidth + x) * 4];
            const int panelX = x % 540, panelY = (y + number * 37) % 400;
            const bool border = panelX < 10 || panelX > 530 || panelY < 10 || panelY > 390;
            const double shade = 0.5 + 0.5 * std::sin(x * 0.013 + number) * std::cos(y * 0.009);
            const int noise = int(seed >> 28);
            p[0] = border ? 20 : uint8_t(std::clamp(int(240 * shade) + noise, 0, 255));
            p[1] = border ? 20 : uint8_t(std::clamp(int(220 * shade) + noise, 0, 255));
            p[2] = border ? 25 : uint8_t(std::clamp(int(200 * (1 - shade)) + noise, 0, 255));
            p[3] = 255;
        }
    auto img = platform::Image::fromRGBA(kPageWidth, kPageHeight, px.data(), px.size());
    return img ? img->webpData(80) : std::string();
}

// The comments reply every page gets.
inline const char* kTucaoReply =
    R"({"code":1,"data":{"stateCode":1,"returnData":[{"tucao_id":"1","content":"好看","user_id":"9","height":20,"width":60,"x":3,"y":4,"ceate_time":1700000000}]}})";

}  // namespace kuvbench

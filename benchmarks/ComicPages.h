#pragma once
// The pictures the reader benchmarks serve: comic-like WebP pages of 1080 × 1600.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/Image.h"
#include "tests/support/FakeService.h"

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

// A chapter's page list as the service answers it: `count` pages with image ids from firstId on, page
// p showing the served picture pictureOf(p) (/img/p<n>.webp under base), of the size sizeOf gives the
// picture (1080 × 1600 when none is given).
inline std::string chapterReply(const std::string& base, int count, int64_t firstId, const std::function<int(int)>& pictureOf,
                                const std::function<std::pair<int, int>(int)>& sizeOf = {}) {
    std::string list;
    for (int p = 0; p < count; ++p) {
        const int n = pictureOf(p);
        const std::string picture = "p" + std::to_string(n) + ".webp";
        const auto [width, height] = sizeOf ? sizeOf(n) : std::pair<int, int>(kPageWidth, kPageHeight);
        list += (p ? "," : "") + std::string(R"({"image_id":")") + std::to_string(firstId + p) + R"(","location":")" +
                picture + R"(","width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) +
                R"(,"domain":")" + base + R"(/img/","img05":")" + picture + R"(","img50":")" + picture + R"("})";
    }
    return R"({"code":1,"data":{"stateCode":1,"returnData":[)" + list + "]}}";
}

// Serves every page's comments (kTucaoReply) and the pictures at /img/p<n>.webp from `pictures`
// (which outlives the service); a number past the list answers an empty body.
inline void servePagesAndComments(kuvtest::FakeService& service, const std::vector<std::string>& pictures) {
    service.on("GET", "/v3/app/ios/phone/tucao/get", kuvtest::Reply::json(kTucaoReply));
    service.onPrefix("GET", "/img/p", [&pictures](const kuvtest::RecordedRequest& r) {
        const int p = std::atoi(r.path.c_str() + 6);
        kuvtest::Reply reply;
        reply.contentType = "image/webp";
        reply.body = p >= 0 && size_t(p) < pictures.size() ? pictures[size_t(p)] : std::string();
        return reply;
    });
}

}  // namespace kuvbench

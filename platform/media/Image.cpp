// The image object, named resources and the pixel transforms.
#include "platform/media/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

// Pages of several megabytes come and go with the reader's window. Blocks this large are taken from
// and given back to the system each time: with the allocator's own moving threshold they would soon
// come from the heap, where freed pages stay resident as holes between live ones. Smaller blocks stay
// with the allocator, and it keeps as much free at the heap's top: the window's frame pictures (a few
// hundred kilobytes while a banner slides, made and dropped at every frame) then reuse the same memory,
// where memory fresh from the system costs a page fault per 4 KB at each frame, on a virtual machine
// most of the frame's cost.
constexpr int kSystemBlockBytes = 4 * 1024 * 1024;
[[maybe_unused]] const bool gLargeBlocksFromTheSystem = [] {
    return mallopt(M_MMAP_THRESHOLD, kSystemBlockBytes) == 1 && mallopt(M_TRIM_THRESHOLD, kSystemBlockBytes) == 1;
}();

Image::Buffer emptyBuffer() { return Image::Buffer(nullptr, &std::free); }

uint8_t* allocPixels(int width, int height) {
    return static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
}

bool isSideways(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

// --- Resampling ---------------------------------------------------------------------------------------
// Separable: a box filter (area average) along an axis that shrinks, a triangle (bilinear) along one that
// grows. Colours are filtered premultiplied so transparent pixels do not bleed their colour; a premultiplied
// picture is filtered as it is and stays premultiplied (the channel order does not matter here).

struct Taps {
    int first = 0;
    int count = 0;
    size_t weightOffset = 0;
};

struct Contributions {
    std::vector<Taps> taps;
    std::vector<float> weights;
};

// Contributions of source samples [0, inSize) to output samples [outFirst, outFirst + outCount) of a line
// scaled from inSize to a conceptual outSize samples (outSize may be fractional: the drawn extent).
Contributions contributions(int inSize, double outSize, int outFirst, int outCount) {
    Contributions c;
    c.taps.resize(size_t(outCount));
    const double scale = double(inSize) / outSize;  // source samples per output sample
    const bool shrinking = scale > 1.0;
    const double support = shrinking ? 0.5 * scale : 1.0;
    for (int i = 0; i < outCount; ++i) {
        const double center = (double(outFirst + i) + 0.5) * scale;
        int lo = int(std::floor(center - support));
        int hi = int(std::ceil(center + support));
        lo = std::clamp(lo, 0, inSize - 1);
        hi = std::clamp(hi, lo + 1, inSize);
        Taps& t = c.taps[size_t(i)];
        t.first = lo;
        t.weightOffset = c.weights.size();
        double total = 0;
        std::vector<double> ws;
        ws.reserve(size_t(hi - lo));
        for (int s = lo; s < hi; ++s) {
            const double pos = double(s) + 0.5 - center;  // distance of the sample's centre, in source units
            double w;
            if (shrinking) {
                // Overlap of [s, s+1) with the output sample's footprint [center - support, center + support).
                const double a = std::max(double(s), center - support);
                const double b = std::min(double(s) + 1, center + support);
                w = std::max(0.0, b - a);
            } else {
                w = std::max(0.0, 1.0 - std::fabs(pos));
            }
            ws.push_back(w);
            total += w;
        }
        if (total <= 0) {
            // Outside the source (edge samples): take the nearest sample.
            ws.assign(1, 1.0);
            t.first = std::clamp(int(std::floor(center)), 0, inSize - 1);
            total = 1.0;
        }
        // Trim zero weights at both ends.
        size_t b = 0, e = ws.size();
        while (b < e && ws[b] == 0) ++b;
        while (e > b && ws[e - 1] == 0) --e;
        t.first += int(b);
        t.count = int(e - b);
        for (size_t k = b; k < e; ++k) c.weights.push_back(float(ws[k] / total));
    }
    return c;
}

// Resamples src (w × h) to the conceptual size outW × outH and answers the window [wx, wx+ww) × [wy, wy+wh)
// of it as a malloc'd buffer in the source's layout.
uint8_t* resampleWindow(const uint8_t* src, int w, int h, double outW, double outH, int wx, int wy, int ww,
                        int wh, bool premultiplied) {
    const Contributions cx = contributions(w, outW, wx, ww);
    const Contributions cy = contributions(h, outH, wy, wh);
    // Source rows the window needs.
    int rowLo = h, rowHi = 0;
    for (const Taps& t : cy.taps) {
        rowLo = std::min(rowLo, t.first);
        rowHi = std::max(rowHi, t.first + t.count);
    }
    if (rowLo >= rowHi) return nullptr;
    const int rows = rowHi - rowLo;
    // Horizontal pass into premultiplied floats.
    std::vector<float> mid(size_t(ww) * size_t(rows) * 4);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* line = src + size_t(rowLo + y) * size_t(w) * 4;
        float* out = mid.data() + size_t(y) * size_t(ww) * 4;
        for (int x = 0; x < ww; ++x) {
            const Taps& t = cx.taps[size_t(x)];
            const float* wt = cx.weights.data() + t.weightOffset;
            float r = 0, g = 0, b = 0, a = 0;
            const uint8_t* p = line + size_t(t.first) * 4;
            if (premultiplied) {
                for (int k = 0; k < t.count; ++k, p += 4) {
                    r += float(p[0]) * wt[k];
                    g += float(p[1]) * wt[k];
                    b += float(p[2]) * wt[k];
                    a += float(p[3]) * wt[k];
                }
            } else {
                for (int k = 0; k < t.count; ++k, p += 4) {
                    const float alpha = float(p[3]) * wt[k];
                    r += float(p[0]) * alpha;
                    g += float(p[1]) * alpha;
                    b += float(p[2]) * alpha;
                    a += alpha;
                }
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
            out += 4;
        }
    }
    uint8_t* dst = allocPixels(ww, wh);
    if (!dst) return nullptr;
    for (int y = 0; y < wh; ++y) {
        const Taps& t = cy.taps[size_t(y)];
        const float* wt = cy.weights.data() + t.weightOffset;
        uint8_t* out = dst + size_t(y) * size_t(ww) * 4;
        for (int x = 0; x < ww; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int k = 0; k < t.count; ++k) {
                const float* p = mid.data() + (size_t(t.first - rowLo + k) * size_t(ww) + size_t(x)) * 4;
                r += p[0] * wt[k];
                g += p[1] * wt[k];
                b += p[2] * wt[k];
                a += p[3] * wt[k];
            }
            if (a <= 0.0f) {
                out[0] = out[1] = out[2] = out[3] = 0;
            } else if (premultiplied) {
                out[0] = uint8_t(std::clamp(r + 0.5f, 0.0f, 255.0f));
                out[1] = uint8_t(std::clamp(g + 0.5f, 0.0f, 255.0f));
                out[2] = uint8_t(std::clamp(b + 0.5f, 0.0f, 255.0f));
                out[3] = uint8_t(std::clamp(a + 0.5f, 0.0f, 255.0f));
            } else {
                out[0] = uint8_t(std::clamp(r / a + 0.5f, 0.0f, 255.0f));
                out[1] = uint8_t(std::clamp(g / a + 0.5f, 0.0f, 255.0f));
                out[2] = uint8_t(std::clamp(b / a + 0.5f, 0.0f, 255.0f));
                out[3] = uint8_t(std::clamp(a + 0.5f, 0.0f, 255.0f));
            }
            out += 4;
        }
    }
    return dst;
}

std::mutex& namedMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<std::string, ImagePtr>& namedCache() {
    static std::unordered_map<std::string, ImagePtr> cache;
    return cache;
}

std::unordered_set<std::string>& missingNames() {
    static std::unordered_set<std::string> names;
    return names;
}

}  // namespace

// --- Making ---------------------------------------------------------------------------------------------

Image::Image(Private, int width, int height, Buffer pixels, double scale, ImageOrientation orientation,
             std::string name, PixelFormat format)
    : width_(width),
      height_(height),
      pixels_(std::move(pixels)),
      scale_(scale > 0 && std::isfinite(scale) ? scale : 1.0),
      orientation_(orientation),
      name_(std::move(name)),
      format_(format) {
    if (!pixels_) width_ = height_ = 0;
}

Image::~Image() {
    if (drawable_) countDrawableBytes(-drawable_->byteCount());
    drawable_.reset();
}

bool Image::sizeAcceptable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           uint64_t(width) * uint64_t(height) <= kMaxPixels;
}

ImagePtr Image::adopt(int width, int height, uint8_t* mallocPixels, double scale, ImageOrientation orientation,
                      PixelFormat format) {
    if (!mallocPixels) return nullptr;
    if (!sizeAcceptable(width, height)) {
        std::free(mallocPixels);
        return nullptr;
    }
    return std::make_shared<const Image>(Private{}, width, height, Buffer(mallocPixels, &std::free), scale,
                                         orientation, std::string(), format);
}

ImagePtr Image::fromRGBA(int width, int height, const uint8_t* rgba, size_t byteCount, double scale,
                         ImageOrientation orientation) {
    if (!rgba || !sizeAcceptable(width, height) || byteCount < size_t(width) * size_t(height) * 4) return nullptr;
    uint8_t* p = allocPixels(width, height);
    if (!p) return nullptr;
    std::memcpy(p, rgba, size_t(width) * size_t(height) * 4);
    return adopt(width, height, p, scale, orientation);
}

ImagePtr Image::solidColor(int width, int height, Color8 color, double scale) {
    if (!sizeAcceptable(width, height)) return nullptr;
    uint8_t* p = allocPixels(width, height);
    if (!p) return nullptr;
    const uint8_t px[4] = {color.r, color.g, color.b, color.a};
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) std::memcpy(p + i * 4, px, 4);
    return adopt(width, height, p, scale);
}

ImagePtr Image::named(const std::string& rawName) {
    std::string name = rawName;
    // The package's pictures are PNG files whatever ending the asker gives.
    for (const char* ending : {".png", ".jpg"})
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ending) == 0) name.resize(name.size() - 4);
    {
        std::lock_guard<std::mutex> lock(namedMutex());
        auto it = namedCache().find(name);
        if (it != namedCache().end()) return it->second;
    }
    ImagePtr found;
    if (!name.empty()) {
        const std::string root = Bundle::resourcesPath();
        const std::string dirs[] = {root, files::join(root, "images")};
        struct Candidate {
            const char* suffix;
            double scale;
        };
        const Candidate candidates[] = {{"@2x.png", 2.0}, {".png", 1.0}, {"@3x.png", 3.0}};
        for (const Candidate& c : candidates) {
            for (const std::string& dir : dirs) {
                const std::string path = files::join(dir, name + c.suffix);
                if (!files::exists(path)) continue;
                if (auto img = fromFile(path, c.scale)) {
                    found = img;
                    break;
                }
                logf(LogLevel::Warning, "image resource %s cannot be read", path.c_str());
            }
            if (found) break;
        }
    }
    if (!found) {
        // Said once a name: a missing picture shows as nothing on screen, so the log is where it shows.
        bool first;
        {
            std::lock_guard<std::mutex> lock(namedMutex());
            first = missingNames().insert(name).second;
        }
        if (first) logf(LogLevel::Warning, "picture \"%s\" is not among the resources", name.c_str());
        // Empty but named, so a missing resource is visible to whoever asks what it is.
        return std::make_shared<const Image>(Private{}, 0, 0, emptyBuffer(), 1.0, ImageOrientation::Up, name);
    }
    uint8_t* copy = allocPixels(found->width_, found->height_);
    if (!copy) return nullptr;
    std::memcpy(copy, found->data(), found->byteCount());
    auto named = std::make_shared<const Image>(Private{}, found->width_, found->height_, Buffer(copy, &std::free),
                                               found->scale_, found->orientation_, name, found->format_);
    std::lock_guard<std::mutex> lock(namedMutex());
    namedCache().emplace(name, named);
    return named;
}

void Image::clearNamedCache() {
    std::lock_guard<std::mutex> lock(namedMutex());
    namedCache().clear();
}

ImagePtr Image::fromFile(const std::string& path, double scale) {
    auto bytes = files::read(path);
    if (!bytes) return nullptr;
    return decode(*bytes, scale);
}

// --- Reading --------------------------------------------------------------------------------------------

double Image::width() const { return (isSideways(orientation_) ? height_ : width_) / scale_; }
double Image::height() const { return (isSideways(orientation_) ? width_ : height_) / scale_; }

Color8 Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color8{0, 0, 0, 0};
    const uint8_t* p = pixels_.get() + (size_t(y) * size_t(width_) + size_t(x)) * 4;
    if (format_ == PixelFormat::RGBA) return Color8{p[0], p[1], p[2], p[3]};
    const unsigned a = p[3];
    if (a == 0) return Color8{0, 0, 0, 0};
    auto straight = [a](unsigned c) { return uint8_t(std::min(255u, (c * 255 + a / 2) / a)); };
    return Color8{straight(p[2]), straight(p[1]), straight(p[0]), uint8_t(a)};
}

bool Image::hasAlpha() const {
    const size_t n = size_t(width_) * size_t(height_);
    const uint8_t* p = pixels_.get();
    for (size_t i = 0; i < n; ++i)
        if (p[i * 4 + 3] != 255) return true;
    return false;
}

void Image::copyPremultipliedARGB32(uint8_t* dst, size_t stride) const {
    if (!dst || isEmpty() || stride < bytesPerRow()) return;
    if (format_ == PixelFormat::PremultipliedBGRA) {
        for (int y = 0; y < height_; ++y)
            std::memcpy(dst + size_t(y) * stride, pixels_.get() + size_t(y) * bytesPerRow(), bytesPerRow());
        return;
    }
    for (int y = 0; y < height_; ++y) {
        const uint8_t* s = pixels_.get() + size_t(y) * bytesPerRow();
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        for (int x = 0; x < width_; ++x, s += 4) {
            const uint32_t a = s[3];
            uint32_t r = s[0], g = s[1], b = s[2];
            if (a != 255) {
                // Exact rounding of c * a / 255.
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

ImagePtr Image::toRGBA() const {
    if (isEmpty()) return nullptr;
    if (format_ == PixelFormat::RGBA) return shared_from_this();
    uint8_t* out = allocPixels(width_, height_);
    if (!out) return nullptr;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const Color8 c = pixel(x, y);
            uint8_t* q = out + (size_t(y) * size_t(width_) + size_t(x)) * 4;
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    return adopt(width_, height_, out, scale_, orientation_);
}

ImagePtr Image::toPremultipliedBGRA() const {
    if (isEmpty()) return nullptr;
    if (format_ == PixelFormat::PremultipliedBGRA) return shared_from_this();
    uint8_t* out = allocPixels(width_, height_);
    if (!out) return nullptr;
    copyPremultipliedARGB32(out, bytesPerRow());
    return adopt(width_, height_, out, scale_, orientation_, PixelFormat::PremultipliedBGRA);
}

// --- Transforms -----------------------------------------------------------------------------------------

ImagePtr Image::drawnOnCanvas(int canvasWidth, int canvasHeight, double x, double y, double w, double h,
                              double resultScale) const {
    if (isEmpty() || !sizeAcceptable(canvasWidth, canvasHeight) || !(w > 0) || !(h > 0) || !std::isfinite(x) ||
        !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return nullptr;
    uint8_t* canvas = static_cast<uint8_t*>(std::calloc(size_t(canvasWidth) * size_t(canvasHeight), 4));
    if (!canvas) return nullptr;
    // The drawn rectangle, snapped to whole pixels, and its visible part.
    const long dx = std::lround(x), dy = std::lround(y);
    const double dw = std::max(1.0, std::round(w)), dh = std::max(1.0, std::round(h));
    const long vx0 = std::max<long>(0, dx), vy0 = std::max<long>(0, dy);
    const long vx1 = std::min<long>(canvasWidth, dx + long(dw)), vy1 = std::min<long>(canvasHeight, dy + long(dh));
    if (vx1 > vx0 && vy1 > vy0) {
        const int ww = int(vx1 - vx0), wh = int(vy1 - vy0);
        uint8_t* part = resampleWindow(pixels_.get(), width_, height_, dw, dh, int(vx0 - dx), int(vy0 - dy), ww, wh,
                                       format_ == PixelFormat::PremultipliedBGRA);
        if (!part) {
            std::free(canvas);
            return nullptr;
        }
        for (int row = 0; row < wh; ++row)
            std::memcpy(canvas + (size_t(vy0 + row) * size_t(canvasWidth) + size_t(vx0)) * 4, part + size_t(row) * size_t(ww) * 4,
                        size_t(ww) * 4);
        std::free(part);
    }
    return adopt(canvasWidth, canvasHeight, canvas, resultScale, ImageOrientation::Up, format_);
}

ImagePtr Image::scaledTo(int width, int height) const {
    if (isEmpty() || !sizeAcceptable(width, height)) return nullptr;
    if (width == width_ && height == height_) return shared_from_this();
    uint8_t* p = resampleWindow(pixels_.get(), width_, height_, width, height, 0, 0, width, height,
                                format_ == PixelFormat::PremultipliedBGRA);
    return adopt(width, height, p, scale_, orientation_, format_);
}

ImagePtr Image::croppedTo(int x, int y, int width, int height) const {
    if (isEmpty() || width <= 0 || height <= 0) return nullptr;
    const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
    const int64_t x1 = std::min<int64_t>(width_, int64_t(x) + width), y1 = std::min<int64_t>(height_, int64_t(y) + height);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    if (x0 == 0 && y0 == 0 && x1 == width_ && y1 == height_) return shared_from_this();
    const int cw = int(x1 - x0), ch = int(y1 - y0);
    uint8_t* p = allocPixels(cw, ch);
    if (!p) return nullptr;
    for (int row = 0; row < ch; ++row)
        std::memcpy(p + size_t(row) * size_t(cw) * 4, pixels_.get() + (size_t(y0 + row) * size_t(width_) + size_t(x0)) * 4,
                    size_t(cw) * 4);
    return adopt(cw, ch, p, scale_, orientation_, format_);
}

ImagePtr Image::scaledToFill(int width, int height) const {
    if (isEmpty() || !sizeAcceptable(width, height)) return nullptr;
    const double f = std::max(double(width) / width_, double(height) / height_);
    const double w = width_ * f, h = height_ * f;
    return drawnOnCanvas(width, height, (width - w) / 2, (height - h) / 2, w, h, scale_);
}

ImagePtr Image::scaledToFit(int width, int height) const {
    if (isEmpty() || !sizeAcceptable(width, height)) return nullptr;
    const double f = std::min(double(width) / width_, double(height) / height_);
    const int w = std::clamp(int(std::lround(width_ * f)), 1, width);
    const int h = std::clamp(int(std::lround(height_ * f)), 1, height);
    return scaledTo(w, h);
}

ImagePtr Image::zoomed(double factor) const {
    if (isEmpty() || !(factor > 0) || !std::isfinite(factor)) return nullptr;
    const double w = std::max(1.0, std::round(width_ * factor)), h = std::max(1.0, std::round(height_ * factor));
    if (w > kMaxSide || h > kMaxSide) return nullptr;
    return scaledTo(int(w), int(h));
}

ImagePtr Image::fixedOrientation() const {
    if (isEmpty()) return nullptr;
    if (orientation_ == ImageOrientation::Up) return shared_from_this();
    const int w = width_, h = height_;
    const bool side = isSideways(orientation_);
    const int ow = side ? h : w, oh = side ? w : h;
    uint8_t* out = allocPixels(ow, oh);
    if (!out) return nullptr;
    const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels_.get());
    uint32_t* dst = reinterpret_cast<uint32_t*>(out);
    for (int dy = 0; dy < oh; ++dy) {
        for (int dx = 0; dx < ow; ++dx) {
            int sx = dx, sy = dy;
            switch (orientation_) {
                case ImageOrientation::Up: break;
                case ImageOrientation::Down: sx = w - 1 - dx; sy = h - 1 - dy; break;
                case ImageOrientation::Left: sx = w - 1 - dy; sy = dx; break;  // shown turned a quarter left
                case ImageOrientation::Right: sx = dy; sy = h - 1 - dx; break;  // shown turned a quarter right
                case ImageOrientation::UpMirrored: sx = w - 1 - dx; break;
                case ImageOrientation::DownMirrored: sy = h - 1 - dy; break;
                case ImageOrientation::LeftMirrored: sx = dy; sy = dx; break;
                case ImageOrientation::RightMirrored: sx = w - 1 - dy; sy = h - 1 - dx; break;
            }
            dst[size_t(dy) * size_t(ow) + size_t(dx)] = src[size_t(sy) * size_t(w) + size_t(sx)];
        }
    }
    return adopt(ow, oh, out, scale_, ImageOrientation::Up, format_);
}

ImagePtr Image::withOrientation(ImageOrientation orientation) const {
    if (isEmpty()) return nullptr;
    if (orientation == orientation_) return shared_from_this();
    return copyWith(scale_, orientation);
}

ImagePtr Image::withScale(double scale) const {
    if (isEmpty() || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    if (scale == scale_) return shared_from_this();
    return copyWith(scale, orientation_);
}

ImagePtr Image::copyWith(double scale, ImageOrientation orientation) const {
    uint8_t* p = allocPixels(width_, height_);
    if (!p) return nullptr;
    std::memcpy(p, pixels_.get(), byteCount());
    return adopt(width_, height_, p, scale, orientation, format_);
}

ImagePtr Image::grey() const {
    if (isEmpty()) return nullptr;
    uint8_t* out = allocPixels(width_, height_);
    if (!out) return nullptr;
    const size_t n = size_t(width_) * size_t(height_);
    const uint8_t* s = pixels_.get();
    // Red and blue trade places in the premultiplied layout; luminance of premultiplied colours is the
    // premultiplied luminance, so that layout needs nothing else.
    const bool bgra = format_ == PixelFormat::PremultipliedBGRA;
    const unsigned wr = bgra ? 114u : 299u, wb = bgra ? 299u : 114u;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = s + i * 4;
        // Fixed-point 0.299, 0.587, 0.114 (sums to 1000).
        const uint8_t l = uint8_t((wr * p[0] + 587u * p[1] + wb * p[2] + 500u) / 1000u);
        uint8_t* q = out + i * 4;
        q[0] = q[1] = q[2] = l;
        q[3] = p[3];
    }
    return adopt(width_, height_, out, scale_, orientation_, format_);
}

}  // namespace platform

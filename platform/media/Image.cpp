// The image object, named resources and the pixel transforms.
#include "platform/media/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/media/PixelBuffers.h"

namespace platform {

namespace {

// The deleter is a plain function pointer with no default, so even an empty buffer must name one;
// unique_ptr does not call it on a null pointer.
Image::Buffer emptyBuffer() { return Image::Buffer(nullptr, &pixelbuffers::give); }

// The sides are widened to size_t before they are multiplied, so the byte count is not worked out
// in int. Callers check the size first and test the answer for null.
uint8_t* allocPixels(int width, int height) {
    return pixelbuffers::take(size_t(width) * size_t(height) * 4);
}

// The four orientations that turn the picture a quarter, mirrored or not: for these the upright
// width is the stored height and the other way round.
bool isSideways(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

// --- Resampling ---------------------------------------------------------------------------------------
// By pixman through Cairo: an area average (separable box convolution) along an axis that shrinks much,
// bilinear otherwise. Colours are filtered premultiplied, so transparent pixels do not bleed their
// colour: a straight picture is premultiplied for it and made straight again afterwards.

// A Cairo surface over premultiplied BGRA pixels (rows packed); null when Cairo refuses it.
cairo_surface_t* surfaceOn(uint8_t* pixels, int width, int height) {
    // The surface borrows the pixels and does not own them, so they must outlive it. A row of
    // width * 4 bytes matches the packed rows of an Image.
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
    // On refusal Cairo still hands back an object carrying the error, not a null pointer, so it is
    // destroyed here before null is answered.
    cairo_surface_destroy(s);
    return nullptr;
}

// Paints src (w × h, premultiplied BGRA) scaled to outW × outH and placed at (x, y) into dst
// (dw × dh, premultiplied BGRA), replacing the pixels under the clip rectangle (cx, cy, cw, ch), which
// the caller keeps within the placed picture; the rest of dst is left as it is.
bool paintScaled(const uint8_t* src, int w, int h, uint8_t* dst, int dw, int dh, double x, double y, double outW,
                 double outH, int cx, int cy, int cw, int ch) {
    // The const is cast away only because Cairo takes a writable pointer; this surface serves as
    // the source and is not painted on.
    cairo_surface_t* from = surfaceOn(const_cast<uint8_t*>(src), w, h);
    cairo_surface_t* to = from ? surfaceOn(dst, dw, dh) : nullptr;
    bool ok = false;
    if (to) {
        cairo_t* cr = cairo_create(to);
        // The clip is set before the translation and scaling, so it is in whole pixels of dst. It
        // also bounds the painting: with the edge colours extended without end, the paint below
        // would otherwise cover all of dst.
        cairo_rectangle(cr, cx, cy, cw, ch);
        cairo_clip(cr);
        // Translation comes before scaling so that (x, y) stays in dst pixels: a source point (sx,
        // sy) lands at (x + sx * outW / w, y + sy * outH / h). In the other order the offset would
        // be scaled too.
        cairo_translate(cr, x, y);
        cairo_scale(cr, outW / w, outH / h);
        cairo_set_source_surface(cr, from, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // edges keep their colour
        // SOURCE replaces what is there, alpha included, instead of blending over it. scaledTo
        // relies on this, as it passes a buffer whose old contents mean nothing.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        // Cairo keeps the first error of the context, so one check after the paint covers the
        // calls before it. It has to be read before the context is destroyed.
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        // Finishing makes Cairo complete its work on the pixels and let go of them, so the caller
        // may use or free the buffer as soon as this returns.
        cairo_surface_finish(to);
        cairo_surface_destroy(to);
    }
    if (from) {
        cairo_surface_finish(from);
        cairo_surface_destroy(from);
    }
    return ok;
}

// Premultiplied BGRA pixels made straight RGBA in place.
void unpremultiplyToRGBA(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        // Blue and red are read before anything is written, because the two trade places within
        // the same four bytes.
        const uint8_t b = p[0], r = p[2];
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
        } else if (a == 255) {
            p[0] = r;
            p[2] = b;
        } else {
            // Division by alpha, rounded to nearest: a stored 64 at alpha 128 gives (64 * 255 +
            // 64) / 128 = 128. The cap at 255 matters when a colour is larger than its alpha,
            // where the quotient would wrap around in a byte.
            auto straight = [a](unsigned c) { return uint8_t(std::min(255u, (c * 255 + a / 2) / a)); };
            p[0] = straight(r);
            p[1] = straight(p[1]);
            p[2] = straight(b);
        }
    }
}

// Guards both namedCache() and missingNames(). It is not recursive, so Image::named takes it in
// short blocks and holds it neither while files are read nor while a message is logged.
std::mutex& namedMutex() {
    static std::mutex m;
    return m;
}
// A named picture of this many decoded bytes or more (a loading animation's frames, a full-screen
// picture) is kept only while something shows it, and read again when asked for afterwards: kept for
// good, the reader's loading frames alone held 33 MB for the rest of the process. Icons stay.
constexpr size_t kNamedKeptBelowBytes = size_t(256) << 10;
struct NamedEntry {
    ImagePtr kept;                    // small pictures
    std::weak_ptr<const Image> used;  // large ones, while in use
    std::string missingFrom;          // kept is the empty picture: none could be read from this folder
};
std::unordered_map<std::string, NamedEntry>& namedCache() {
    static std::unordered_map<std::string, NamedEntry> cache;
    return cache;
}

// Names already reported as missing. It is kept apart from the cache, so clearing the cache does
// not make the same warnings appear again.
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
    // Without pixels both sides become 0, which keeps the rule that a picture with a size has a
    // buffer; isEmpty(), byteCount() and the pixel loops depend on it.
    if (!pixels_) width_ = height_ = 0;
}

// The drawable's bytes are given back to the counter while the drawable still exists to be asked
// for them. Dropping it first would leave the counter too high for good.
Image::~Image() {
    if (drawable_) countDrawableBytes(-drawable_->byteCount());
    drawable_.reset();
}

// The sides are checked first, so the product cannot overflow. 8192 × 8192 is exactly kMaxPixels
// and passes; 32767 × 32767 has acceptable sides but too many pixels. The int64_t parameters let a
// caller pass a size before narrowing it to int.
bool Image::sizeAcceptable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           uint64_t(width) * uint64_t(height) <= kMaxPixels;
}

// Takes over the buffer whatever the outcome: on a refused size it is given back here, so a caller
// must not free it after a nullptr. The buffer's real length cannot be checked and must be at
// least width × height × 4 bytes.
ImagePtr Image::adopt(int width, int height, uint8_t* mallocPixels, double scale, ImageOrientation orientation,
                      PixelFormat format, bool opaque) {
    if (!mallocPixels) return nullptr;
    if (!sizeAcceptable(width, height)) {
        pixelbuffers::give(mallocPixels);
        return nullptr;
    }
    auto image = std::make_shared<Image>(Private{}, width, height, Buffer(mallocPixels, &pixelbuffers::give), scale,
                                         orientation, std::string(), format);
    // Set while the picture is still reachable as non-const; it is handed out as shared_ptr<const
    // Image>.
    image->opaque_ = opaque;
    return image;
}

ImagePtr Image::fromRGBA(int width, int height, const uint8_t* rgba, size_t byteCount, double scale,
                         ImageOrientation orientation) {
    // The size is checked before the byte count, so a negative side is not converted to a huge
    // size_t. A 10 × 10 picture needs 400 bytes; more are accepted and ignored.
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
    // Bytes in RGBA order with straight alpha, matching the layout adopt assumes by default.
    const uint8_t px[4] = {color.r, color.g, color.b, color.a};
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) std::memcpy(p + i * 4, px, 4);
    return adopt(width, height, p, scale);
}

// Looks in the cache, then for a remembered miss in the current folder, then on disk, and stores
// the outcome either way. The lock is released while reading, so two threads asking for the same
// new name may both decode it, and the later one's entry replaces the earlier.
ImagePtr Image::named(const std::string& rawName) {
    std::string name = rawName;
    // The package's pictures are PNG files whatever ending the asker gives.
    for (const char* ending : {".png", ".jpg"})
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ending) == 0) name.resize(name.size() - 4);
    {
        std::lock_guard<std::mutex> lock(namedMutex());
        auto it = namedCache().find(name);
        if (it != namedCache().end()) {
            // A remembered miss is passed over here, because whether it still holds depends on the
            // resources folder, which is looked at further down.
            if (it->second.kept && it->second.missingFrom.empty()) return it->second.kept;
            // Once the last user of a large picture has let go, lock() answers null and the
            // picture is read again below.
            if (ImagePtr used = it->second.used.lock()) return used;
        }
    }
    ImagePtr found;
    const std::string root = Bundle::resourcesPath();
    {
        // Not found in this resources folder before (missing, or a file that does not decode): not read
        // and decoded again at every ask. Another folder is looked in anew.
        std::lock_guard<std::mutex> lock(namedMutex());
        auto it = namedCache().find(name);
        if (it != namedCache().end() && it->second.kept && it->second.missingFrom == root) return it->second.kept;
    }
    // An empty name skips the disk and goes straight to the empty picture.
    if (!name.empty()) {
        const std::string dirs[] = {root, files::join(root, "images")};
        struct Candidate {
            const char* suffix;
            double scale;
        };
        // Tried by suffix first, then by folder: a double-size file in "images" wins over a plain
        // one in the root. The scale turns pixels into points, so an 88-pixel wide "@2x" file is
        // 44 points wide.
        const Candidate candidates[] = {{"@2x.png", 2.0}, {".png", 1.0}, {"@3x.png", 3.0}};
        for (const Candidate& c : candidates) {
            for (const std::string& dir : dirs) {
                const std::string path = files::join(dir, name + c.suffix);
                if (!files::exists(path)) continue;
                if (auto img = fromFile(path, c.scale)) {
                    found = img;
                    break;
                }
                // A file that exists but does not decode is not the end of the search: the next
                // folder or suffix may still supply the picture.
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
        auto empty = std::make_shared<const Image>(Private{}, 0, 0, emptyBuffer(), 1.0, ImageOrientation::Up, name);
        std::lock_guard<std::mutex> lock(namedMutex());
        namedCache()[name] = NamedEntry{empty, {}, root};
        return empty;
    }
    // The decoded picture is const and has no name, and its buffer has a single owner, so a named
    // picture is built around a copy of the pixels. The decoded one is freed on return.
    uint8_t* copy = allocPixels(found->width_, found->height_);
    if (!copy) return nullptr;
    std::memcpy(copy, found->data(), found->byteCount());
    auto named = std::make_shared<const Image>(Private{}, found->width_, found->height_, Buffer(copy, &pixelbuffers::give),
                                               found->scale_, found->orientation_, name, found->format_);
    std::lock_guard<std::mutex> lock(namedMutex());
    NamedEntry& entry = namedCache()[name];
    // The whole entry is replaced, which also clears a miss remembered from another folder. At
    // four bytes a pixel, 255 × 255 takes 260,100 bytes and is kept; 256 × 256 takes 262,144, the
    // limit itself, and is held only weakly.
    if (named->byteCount() < kNamedKeptBelowBytes)
        entry = NamedEntry{named, {}};
    else
        entry = NamedEntry{nullptr, named};
    return named;
}

// Pictures still held by others live on; only the cache's own references go. Remembered misses go
// too, so the next ask for such a name searches the disk again.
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

double Image::width() const {
    // With a whole scale set, the size in points comes from the full picture, however few pixels
    // were decoded. Otherwise 400 × 200 stored pixels at scale 2, turned right, are 100 points
    // wide.
    if (wholeScale_ > 0) return (isSideways(orientation_) ? fullHeight_ : fullWidth_) / wholeScale_;
    return (isSideways(orientation_) ? height_ : width_) / scale_;
}
double Image::height() const {
    if (wholeScale_ > 0) return (isSideways(orientation_) ? fullWidth_ : fullHeight_) / wholeScale_;
    return (isSideways(orientation_) ? width_ : height_) / scale_;
}

Color8 Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color8{0, 0, 0, 0};
    const uint8_t* p = pixels_.get() + (size_t(y) * size_t(width_) + size_t(x)) * 4;
    if (format_ == PixelFormat::RGBA) return Color8{p[0], p[1], p[2], p[3]};
    const unsigned a = p[3];
    if (a == 0) return Color8{0, 0, 0, 0};
    // The same rounding and cap as in unpremultiplyToRGBA, so reading one pixel and converting a
    // whole buffer agree.
    auto straight = [a](unsigned c) { return uint8_t(std::min(255u, (c * 255 + a / 2) / a)); };
    return Color8{straight(p[2]), straight(p[1]), straight(p[0]), uint8_t(a)};
}

bool Image::hasAlpha() const {
    if (opaque_) return false;
    const size_t n = size_t(width_) * size_t(height_);
    const uint8_t* p = pixels_.get();
    for (size_t i = 0; i < n; ++i)
        if (p[i * 4 + 3] != 255) return true;
    return false;
}

// Does nothing when dst is null, the picture is empty or the stride is shorter than a row; dst is
// then left untouched and the caller is not told. Bytes between the end of a row and the stride
// are not written.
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
            // The word is built by value, so it is ARGB32 on any byte order. On a little-endian
            // machine it lies in memory as B, G, R, A, which is why toPremultipliedBGRA can use
            // this method to fill its buffer.
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

// Where alpha is low the colours come back only approximately, since premultiplying has already
// rounded them to fewer steps.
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
    // Written as !(w > 0) so that NaN is refused as well as zero and negative sizes.
    if (isEmpty() || !sizeAcceptable(canvasWidth, canvasHeight) || !(w > 0) || !(h > 0) || !std::isfinite(x) ||
        !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return nullptr;
    // Zeroed memory is transparent black in both layouts, so the parts the picture does not cover
    // need no further work, and a picture wholly outside gives a valid transparent canvas.
    uint8_t* canvas = static_cast<uint8_t*>(std::calloc(size_t(canvasWidth) * size_t(canvasHeight), 4));
    if (!canvas) return nullptr;
    // The drawn rectangle, snapped to whole pixels, and its visible part.
    const long dx = std::lround(x), dy = std::lround(y);
    const double dw = std::max(1.0, std::round(w)), dh = std::max(1.0, std::round(h));
    // The visible part becomes the clip. With x = -3.6 and w = 10.4 on a canvas 20 wide, dx is -4
    // and dw is 10, so columns 0 to 5 are painted.
    const long vx0 = std::max<long>(0, dx), vy0 = std::max<long>(0, dy);
    const long vx1 = std::min<long>(canvasWidth, dx + long(dw)), vy1 = std::min<long>(canvasHeight, dy + long(dh));
    if (vx1 > vx0 && vy1 > vy0) {
        const ImagePtr premultiplied = toPremultipliedBGRA();
        if (!premultiplied || !paintScaled(premultiplied->data(), width_, height_, canvas, canvasWidth, canvasHeight,
                                           double(dx), double(dy), dw, dh, int(vx0), int(vy0), int(vx1 - vx0),
                                           int(vy1 - vy0))) {
            std::free(canvas);
            return nullptr;
        }
        // The painting was done premultiplied; a straight picture has its whole canvas turned
        // back, so that the result keeps this picture's layout.
        if (format_ == PixelFormat::RGBA) unpremultiplyToRGBA(canvas, size_t(canvasWidth) * size_t(canvasHeight));
    }
    return adopt(canvasWidth, canvasHeight, canvas, resultScale, ImageOrientation::Up, format_);
}

ImagePtr Image::scaledTo(int width, int height) const {
    if (isEmpty() || !sizeAcceptable(width, height)) return nullptr;
    if (width == width_ && height == height_) return shared_from_this();
    const ImagePtr premultiplied = toPremultipliedBGRA();
    // A failed conversion and a failed allocation both leave p null, so one test covers them.
    uint8_t* p = premultiplied ? allocPixels(width, height) : nullptr;
    if (!p) return nullptr;
    // Every pixel is painted over, so the buffer needs no clearing first.
    if (!paintScaled(premultiplied->data(), width_, height_, p, width, height, 0, 0, width, height, 0, 0, width, height)) {
        pixelbuffers::give(p);
        return nullptr;
    }
    if (format_ == PixelFormat::RGBA) unpremultiplyToRGBA(p, size_t(width) * size_t(height));
    return adopt(width, height, p, scale_, orientation_, format_);
}

ImagePtr Image::rendition(int width, int height, const std::function<bool()>& stop) const {
    if (isEmpty() || !sizeAcceptable(width, height)) return nullptr;
    if (width == width_ && height == height_) return shared_from_this();
    // Without the encoded bytes only the stored pixels can be resampled; stop is not asked on this
    // path.
    if (!encoded_) return scaledTo(width, height);
    // Point size kept: the rendition stands for this picture wherever it is drawn.
    const double scale = scale_ * double(width) / double(width_);
    if (width <= fullWidth_ && height <= fullHeight_) return decodeScaled(*encoded_, width, height, stop, scale);
    // Beyond the whole picture a decoding has nothing more to give: the whole one, enlarged.
    const ImagePtr whole = decodeScaled(*encoded_, fullWidth_, fullHeight_, stop, scale);
    // scaledTo carries over the scale of the picture it works on, so the whole picture is decoded
    // with the final scale, not its own.
    return whole ? whole->scaledTo(width, height) : nullptr;
}

ImagePtr Image::croppedTo(int x, int y, int width, int height) const {
    if (isEmpty() || width <= 0 || height <= 0) return nullptr;
    // Worked out in 64 bits, since x + width may not fit an int. With x = -10 and width = 30 the
    // cut runs from 0 to 20, so the result can be narrower than asked for.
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
    // The larger ratio covers the target both ways. 400 × 200 into 100 × 100 gives f = 0.5, so 200
    // × 100 is drawn at x = -50 and 50 columns fall away on each side.
    const double f = std::max(double(width) / width_, double(height) / height_);
    const double w = width_ * f, h = height_ * f;
    return drawnOnCanvas(width, height, (width - w) / 2, (height - h) / 2, w, h, scale_);
}

ImagePtr Image::scaledToFit(int width, int height) const {
    if (isEmpty() || !sizeAcceptable(width, height)) return nullptr;
    // The smaller ratio keeps both sides inside: 1000 × 500 into 300 × 300 gives 300 × 150. The
    // clamp keeps a very thin picture at least one pixel thick.
    const double f = std::min(double(width) / width_, double(height) / height_);
    const int w = std::clamp(int(std::lround(width_ * f)), 1, width);
    const int h = std::clamp(int(std::lround(height_ * f)), 1, height);
    return scaledTo(w, h);
}

ImagePtr Image::zoomed(double factor) const {
    if (isEmpty() || !(factor > 0) || !std::isfinite(factor)) return nullptr;
    const double w = std::max(1.0, std::round(width_ * factor)), h = std::max(1.0, std::round(height_ * factor));
    // Compared as doubles, before the conversion to int, which is undefined for values an int
    // cannot hold. The pixel count is left to scaledTo.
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
    // Pixels are moved as whole 32-bit words, so the order of the channels does not matter and
    // both layouts work alike.
    const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels_.get());
    uint32_t* dst = reinterpret_cast<uint32_t*>(out);
    for (int dy = 0; dy < oh; ++dy) {
        for (int dx = 0; dx < ow; ++dx) {
            int sx = dx, sy = dy;
            // For each upright pixel (dx, dy), finds the stored pixel (sx, sy) it comes from. A 3
            // × 2 picture marked Right becomes 2 × 3, and its top left pixel is taken from (0, 1),
            // the stored bottom left.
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

// Each picture owns its buffer alone, so even a change of scale or orientation copies the pixels.
// The copy has no name, drawable or encoded bytes; a rendition of it is resampled from its own
// pixels.
ImagePtr Image::copyWith(double scale, ImageOrientation orientation) const {
    uint8_t* p = allocPixels(width_, height_);
    if (!p) return nullptr;
    std::memcpy(p, pixels_.get(), byteCount());
    return adopt(width_, height_, p, scale, orientation, format_, opaque_);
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
    // The weights follow the bytes: p[0] is red in the straight layout and blue in the
    // premultiplied one. Pure red, straight, gives (299 * 255 + 500) / 1000 = 76.
    const unsigned wr = bgra ? 114u : 299u, wb = bgra ? 299u : 114u;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = s + i * 4;
        // Fixed-point 0.299, 0.587, 0.114 (sums to 1000).
        const uint8_t l = uint8_t((wr * p[0] + 587u * p[1] + wb * p[2] + 500u) / 1000u);
        uint8_t* q = out + i * 4;
        // As the weights sum to 1000, the grey is no larger than the largest of the three colours,
        // so a premultiplied pixel stays within its alpha.
        q[0] = q[1] = q[2] = l;
        q[3] = p[3];
    }
    return adopt(width_, height_, out, scale_, orientation_, format_);
}

}  // namespace platform

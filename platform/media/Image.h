#pragma once
// Pictures: decoded pixels, decoding (WebP, JPEG, PNG, simple GIF), encoding and transforms.
//
// Pixels are 4 bytes each, rows packed without padding (4 × width bytes per row), top row first, in
// one of two layouts (pixelFormat()): straight RGBA, what pictures made from bytes in memory take, or
// premultiplied BGRA, which on a little-endian machine is the drawing surface's own ARGB32, so a decoded
// picture is drawn from its own pixels without any conversion. Decoders answer premultiplied BGRA;
// pixel() reads either as straight RGBA, encoders take either, and transforms keep the layout.
// An Image is immutable once made and is shared as std::shared_ptr<const Image>; every transform
// answers a new image (or this one when nothing changes). Failures are values: a picture that cannot
// be read or made answers nullptr; nothing throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

enum class ImageFormat { Unknown, PNG, JPEG, WebP, GIF };

// How the stored pixels must be turned to be seen upright (the phone platform's orientation values).
enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

// The layout of the stored pixels.
enum class PixelFormat {
    RGBA,               // bytes R, G, B, A; straight alpha
    PremultipliedBGRA,  // bytes B, G, R, A; colours multiplied by alpha (Cairo's ARGB32 on little-endian)
};

// One RGBA8 colour, straight alpha.
struct Color8 {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color8&) const = default;
};

class Image : public std::enable_shared_from_this<Image> {
    struct Private {};

public:
    // --- Making ---------------------------------------------------------------------------------------
    // Takes a copy of width × height RGBA8 pixels (straight alpha, 4 × width bytes per row).
    // nullptr when the size is not positive, too large, or the bytes are too few.
    static ImagePtr fromRGBA(int width, int height, const uint8_t* rgba, size_t byteCount, double scale = 1.0,
                             ImageOrientation orientation = ImageOrientation::Up);
    // A picture of one colour.
    static ImagePtr solidColor(int width, int height, Color8 color, double scale = 1.0);
    // A named picture of the program's resources: "<name>@2x.png", then "<name>.png", in the resources
    // folder and its "images" subfolder (a ".png" or ".jpg" ending of name is dropped). A missing or unreadable
    // resource answers an empty image that still carries the name. Found pictures are kept for reuse.
    static ImagePtr named(const std::string& name);
    static void clearNamedCache();

    // --- Decoding (to PixelFormat::PremultipliedBGRA) -------------------------------------------------
    static ImageFormat sniff(std::string_view bytes);
    // Any supported format; nullptr for bytes that are no picture, truncated or corrupt.
    // GIF: the first frame of a picture whose first image covers the whole canvas (later frames and
    // animation are ignored); any other GIF answers nullptr.
    static ImagePtr decode(std::string_view bytes, double scale = 1.0);
    // WebP only, with threaded decoding (the reader's pages); nullptr for anything else.
    static ImagePtr decodeWebP(std::string_view bytes, double scale = 1.0);
    // The same, scaled to width × height pixels while decoding.
    static ImagePtr decodeWebPScaled(std::string_view bytes, int width, int height, double scale = 1.0);
    // The same, decoded part by part: stop() is asked between parts (about 1/32 of the work each) and a
    // true answer ends the decoding (nullptr), so a picture no longer wanted costs little more.
    static ImagePtr decodeWebP(std::string_view bytes, const std::function<bool()>& stop, double scale = 1.0);
    // WebP bytes decoded no wider than maxPixelWidth pixels (scaled while decoding, never enlarged; 0: whole),
    // part by part when stop is given. The picture keeps the bytes, so that a larger rendition (a page
    // zoomed in) can be decoded again from them, and its scale makes its size in points that of the whole
    // picture at `scale`: it lays out as the whole picture would.
    static ImagePtr decodeWebPFitting(std::shared_ptr<const std::string> bytes, int maxPixelWidth,
                                      const std::function<bool()>& stop = nullptr, double scale = 1.0);
    // The same, decoded at exactly pixelWidth × pixelHeight, the size the picture is drawn at (its proportions
    // those of the place it is drawn in), so that drawing it copies its pixels one to one; no larger than
    // the whole picture either way (else as decodeWebPFitting with pixelWidth). Its size in points is the
    // whole picture's at `scale`, whatever size it was decoded at.
    static ImagePtr decodeWebPDrawnAt(std::shared_ptr<const std::string> bytes, int pixelWidth, int pixelHeight,
                                      const std::function<bool()>& stop = nullptr, double scale = 1.0);
    // Any supported format decoded to width × height pixels: WebP scaled while decoding, JPEG by its DCT
    // scaling to the smallest eighth at or above the size and finished by the scaler, the others decoded
    // whole and scaled. stop (may be null) as for decodeWebP. nullptr on any failure.
    static ImagePtr decodeScaled(std::string_view bytes, int width, int height,
                                 const std::function<bool()>& stop = nullptr, double scale = 1.0);
    // The pixel bytes (4 × width × height) decoding these WebP bytes would take (no wider than
    // maxPixelWidth when it is positive, as decodeWebPFitting decodes), read from their header without
    // decoding; 0 for bytes that are not WebP.
    static size_t webpDecodedByteCount(std::string_view bytes, int maxPixelWidth = 0);
    // The same for decodeWebPDrawnAt.
    static size_t webpDecodedByteCount(std::string_view bytes, int pixelWidth, int pixelHeight);
    static ImagePtr fromFile(const std::string& path, double scale = 1.0);

    // --- Encoding (empty text on failure) -------------------------------------------------------------
    std::string pngData() const;
    bool writePNG(const std::string& path) const;  // atomic write
    // Quality 0-100; alpha is dropped (JPEG has none). A premultiplied picture is written straight, so a
    // semi-transparent pixel comes back within the rounding of its premultiplied colour.
    std::string jpegData(int quality = 90) const;
    // Quality 0-100 (lossy) or lossless.
    std::string webpData(float quality = 80.0f, bool lossless = false) const;

    // --- Reading --------------------------------------------------------------------------------------
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    int pixelWidth() const { return width_; }    // of the stored pixels
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    // The pixel size of the whole picture the kept encoded bytes decode to (see decodeWebPFitting); the
    // stored size when none are kept.
    int fullPixelWidth() const { return encoded_ ? fullWidth_ : width_; }
    int fullPixelHeight() const { return encoded_ ? fullHeight_ : height_; }
    // Size in points as seen upright: pixels / scale, swapped for the left and right orientations.
    double width() const;
    double height() const;
    ImageOrientation orientation() const { return orientation_; }
    const std::string& name() const { return name_; }
    PixelFormat pixelFormat() const { return format_; }
    // The stored pixels in pixelFormat()'s layout; nullptr when empty.
    const uint8_t* data() const { return pixels_.get(); }
    size_t byteCount() const { return size_t(width_) * size_t(height_) * 4; }
    size_t bytesPerRow() const { return size_t(width_) * 4; }
    // The stored pixel at (x, y) as straight RGBA, whatever the layout; transparent black outside.
    Color8 pixel(int x, int y) const;
    // Any pixel not fully opaque. A picture its decoder told has no alpha (a WebP without it) answers at
    // once; others are looked at pixel by pixel.
    bool hasAlpha() const;

    // Premultiplied native-endian ARGB32 (Cairo's CAIRO_FORMAT_ARGB32) into dst with the given stride
    // (at least 4 × pixelWidth bytes), stored pixels as they are: draw fixedOrientation() to see a
    // picture with an orientation upright.
    void copyPremultipliedARGB32(uint8_t* dst, size_t stride) const;
    // The same pixels as straight RGBA (this image when they already are).
    ImagePtr toRGBA() const;
    // The same pixels premultiplied in BGRA (this image when they already are).
    ImagePtr toPremultipliedBGRA() const;

    // --- What a drawing surface keeps of the picture -------------------------------------------------
    // The forms the renderer draws the picture from (its surface, a copy scaled to the size it is drawn
    // at) are made on first draw and kept here, so that no frame makes them again; they go with the
    // picture. Read and set on the drawing thread (the main thread) only.
    class Drawable {
    public:
        virtual ~Drawable() = default;
        // Bytes held besides the picture's own pixels (as last reported through countDrawableBytes).
        virtual int64_t byteCount() const = 0;
    };
    Drawable* drawable() const { return drawable_.get(); }
    void setDrawable(std::unique_ptr<Drawable> drawable) const { drawable_ = std::move(drawable); }
    // Memory the drawable forms hold besides the pixels is reported to the counter given here (grown
    // and shrunk by the bytes), so that whoever bounds the memory of its pictures counts it too. Set by
    // the picture's owner before it shares the picture.
    void setDrawableBytesCounter(std::function<void(int64_t)> counter) const { drawableCounter_ = std::move(counter); }
    void countDrawableBytes(int64_t delta) const {
        if (drawableCounter_ && delta != 0) drawableCounter_(delta);
    }

    // --- Transforms (nullptr when the target size is not positive or the image is empty) -------------
    // Resampled to exactly width × height pixels (area average when shrinking, bilinear when growing).
    ImagePtr scaledTo(int width, int height) const;
    // The stored pixels' picture at width × height pixels: decoded again at that size from the kept
    // encoded bytes when there are (no larger than the whole picture is worth), else scaledTo. stop (may
    // be null) ends a decoding (nullptr).
    ImagePtr rendition(int width, int height, const std::function<bool()>& stop = nullptr) const;
    // The part inside the rectangle (pixels), clipped to the image; nullptr when nothing is left.
    ImagePtr croppedTo(int x, int y, int width, int height) const;
    // Aspect fill: scaled by max(W/w, H/h), centred, the overflow cut off; exactly width × height.
    ImagePtr scaledToFill(int width, int height) const;
    // Aspect fit: scaled by min(W/w, H/h) to fit inside width × height, keeping proportions.
    ImagePtr scaledToFit(int width, int height) const;
    // Pixel size multiplied by factor (0.5 halves each side); at least 1 × 1.
    ImagePtr zoomed(double factor) const;
    // The picture redrawn on a transparent canvas of canvasWidth × canvasHeight pixels, scaled into the
    // rectangle (x, y, w, h) given in canvas pixels (parts outside the canvas are cut off). The result
    // carries the given scale. This is what drawing into an image context does.
    ImagePtr drawnOnCanvas(int canvasWidth, int canvasHeight, double x, double y, double w, double h,
                           double resultScale = 1.0) const;
    // Pixels turned upright (orientation Up); this image itself when already up.
    ImagePtr fixedOrientation() const;
    // The same pixels seen with another orientation (no pixel work).
    ImagePtr withOrientation(ImageOrientation orientation) const;
    // The same pixels with another scale (no pixel work).
    ImagePtr withScale(double scale) const;
    // Grey by luminance (0.299 R + 0.587 G + 0.114 B), alpha and layout kept.
    ImagePtr grey() const;

    // Largest accepted side and pixel count (guards against absurd headers).
    static constexpr int kMaxSide = 32767;
    static constexpr uint64_t kMaxPixels = 1ull << 26;  // 64 Mpx, 256 MB of pixels

    // Internal: use the factories above.
    using Buffer = std::unique_ptr<uint8_t, void (*)(void*)>;
    Image(Private, int width, int height, Buffer pixels, double scale, ImageOrientation orientation,
          std::string name, PixelFormat format = PixelFormat::RGBA);
    ~Image();
    // Wraps a buffer of width × height × 4 bytes from pixelbuffers::take or malloc (taken over, handed back
    // through pixelbuffers::give); internal to the module.
    // opaque: the decoder knows no pixel has alpha.
    static ImagePtr adopt(int width, int height, uint8_t* mallocPixels, double scale = 1.0,
                         ImageOrientation orientation = ImageOrientation::Up, PixelFormat format = PixelFormat::RGBA,
                         bool opaque = false);
    static bool sizeAcceptable(int64_t width, int64_t height);

private:
    ImagePtr copyWith(double scale, ImageOrientation orientation) const;

    int width_ = 0;
    int height_ = 0;
    Buffer pixels_;
    double scale_ = 1.0;
    ImageOrientation orientation_ = ImageOrientation::Up;
    std::string name_;
    PixelFormat format_ = PixelFormat::RGBA;
    // The encoded picture the pixels were decoded from at a smaller size, and its whole size.
    std::shared_ptr<const std::string> encoded_;
    int fullWidth_ = 0, fullHeight_ = 0;
    // The whole picture's scale when its size in points follows the whole picture, not the pixels kept
    // (decodeWebPDrawnAt); 0 otherwise.
    double wholeScale_ = 0;
    bool opaque_ = false;  // told by the decoder: no pixel has alpha (else unknown)
    // Drawable forms first (declared last: destroyed before the pixels they may point into).
    mutable std::function<void(int64_t)> drawableCounter_;
    mutable std::unique_ptr<Drawable> drawable_;
};

}  // namespace platform

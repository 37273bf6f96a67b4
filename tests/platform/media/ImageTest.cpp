// Decoding, encoding and transforms of platform::Image, on pictures the tests make themselves.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/media/Image.h"

using namespace platform;

namespace {

// A smooth picture: red grows to the right, green downwards, blue constant, opaque.
ImagePtr gradient(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = 100;
            p[3] = 255;
        }
    return Image::fromRGBA(w, h, px.data(), px.size());
}

// Each pixel a distinct colour, so mappings can be checked exactly.
ImagePtr labelled(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x * 7 + y * 3);
            p[3] = 255;
        }
    return Image::fromRGBA(w, h, px.data(), px.size());
}

bool near(Color8 a, Color8 b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

std::string describe(Color8 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// --- Pictures written straight with libpng / libjpeg, in forms our own encoder never makes ----------

void pngAppend(png_structp png, png_bytep d, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(d), n);
}
void pngFlushNothing(png_structp) {}

// rows: raw row bytes for the colour type and depth given.
std::string writePng(int w, int h, int depth, int colorType, const std::vector<std::string>& rows,
                     const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {},
                     bool interlace = false) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngAppend, pngFlushNothing);
    png_set_IHDR(png, info, w, h, depth, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(png, info);
    if (depth == 16) png_set_swap(png);  // rows below are given little-endian
    const int passes = interlace ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (const std::string& r : rows) png_write_row(png, reinterpret_cast<png_const_bytep>(r.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct JpegErr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
void jpegFail(j_common_ptr c) { longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

// components 1 (grey) or 4 (CMYK, Adobe-style inverted inks); optional raw APP1 block.
std::string writeJpeg(int w, int h, int components, const std::string& pixels, const std::string& app1 = {}) {
    jpeg_compress_struct c;
    JpegErr err;
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        free(buf);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (!app1.empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()), unsigned(app1.size()));
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(pixels.data()) + size_t(c.next_scanline) * w * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(buf), size);
    free(buf);
    return out;
}

// An Exif block (big-endian TIFF) holding only the orientation tag.
std::string exifWithOrientation(int v) {
    const unsigned char b[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                               0, 1,                               // one entry
                               0x01, 0x12, 0, 3, 0, 0, 0, 1,        // tag 0x0112, SHORT, count 1
                               0, (unsigned char)v, 0, 0,           // value
                               0, 0, 0, 0};                         // next IFD
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// A GIF whose pixel data is plain literals (valid LZW that never reuses table entries).
std::string writeGif(int sw, int sh, int fx, int fy, int fw, int fh, const std::vector<uint8_t>& rgbPalette4,
                     const std::vector<uint8_t>& indexes, int transparent) {
    std::string g = "GIF89a";
    auto le16 = [&](int v) {
        g.push_back(char(v & 0xFF));
        g.push_back(char(v >> 8));
    };
    le16(sw);
    le16(sh);
    g.push_back(char(0x80 | 0x01));  // global table of 4 colours
    g.push_back(0);
    g.push_back(0);
    g.append(reinterpret_cast<const char*>(rgbPalette4.data()), 12);
    if (transparent >= 0) {
        g += std::string("\x21\xF9\x04\x01\x00\x00", 6);
        g.push_back(char(transparent));
        g.push_back(0);
    }
    g.push_back(0x2C);
    le16(fx);
    le16(fy);
    le16(fw);
    le16(fh);
    g.push_back(0);
    const int minCode = 2;
    g.push_back(char(minCode));
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    auto emit = [&](int code, int size) {
        bits |= uint32_t(code) << count;
        count += size;
        while (count >= 8) {
            data.push_back(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    int codeSize = minCode + 1, next = 6;
    bool firstAfterClear = true;
    emit(4, codeSize);
    for (uint8_t idx : indexes) {
        emit(idx, codeSize);
        if (!firstAfterClear && next < 4096) {
            ++next;
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        firstAfterClear = false;
    }
    emit(5, codeSize);
    if (count > 0) data.push_back(char(bits & 0xFF));
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        g.push_back(char(n));
        g.append(data, i, n);
    }
    g.push_back(0);
    g.push_back(0x3B);
    return g;
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kuv-media-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        oldResources_ = Bundle::resourcesPath();
        Image::clearNamedCache();
    }
    void TearDown() override {
        Bundle::setResourcesPath(oldResources_);
        Image::clearNamedCache();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::string oldResources_;
};

}  // namespace

// --- Round trips through every encoder ------------------------------------------------------------------

TEST_F(ImageTest, EncodedPicturesDecodeToTheirSizeAndColours) {
    const auto src = gradient(64, 40);
    ASSERT_TRUE(src);
    struct Case {
        const char* name;
        std::string bytes;
        ImageFormat format;
        int tolerance;
    };
    const Case cases[] = {
        {"png", src->pngData(), ImageFormat::PNG, 0},
        {"jpeg q95", src->jpegData(95), ImageFormat::JPEG, 10},
        {"webp lossless", src->webpData(100, true), ImageFormat::WebP, 0},
        {"webp lossy", src->webpData(90), ImageFormat::WebP, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        EXPECT_EQ(Image::sniff(c.bytes), c.format);
        auto img = Image::decode(c.bytes, 2.0);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), 64);
        EXPECT_EQ(img->pixelHeight(), 40);
        EXPECT_DOUBLE_EQ(img->width(), 32.0);
        EXPECT_DOUBLE_EQ(img->height(), 20.0);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 39}, std::pair{31, 20}, std::pair{10, 30}})
            EXPECT_TRUE(near(img->pixel(x, y), src->pixel(x, y), c.tolerance))
                << x << "," << y << " " << describe(img->pixel(x, y)) << " vs " << describe(src->pixel(x, y));
    }
}

// WebP written by libwebp itself, so a fault shared by our encoder and decoder cannot hide here.
TEST_F(ImageTest, WebPWrittenByLibwebpDecodesToItsSizeAndPixels) {
    const int w = 37, h = 23;  // odd sizes: no row padding or halved chroma lines to lean on
    std::vector<uint8_t> rgba(size_t(w) * h * 4), rgb(size_t(w) * h * 3);
    auto expected = [](int x, int y) {
        return Color8{uint8_t(x * 6), uint8_t(y * 11), uint8_t(200 - x * 2), uint8_t(255 - y * 5)};
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Color8 c = expected(x, y);
            const size_t i = size_t(y) * w + x;
            rgba[i * 4] = c.r, rgba[i * 4 + 1] = c.g, rgba[i * 4 + 2] = c.b, rgba[i * 4 + 3] = c.a;
            rgb[i * 3] = c.r, rgb[i * 3 + 1] = c.g, rgb[i * 3 + 2] = c.b;
        }
    auto take = [](size_t n, uint8_t* out) {
        std::string bytes = out ? std::string(reinterpret_cast<const char*>(out), n) : std::string();
        WebPFree(out);
        return bytes;
    };
    uint8_t* out = nullptr;
    size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    const std::string lossless = take(n, out);
    n = WebPEncodeRGB(rgb.data(), w, h, w * 3, 95, &out);
    const std::string lossy = take(n, out);
    struct Case {
        const char* name;
        const std::string& bytes;
        bool alpha;
        int tolerance;
    };
    // Decoded pictures are stored premultiplied: a semi-transparent colour reads back within the rounding
    // of its premultiplied value.
    for (const Case& c : {Case{"lossless RGBA", lossless, true, 1}, Case{"lossy RGB", lossy, false, 24}}) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        EXPECT_EQ(Image::sniff(c.bytes), ImageFormat::WebP);
        for (const ImagePtr& img : {Image::decode(c.bytes, 2.0), Image::decodeWebP(c.bytes, 2.0)}) {
            ASSERT_TRUE(img);
            EXPECT_EQ(img->pixelWidth(), w);
            EXPECT_EQ(img->pixelHeight(), h);
            EXPECT_DOUBLE_EQ(img->width(), w / 2.0);
            for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, h - 1}, std::pair{18, 11}, std::pair{5, 20}}) {
                Color8 want = expected(x, y);
                if (!c.alpha) want.a = 255;
                EXPECT_TRUE(near(img->pixel(x, y), want, c.tolerance))
                    << x << "," << y << " " << describe(img->pixel(x, y)) << " vs " << describe(want);
            }
        }
        EXPECT_FALSE(Image::decode(c.bytes.substr(0, c.bytes.size() / 2)));
        EXPECT_FALSE(Image::decodeWebP(c.bytes.substr(0, c.bytes.size() - 1)));
    }
}

TEST_F(ImageTest, TransparencySurvivesPngAndLosslessWebP) {
    const auto src = Image::solidColor(8, 8, Color8{10, 200, 30, 77});
    ASSERT_TRUE(src);
    EXPECT_TRUE(src->hasAlpha());
    for (const std::string& bytes : {src->pngData(), src->webpData(100, true)}) {
        auto img = Image::decode(bytes);
        ASSERT_TRUE(img);
        // Within the rounding of the premultiplied colour the picture is stored in.
        EXPECT_TRUE(near(img->pixel(3, 3), Color8{10, 200, 30, 77}, 2)) << describe(img->pixel(3, 3));
    }
    // JPEG has no alpha: the colours stay, the picture becomes opaque.
    auto jpeg = Image::decode(src->jpegData(100));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(near(jpeg->pixel(3, 3), Color8{10, 200, 30, 255}, 4)) << describe(jpeg->pixel(3, 3));
}

// Decoded pictures are laid out as the drawing surface wants them (premultiplied BGRA, Cairo's ARGB32 on
// little-endian); everything that reads pixels still sees straight RGBA.
TEST_F(ImageTest, DecodedPicturesArePremultipliedBGRA) {
    // A half-transparent red and an opaque dark blue.
    const uint8_t px[8] = {255, 0, 0, 128, 10, 20, 30, 255};
    const auto src = Image::fromRGBA(2, 1, px, sizeof px);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->pixelFormat(), PixelFormat::RGBA);
    const std::vector<uint8_t> premultiplied = {0, 0, 128, 128, 30, 20, 10, 255};
    struct Case {
        const char* name;
        std::string bytes;
        int tolerance;
    };
    const uint8_t gifPalette[12] = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"png", src->pngData(), 0},
        {"webp lossless", src->webpData(100, true), 1},  // libwebp's own premultiplication rounds
        {"gif", writeGif(2, 1, 0, 0, 2, 1, std::vector<uint8_t>(gifPalette, gifPalette + 12), {1, 0}, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = Image::decode(c.bytes);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelFormat(), PixelFormat::PremultipliedBGRA);
        const std::vector<uint8_t> want =
            c.name == std::string("gif") ? std::vector<uint8_t>{0, 0, 0, 0, 30, 20, 10, 255} : premultiplied;
        for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(img->data()[i], want[i], c.tolerance) << "byte " << i;
        // Read straight, and written straight by the encoders.
        EXPECT_TRUE(near(img->pixel(1, 0), Color8{10, 20, 30, 255}, 0));
        auto again = Image::decode(img->pngData());
        ASSERT_TRUE(again);
        EXPECT_TRUE(near(again->pixel(1, 0), Color8{10, 20, 30, 255}, 0));
        EXPECT_EQ(img->toRGBA()->pixelFormat(), PixelFormat::RGBA);
        EXPECT_EQ(img->toRGBA()->pixel(1, 0), img->pixel(1, 0));
    }
    // JPEG and WebP pages (opaque): blue, green, red, 255.
    for (const std::string& bytes : {Image::solidColor(16, 16, Color8{200, 100, 50, 255})->jpegData(100),
                                     Image::solidColor(16, 16, Color8{200, 100, 50, 255})->webpData(100, true)}) {
        for (const ImagePtr& img : {Image::decode(bytes), Image::decodeWebP(bytes, [] { return false; })}) {
            if (Image::sniff(bytes) != ImageFormat::WebP && img == nullptr) continue;  // the stoppable path is WebP's
            ASSERT_TRUE(img);
            EXPECT_EQ(img->pixelFormat(), PixelFormat::PremultipliedBGRA);
            const uint8_t* d = img->data() + (8 * 16 + 8) * 4;
            EXPECT_NEAR(d[0], 50, 3);
            EXPECT_NEAR(d[1], 100, 3);
            EXPECT_NEAR(d[2], 200, 3);
            EXPECT_EQ(d[3], 255);
        }
    }
    // Transforms keep the layout and the colours.
    auto decoded = Image::decode(gradient(8, 8)->pngData());
    ASSERT_TRUE(decoded);
    for (const ImagePtr& t : {decoded->scaledTo(4, 4), decoded->croppedTo(2, 2, 4, 4), decoded->grey(),
                              decoded->withOrientation(ImageOrientation::Down)->fixedOrientation(),
                              decoded->drawnOnCanvas(8, 8, 0, 0, 8, 8)}) {
        ASSERT_TRUE(t);
        EXPECT_EQ(t->pixelFormat(), PixelFormat::PremultipliedBGRA);
    }
    EXPECT_TRUE(near(decoded->croppedTo(2, 2, 4, 4)->pixel(0, 0), gradient(8, 8)->pixel(2, 2), 0));
    EXPECT_TRUE(near(decoded->scaledTo(8, 8)->pixel(7, 7), gradient(8, 8)->pixel(7, 7), 0));
    EXPECT_TRUE(near(decoded->grey()->pixel(0, 0), gradient(8, 8)->grey()->pixel(0, 0), 1));
    // Half transparent, scaled: the colour is filtered premultiplied and read back straight.
    auto halfRed = Image::decode(Image::solidColor(4, 4, Color8{255, 0, 0, 128})->pngData());
    ASSERT_TRUE(halfRed);
    EXPECT_TRUE(near(halfRed->scaledTo(2, 2)->pixel(1, 1), Color8{255, 0, 0, 128}, 1))
        << describe(halfRed->scaledTo(2, 2)->pixel(1, 1));
}

TEST_F(ImageTest, WebPOnlyDecoderRefusesOtherFormats) {
    const auto src = gradient(16, 16);
    EXPECT_TRUE(Image::decodeWebP(src->webpData(80)));
    EXPECT_FALSE(Image::decodeWebP(src->pngData()));
    EXPECT_FALSE(Image::decodeWebP(src->jpegData()));
    auto scaled = Image::decodeWebPScaled(src->webpData(90), 8, 4, 2.0);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 8);
    EXPECT_EQ(scaled->pixelHeight(), 4);
    EXPECT_DOUBLE_EQ(scaled->width(), 4.0);
    EXPECT_FALSE(Image::decodeWebPScaled(src->webpData(90), 0, 4));
}

// A page decoded at the size it is drawn at: exactly that many pixels whatever the picture's proportions,
// laid out as the whole picture, its transparency kept; a size larger than the whole picture either way
// decodes it no wider than asked, in its own proportions.
TEST_F(ImageTest, APageDecodesAtTheSizeItIsDrawnAt) {
    const auto opaque = gradient(60, 90);
    const auto seeThrough = Image::solidColor(60, 90, Color8{10, 200, 30, 77});
    struct Case {
        std::string bytes;
        int width, height;         // asked for
        int wantWidth, wantHeight;  // decoded
        bool alpha;
    } cases[] = {
        {opaque->webpData(90), 40, 57, 40, 57, false},       // shorter than the proportions give (60)
        {opaque->webpData(90, true), 40, 59, 40, 59, false},  // lossless
        {seeThrough->webpData(90, true), 40, 57, 40, 57, true},
        {opaque->webpData(90), 40, 95, 40, 60, false},       // taller than the whole picture: fitted
        {opaque->webpData(90), 60, 90, 60, 90, false},       // the whole picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto bytes = std::make_shared<const std::string>(c.bytes);
        const ImagePtr img = Image::decodeWebPDrawnAt(bytes, c.width, c.height, nullptr, 2.0);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), c.wantWidth);
        EXPECT_EQ(img->pixelHeight(), c.wantHeight);
        EXPECT_EQ(Image::webpDecodedByteCount(*bytes, c.width, c.height), img->byteCount());
        EXPECT_DOUBLE_EQ(img->width(), 30.0);
        EXPECT_NEAR(img->height(), 45.0, 0.5);
        EXPECT_EQ(img->hasAlpha(), c.alpha);
    }
    // Given a stop that answers true, nothing is decoded.
    EXPECT_FALSE(Image::decodeWebPDrawnAt(std::make_shared<const std::string>(opaque->webpData(90)), 40, 57,
                                          [] { return true; }));
    EXPECT_FALSE(Image::decodeWebPDrawnAt(std::make_shared<const std::string>(opaque->pngData()), 40, 57));
}

// Whether a WebP has alpha is told by its decoding, whichever way it is decoded, and kept by its copies: a
// picture with a single see-through pixel among opaque ones still has it.
TEST_F(ImageTest, AWebPsAlphaIsKnownHoweverItIsDecoded) {
    auto pixels = std::vector<uint8_t>(size_t(60) * 90 * 4, 255);
    pixels[size_t(45 * 60 + 30) * 4 + 3] = 0;  // one pixel see-through, in the middle
    const auto onePixel = Image::fromRGBA(60, 90, pixels.data(), pixels.size());
    ASSERT_TRUE(onePixel);
    const auto seeThrough = Image::solidColor(60, 90, Color8{10, 200, 30, 77});
    struct Case {
        const char* what;
        std::string bytes;
        bool alpha;
    } cases[] = {
        {"opaque, lossy", gradient(60, 90)->webpData(90), false},
        {"opaque, lossless", gradient(60, 90)->webpData(90, true), false},
        {"see-through, lossless", seeThrough->webpData(90, true), true},
        {"see-through, lossy", seeThrough->webpData(90), true},
        {"one pixel see-through", onePixel->webpData(100, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = std::make_shared<const std::string>(c.bytes);
        const ImagePtr whole = Image::decode(c.bytes);
        ASSERT_TRUE(whole);
        const ImagePtr ways[] = {
            whole,
            Image::decodeWebP(c.bytes, [] { return false; }),
            Image::decodeWebPScaled(c.bytes, 30, 45),
            Image::decodeWebPFitting(bytes, 30),
            Image::decodeWebPDrawnAt(bytes, 40, 57),
            Image::decodeScaled(c.bytes, 20, 30),
            whole->withScale(2.0),
            whole->withOrientation(ImageOrientation::Down),
        };
        for (size_t i = 0; i < std::size(ways); ++i) {
            ASSERT_TRUE(ways[i]) << i;
            EXPECT_EQ(ways[i]->hasAlpha(), c.alpha) << i;
        }
    }
}

TEST_F(ImageTest, PngColourTypesBecomeRGBA8) {
    // Palette with a transparent entry, 2 × 1.
    {
        std::vector<png_color> pal = {{255, 0, 0}, {0, 0, 255}};
        auto bytes = writePng(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {std::string("\x00\x01", 2)}, pal, {128});
        auto img = Image::decode(bytes);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixel(0, 0), (Color8{255, 0, 0, 128}));
        EXPECT_EQ(img->pixel(1, 0), (Color8{0, 0, 255, 255}));
    }
    // Grey 8 bits.
    {
        auto img = Image::decode(writePng(2, 1, 8, PNG_COLOR_TYPE_GRAY, {std::string("\x40\xC0", 2)}));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixel(0, 0), (Color8{0x40, 0x40, 0x40, 255}));
        EXPECT_EQ(img->pixel(1, 0), (Color8{0xC0, 0xC0, 0xC0, 255}));
    }
    // Grey 1 bit: 0b10000000 → white then black.
    {
        auto img = Image::decode(writePng(2, 1, 1, PNG_COLOR_TYPE_GRAY, {std::string("\x80", 1)}));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixel(0, 0), (Color8{255, 255, 255, 255}));
        EXPECT_EQ(img->pixel(1, 0), (Color8{0, 0, 0, 255}));
    }
    // Grey with alpha.
    {
        auto img = Image::decode(writePng(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {std::string("\x20\x80", 2)}));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixel(0, 0), (Color8{0x20, 0x20, 0x20, 0x80}));
    }
    // RGB 16 bits (little-endian rows, swapped on write): 0xFF00 → 0xFF, 0x8000 → 0x80.
    {
        std::string row("\x00\xFF\x00\x80\x00\x00", 6);
        auto img = Image::decode(writePng(1, 1, 16, PNG_COLOR_TYPE_RGB, {row}));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixel(0, 0), (Color8{0xFF, 0x80, 0x00, 255}));
    }
    // Interlaced RGBA, 9 × 9 (every Adam7 pass non-empty).
    {
        const auto src = labelled(9, 9);
        std::vector<std::string> rows;
        for (int y = 0; y < 9; ++y) rows.emplace_back(reinterpret_cast<const char*>(src->data()) + y * 36, 36);
        auto img = Image::decode(writePng(9, 9, 8, PNG_COLOR_TYPE_RGB_ALPHA, rows, {}, {}, true));
        ASSERT_TRUE(img);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(img->pixel(x, y), src->pixel(x, y)) << x << "," << y;
    }
}

TEST_F(ImageTest, JpegGreyAndCmykBecomeRGBA) {
    {
        auto img = Image::decode(writeJpeg(4, 2, 1, std::string(8, '\x80')));
        ASSERT_TRUE(img);
        EXPECT_TRUE(near(img->pixel(2, 1), Color8{128, 128, 128, 255}, 2)) << describe(img->pixel(2, 1));
    }
    {
        // Inverted inks: 255 = no ink. No cyan, full magenta and yellow, no black = red.
        std::string px;
        for (int i = 0; i < 16; ++i) px += std::string("\xFF\x00\x00\xFF", 4);
        auto img = Image::decode(writeJpeg(4, 4, 4, px));
        ASSERT_TRUE(img);
        EXPECT_TRUE(near(img->pixel(1, 1), Color8{255, 0, 0, 255}, 6)) << describe(img->pixel(1, 1));
    }
}

TEST_F(ImageTest, JpegExifOrientationIsKeptAndFixable) {
    // 3 × 2 pixels, stored sideways with orientation 6 (shown turned a quarter to the right).
    std::string px;
    for (int i = 0; i < 6; ++i) px += std::string("\x80\x80\x80", 3);
    auto img = Image::decode(writeJpeg(3, 2, 3, px, exifWithOrientation(6)));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->orientation(), ImageOrientation::Right);
    EXPECT_DOUBLE_EQ(img->width(), 2.0);
    EXPECT_DOUBLE_EQ(img->height(), 3.0);
    auto up = img->fixedOrientation();
    ASSERT_TRUE(up);
    EXPECT_EQ(up->orientation(), ImageOrientation::Up);
    EXPECT_EQ(up->pixelWidth(), 2);
    EXPECT_EQ(up->pixelHeight(), 3);
    // Without Exif: up.
    auto plain = Image::decode(writeJpeg(3, 2, 3, px));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->orientation(), ImageOrientation::Up);
    EXPECT_EQ(plain->fixedOrientation(), plain);
}

TEST_F(ImageTest, GifFirstFrameWithTransparency) {
    const std::vector<uint8_t> pal = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    // 3 × 2 frame at (1, 1) on a 5 × 4 canvas; index 3 transparent.
    const std::vector<uint8_t> idx = {0, 1, 2, 3, 0, 1};
    auto bytes = writeGif(5, 4, 1, 1, 3, 2, pal, idx, 3);
    EXPECT_EQ(Image::sniff(bytes), ImageFormat::GIF);
    auto img = Image::decode(bytes);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 5);
    EXPECT_EQ(img->pixelHeight(), 4);
    EXPECT_EQ(img->pixel(0, 0), (Color8{0, 0, 0, 0}));  // outside the frame
    EXPECT_EQ(img->pixel(1, 1), (Color8{255, 0, 0, 255}));
    EXPECT_EQ(img->pixel(2, 1), (Color8{0, 255, 0, 255}));
    EXPECT_EQ(img->pixel(3, 1), (Color8{0, 0, 255, 255}));
    EXPECT_EQ(img->pixel(1, 2), (Color8{0, 0, 0, 0}));  // transparent index
    EXPECT_EQ(img->pixel(3, 2), (Color8{0, 255, 0, 255}));
    // A larger frame makes the code size grow past 3 bits; all literals must still land.
    std::vector<uint8_t> many(40 * 30);
    for (size_t i = 0; i < many.size(); ++i) many[i] = uint8_t(i % 3);
    auto big = Image::decode(writeGif(40, 30, 0, 0, 40, 30, pal, many, -1));
    ASSERT_TRUE(big);
    // (39, 29) is index 29 * 40 + 39 = 1199, and 1199 % 3 == 2: blue.
    EXPECT_EQ(big->pixel(39, 29), (Color8{0, 0, 255, 255}));
    EXPECT_EQ(big->pixel(0, 0), (Color8{255, 0, 0, 255}));
}

TEST_F(ImageTest, BrokenBytesGiveNoPicture) {
    const auto src = gradient(48, 48);
    const std::vector<std::uint8_t> pal = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    std::vector<uint8_t> idx(48 * 48, 1);
    const std::string valid[] = {src->pngData(), src->jpegData(90), src->webpData(80), src->webpData(100, true),
                                 writeGif(48, 48, 0, 0, 48, 48, pal, idx, -1)};
    for (const std::string& bytes : valid) {
        ASSERT_TRUE(Image::decode(bytes));
        for (size_t keep : {bytes.size() / 2, size_t(30), size_t(12), size_t(4), size_t(0)}) {
            SCOPED_TRACE("format " + std::to_string(int(Image::sniff(bytes))) + " kept " + std::to_string(keep));
            EXPECT_FALSE(Image::decode(bytes.substr(0, keep)));
        }
    }
    // Random bytes, bare and behind each format's magic.
    std::mt19937 rng(1234);
    const std::string magics[] = {"", "\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF", "RIFF\x40\x00\x00\x00WEBPVP8 ", "GIF89a"};
    for (const std::string& magic : magics) {
        for (int round = 0; round < 20; ++round) {
            std::string bytes = magic;
            const int n = int(rng() % 600);
            for (int i = 0; i < n; ++i) bytes.push_back(char(rng() & 0xFF));
            EXPECT_FALSE(Image::decode(bytes)) << "magic " << magic.size() << " round " << round;
        }
    }
    EXPECT_FALSE(Image::fromFile((dir_ / "nothing.png").string()));
}

TEST_F(ImageTest, AGifFrameOfAbsurdSizeIsRefusedWithoutAllocatingForIt) {
    // Each test runs in a process of its own, so the peak resident size is this test's. A 1 × 1 canvas
    // whose frame header claims 65535 × 65535 pixels (4 GiB of indexes) with a few bytes of data, and
    // one whose frame is larger than the data could fill, are both refused at once.
    const std::vector<uint8_t> pal = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const std::vector<uint8_t> four(4, 1);
    EXPECT_FALSE(Image::decode(writeGif(1, 1, 0, 0, 65535, 65535, pal, four, -1)));
    EXPECT_FALSE(Image::decode(writeGif(1, 1, 0, 0, 4000, 4000, pal, four, -1)));
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024L) << "peak resident kilobytes";
    // A frame that overhangs the canvas but whose data fills it is still clipped and shown.
    std::vector<uint8_t> idx(6 * 6, 2);
    auto clipped = Image::decode(writeGif(4, 4, 0, 0, 6, 6, pal, idx, -1));
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->pixelWidth(), 4);
    EXPECT_EQ(clipped->pixel(3, 3), (Color8{0, 0, 255, 255}));
}

namespace {

// A PNG chunk with its length field as given (it may lie) and a correct CRC over what is written.
std::string pngChunk(const std::string& type, const std::string& data, uint32_t claimedLength) {
    std::string out;
    for (int shift : {24, 16, 8, 0}) out.push_back(char((claimedLength >> shift) & 0xFF));
    out += type + data;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size())));
    crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    for (int shift : {24, 16, 8, 0}) out.push_back(char((crc >> shift) & 0xFF));
    return out;
}

// The PNG with chunks put right after its header chunk (signature 8 bytes, IHDR 25).
std::string withSideChunks(const std::string& png, const std::string& chunks) {
    return png.substr(0, 33) + chunks + png.substr(33);
}

}  // namespace

TEST_F(ImageTest, PngSideChunksCannotSizeMemory) {
    const std::string png = gradient(8, 8)->pngData();
    // A text chunk claiming nearly 2 GiB with a few bytes behind it, and a compressed text chunk
    // claiming 200 MB: refused without allocating what they claim.
    EXPECT_FALSE(Image::decode(withSideChunks(png, pngChunk("tEXt", "Comment\0hi", 0x7FFFFFF0u))));
    EXPECT_FALSE(Image::decode(withSideChunks(png, pngChunk("zTXt", "Comment\0\0xx", 200u << 20))));
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256L * 1024L) << "peak resident kilobytes";
    // Many honest side chunks: the picture still shows (the extra chunks are dropped).
    std::string many;
    for (int i = 0; i < 500; ++i) {
        const std::string text = "Key\0value " + std::to_string(i);
        many += pngChunk("tEXt", text, uint32_t(text.size()));
    }
    auto img = Image::decode(withSideChunks(png, many));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 8);
}

// --- Making and reading ---------------------------------------------------------------------------------

TEST_F(ImageTest, MakingRefusesBadSizes) {
    std::vector<uint8_t> px(16, 0);
    EXPECT_FALSE(Image::fromRGBA(0, 2, px.data(), px.size()));
    EXPECT_FALSE(Image::fromRGBA(2, 3, px.data(), px.size()));  // needs 24 bytes
    EXPECT_FALSE(Image::fromRGBA(2, 2, nullptr, 16));
    EXPECT_FALSE(Image::solidColor(-1, 5, Color8{}));
    EXPECT_FALSE(Image::solidColor(Image::kMaxSide + 1, 1, Color8{}));
    EXPECT_FALSE(Image::solidColor(30000, 30000, Color8{}));  // too many pixels
    auto ok = Image::fromRGBA(2, 2, px.data(), px.size());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->pixel(5, 5), (Color8{0, 0, 0, 0}));  // outside
}

TEST_F(ImageTest, PremultipliedARGB32ForTheRenderer) {
    const uint8_t px[8] = {255, 0, 0, 128, 10, 20, 30, 255};
    auto img = Image::fromRGBA(2, 1, px, sizeof px);
    ASSERT_TRUE(img);
    uint32_t out[2] = {0, 0};
    img->copyPremultipliedARGB32(reinterpret_cast<uint8_t*>(out), 8);
    EXPECT_EQ(out[0], 0x80800000u);
    EXPECT_EQ(out[1], 0xFF0A141Eu);
}

TEST_F(ImageTest, PngFileRoundTrip) {
    const auto src = labelled(7, 5);
    const std::string path = (dir_ / "a.png").string();
    ASSERT_TRUE(src->writePNG(path));
    auto back = Image::fromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(6, 4), src->pixel(6, 4));
}

TEST_F(ImageTest, NamedImagesComeFromResources) {
    Bundle::setResourcesPath(dir_.string());
    std::filesystem::create_directories(dir_ / "images");
    ASSERT_TRUE(Image::solidColor(20, 10, Color8{1, 2, 3, 255})->writePNG((dir_ / "images" / "logo@2x.png").string()));
    ASSERT_TRUE(Image::solidColor(6, 6, Color8{9, 9, 9, 255})->writePNG((dir_ / "plain.png").string()));

    auto logo = Image::named("logo");
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->isEmpty());
    EXPECT_EQ(logo->name(), "logo");
    EXPECT_DOUBLE_EQ(logo->scale(), 2.0);
    EXPECT_DOUBLE_EQ(logo->width(), 10.0);
    EXPECT_EQ(logo->pixel(0, 0), (Color8{1, 2, 3, 255}));
    EXPECT_EQ(Image::named("logo.png"), logo);  // kept and reused
    EXPECT_EQ(Image::named("logo.jpg"), logo);  // the package's pictures are PNG whatever the ending

    auto plain = Image::named("plain");
    ASSERT_TRUE(plain);
    EXPECT_DOUBLE_EQ(plain->scale(), 1.0);
    EXPECT_DOUBLE_EQ(plain->width(), 6.0);

    LogCapture log;
    auto missing = Image::named("nothing_here");
    Image::named("nothing_here.png");
    // A missing picture is said once, by name.
    EXPECT_EQ(log.count("picture \"nothing_here\" is not among the resources"), 1);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());
    EXPECT_EQ(missing->name(), "nothing_here");
    EXPECT_EQ(missing->data(), nullptr);
    EXPECT_TRUE(missing->pngData().empty());
    EXPECT_FALSE(missing->scaledTo(5, 5));

    // A corrupt resource reads as missing, and is read and decoded once however often it is asked for.
    ASSERT_TRUE(files::writeAtomic((dir_ / "broken.png").string(), "not a picture"));
    const std::string unreadable = "image resource " + (dir_ / "broken.png").string() + " cannot be read";
    for (int ask = 0; ask < 3; ++ask) EXPECT_TRUE(Image::named(ask == 1 ? "broken.png" : "broken")->isEmpty());
    EXPECT_EQ(log.count(unreadable), 1);
    // Another resources folder is read anew.
    Bundle::setResourcesPath((dir_ / "images").string());
    ASSERT_TRUE(Image::solidColor(4, 4, Color8{5, 5, 5, 255})->writePNG((dir_ / "images" / "broken.png").string()));
    EXPECT_FALSE(Image::named("broken")->isEmpty());
}

// A large named picture (a loading animation's frame) is reused while something holds it and goes with
// its last holder, read again when asked for later; a small one (an icon) is kept for good.
TEST_F(ImageTest, LargeNamedPicturesGoWithTheirLastHolderAndIconsStay) {
    Bundle::setResourcesPath(dir_.string());
    ASSERT_TRUE(Image::solidColor(16, 16, Color8{1, 2, 3, 255})->writePNG((dir_ / "icon.png").string()));
    ASSERT_TRUE(Image::solidColor(400, 200, Color8{4, 5, 6, 255})->writePNG((dir_ / "frame.png").string()));

    std::weak_ptr<const Image> icon = Image::named("icon");
    EXPECT_FALSE(icon.expired()) << "an icon is kept when nobody holds it";
    EXPECT_EQ(Image::named("icon"), icon.lock());

    ImagePtr frame = Image::named("frame");
    ASSERT_TRUE(frame && !frame->isEmpty());
    EXPECT_EQ(Image::named("frame.png"), frame);  // reused while held
    std::weak_ptr<const Image> gone = frame;
    frame.reset();
    EXPECT_TRUE(gone.expired()) << "the cache still holds a large picture nobody shows";
    ImagePtr again = Image::named("frame");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixel(399, 199), (Color8{4, 5, 6, 255}));
}

// --- Transforms -----------------------------------------------------------------------------------------

TEST_F(ImageTest, ScalingToSizes) {
    const auto src = Image::solidColor(100, 50, Color8{200, 100, 50, 255}, 2.0);
    struct Case {
        int w, h;
    };
    for (Case c : {Case{50, 25}, Case{200, 100}, Case{1, 1}, Case{33, 77}, Case{100, 50}, Case{1000, 3}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto img = src->scaledTo(c.w, c.h);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), c.w);
        EXPECT_EQ(img->pixelHeight(), c.h);
        EXPECT_DOUBLE_EQ(img->scale(), 2.0);
        EXPECT_EQ(img->pixel(c.w - 1, c.h / 2), (Color8{200, 100, 50, 255}));
    }
    EXPECT_EQ(src->scaledTo(100, 50), src);
    EXPECT_FALSE(src->scaledTo(0, 10));
    EXPECT_FALSE(src->scaledTo(10, -1));
}

TEST_F(ImageTest, ShrinkingAveragesAndKeepsEdges) {
    // Left half red, right half blue, 4 × 4.
    std::vector<uint8_t> px(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &px[size_t(y * 4 + x) * 4];
            p[0] = x < 2 ? 255 : 0;
            p[2] = x < 2 ? 0 : 255;
            p[3] = 255;
        }
    auto src = Image::fromRGBA(4, 4, px.data(), px.size());
    auto half = src->scaledTo(2, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixel(0, 1), (Color8{255, 0, 0, 255}));
    EXPECT_EQ(half->pixel(1, 0), (Color8{0, 0, 255, 255}));
    auto one = src->scaledTo(1, 1);
    ASSERT_TRUE(one);
    EXPECT_TRUE(near(one->pixel(0, 0), Color8{128, 0, 128, 255}, 1)) << describe(one->pixel(0, 0));
    // A transparent pixel does not bleed its colour into an opaque neighbour.
    const uint8_t two[8] = {0, 255, 0, 0, 255, 0, 0, 255};
    auto mixed = Image::fromRGBA(2, 1, two, 8)->scaledTo(1, 1);
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(near(mixed->pixel(0, 0), Color8{255, 0, 0, 128}, 1)) << describe(mixed->pixel(0, 0));
}

TEST_F(ImageTest, CroppingClipsToThePicture) {
    const auto src = labelled(100, 50);
    struct Case {
        int x, y, w, h;
        int ew, eh;  // expected size, 0: no picture
        int ox, oy;  // source pixel at the result's (0, 0)
    };
    const Case cases[] = {
        {10, 5, 20, 10, 20, 10, 10, 5},
        {90, 40, 20, 20, 10, 10, 90, 40},  // past the corner
        {-5, -5, 10, 10, 5, 5, 0, 0},      // before the origin
        {100, 0, 5, 5, 0, 0, 0, 0},        // entirely outside
        {0, 0, 0, 5, 0, 0, 0, 0},          // empty rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        auto img = src->croppedTo(c.x, c.y, c.w, c.h);
        if (c.ew == 0) {
            EXPECT_FALSE(img);
            continue;
        }
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), c.ew);
        EXPECT_EQ(img->pixelHeight(), c.eh);
        EXPECT_EQ(img->pixel(0, 0), src->pixel(c.ox, c.oy));
        EXPECT_EQ(img->pixel(c.ew - 1, c.eh - 1), src->pixel(c.ox + c.ew - 1, c.oy + c.eh - 1));
    }
    EXPECT_EQ(src->croppedTo(0, 0, 100, 50), src);
}

TEST_F(ImageTest, AspectFillFitAndZoom) {
    const auto wide = labelled(100, 50);
    const auto tall = labelled(50, 100);
    // Fill: scaled by max, centred, cut.
    auto fill = wide->scaledToFill(50, 50);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->pixelWidth(), 50);
    EXPECT_EQ(fill->pixelHeight(), 50);
    EXPECT_EQ(fill->pixel(0, 0), wide->pixel(25, 0));
    auto fillTall = tall->scaledToFill(50, 50);
    ASSERT_TRUE(fillTall);
    EXPECT_EQ(fillTall->pixel(0, 0), tall->pixel(0, 25));
    EXPECT_EQ(fillTall->pixel(49, 49), tall->pixel(49, 74));

    struct FitCase {
        ImagePtr src;
        int w, h, ew, eh;
    };
    for (const FitCase& c : {FitCase{wide, 50, 50, 50, 25}, FitCase{tall, 50, 50, 25, 50},
                             FitCase{wide, 400, 400, 400, 200}, FitCase{tall, 10, 1000, 10, 20}}) {
        auto fit = c.src->scaledToFit(c.w, c.h);
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit->pixelWidth(), c.ew);
        EXPECT_EQ(fit->pixelHeight(), c.eh);
    }

    struct ZoomCase {
        double factor;
        int ew, eh;
    };
    for (ZoomCase c : {ZoomCase{0.5, 50, 25}, ZoomCase{2.0, 200, 100}, ZoomCase{0.001, 1, 1}}) {
        auto z = wide->zoomed(c.factor);
        ASSERT_TRUE(z);
        EXPECT_EQ(z->pixelWidth(), c.ew);
        EXPECT_EQ(z->pixelHeight(), c.eh);
    }
    EXPECT_FALSE(wide->zoomed(0));
    EXPECT_FALSE(wide->zoomed(-1));
    EXPECT_FALSE(wide->scaledToFill(0, 5));
}

TEST_F(ImageTest, DrawingOnACanvasPlacesAndCuts) {
    // A 50 × 100 picture drawn at y = -25 on a 50 × 50 canvas: its middle shows.
    const auto tall = labelled(50, 100);
    auto mid = tall->drawnOnCanvas(50, 50, 0, -25, 50, 100, 2.0);
    ASSERT_TRUE(mid);
    EXPECT_DOUBLE_EQ(mid->scale(), 2.0);
    EXPECT_EQ(mid->pixel(0, 0), tall->pixel(0, 25));
    EXPECT_EQ(mid->pixel(49, 49), tall->pixel(49, 74));
    // Drawn smaller than the canvas: the rest stays transparent.
    auto small = Image::solidColor(10, 10, Color8{5, 6, 7, 255})->drawnOnCanvas(20, 20, 5, 5, 10, 10);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixel(0, 0), (Color8{0, 0, 0, 0}));
    EXPECT_EQ(small->pixel(5, 5), (Color8{5, 6, 7, 255}));
    EXPECT_EQ(small->pixel(15, 15), (Color8{0, 0, 0, 0}));
    // Drawn entirely outside: a transparent canvas.
    auto none = tall->drawnOnCanvas(10, 10, 100, 100, 50, 100);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pixel(5, 5), (Color8{0, 0, 0, 0}));
    // A huge drawn rectangle only costs its visible part.
    auto huge = tall->drawnOnCanvas(8, 8, -100000, -100000, 400000, 400000);
    ASSERT_TRUE(huge);
    EXPECT_FALSE(tall->drawnOnCanvas(0, 10, 0, 0, 5, 5));
}

TEST_F(ImageTest, OrientationsTurnUpright) {
    // 3 × 2 stored pixels labelled by position; where does stored (0, 0) end up?
    const auto src = labelled(3, 2);
    struct Case {
        ImageOrientation o;
        int ew, eh;
        int x00, y00;  // where stored (0, 0) lands
        int x20, y20;  // where stored (2, 0) lands
    };
    const Case cases[] = {
        {ImageOrientation::Down, 3, 2, 2, 1, 0, 1},
        {ImageOrientation::Left, 2, 3, 0, 2, 0, 0},
        {ImageOrientation::Right, 2, 3, 1, 0, 1, 2},
        {ImageOrientation::UpMirrored, 3, 2, 2, 0, 0, 0},
        {ImageOrientation::DownMirrored, 3, 2, 0, 1, 2, 1},
        {ImageOrientation::LeftMirrored, 2, 3, 0, 0, 0, 2},
        {ImageOrientation::RightMirrored, 2, 3, 1, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.o));
        auto turned = src->withOrientation(c.o);
        ASSERT_TRUE(turned);
        EXPECT_DOUBLE_EQ(turned->width(), c.ew);
        auto up = turned->fixedOrientation();
        ASSERT_TRUE(up);
        EXPECT_EQ(up->orientation(), ImageOrientation::Up);
        EXPECT_EQ(up->pixelWidth(), c.ew);
        EXPECT_EQ(up->pixelHeight(), c.eh);
        EXPECT_EQ(up->pixel(c.x00, c.y00), src->pixel(0, 0));
        EXPECT_EQ(up->pixel(c.x20, c.y20), src->pixel(2, 0));
    }
    EXPECT_EQ(src->fixedOrientation(), src);
}

TEST_F(ImageTest, GreyAndSolidColour) {
    const uint8_t px[8] = {255, 0, 0, 200, 0, 0, 255, 255};
    auto g = Image::fromRGBA(2, 1, px, 8)->grey();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pixel(0, 0), (Color8{76, 76, 76, 200}));
    EXPECT_EQ(g->pixel(1, 0), (Color8{29, 29, 29, 255}));
    auto solid = Image::solidColor(3, 4, Color8{1, 2, 3, 4}, 3.0);
    ASSERT_TRUE(solid);
    EXPECT_DOUBLE_EQ(solid->width(), 1.0);
    EXPECT_EQ(solid->pixel(2, 3), (Color8{1, 2, 3, 4}));
    auto rescaled = solid->withScale(1.0);
    ASSERT_TRUE(rescaled);
    EXPECT_DOUBLE_EQ(rescaled->width(), 3.0);
}

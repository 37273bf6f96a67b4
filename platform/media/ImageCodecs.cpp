// Decoding and encoding of pictures: WebP (libwebp), JPEG (libjpeg-turbo), PNG (libpng), GIF (own reader).
//
// Every decoder writes premultiplied BGRA straight into the picture's buffer (the drawing surface's own
// layout on a little-endian machine), so a decoded picture is premultiplied once here and never
// converted again to be drawn.
//
// libjpeg and libpng report fatal errors by longjmp. Every function holding a setjmp point keeps its
// state in a plain struct owned by the caller and has no local with a destructor, so a jump skips
// nothing that needs cleaning; buffers are taken and handed back on the error path.
#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/media/Image.h"
#include "platform/media/PixelBuffers.h"

namespace platform {

static_assert(std::endian::native == std::endian::little,
              "decoded pictures are laid out as the drawing surface's ARGB32 on a little-endian machine");

namespace {

const uint8_t* u8(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// ======================================= WebP ============================================================

// Steps of a stoppable decoding: the bytes are handed over in this many growing parts, and the stop
// question is asked before each; a part costs about this fraction of the whole decoding.
constexpr int kStoppableDecodeSteps = 32;

// Decodes with libwebp's incremental decoder, the bytes handed over part by part (nothing is copied),
// so that a stop between parts ends it; the output goes where config.output says.
VP8StatusCode decodeInSteps(std::string_view bytes, WebPDecoderConfig& config, const std::function<bool()>& stop) {
    WebPIDecoder* idec = WebPIDecode(nullptr, 0, &config);
    if (!idec) return VP8_STATUS_OUT_OF_MEMORY;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    const size_t step = std::max<size_t>(1, bytes.size() / kStoppableDecodeSteps);
    for (size_t given = 0; given < bytes.size() && status == VP8_STATUS_SUSPENDED;) {
        if (stop()) {
            status = VP8_STATUS_USER_ABORT;
            break;
        }
        given = std::min(bytes.size(), given + step);
        status = WebPIUpdate(idec, u8(bytes), given);
    }
    WebPIDelete(idec);
    return status;
}

// WebP bytes decoded into a taken (pixelbuffers) premultiplied BGRA buffer of *width × *height pixels (null on
// failure). scaledWidth/scaledHeight > 0: libwebp scales while decoding (cheaper than decoding, then
// scaling). stop: asked now and then while decoding; true ends it. *opaque: the picture has no alpha (its
// pixels all come out opaque), so nobody need look at them for it.
uint8_t* decodeWebPPixels(std::string_view bytes, int* width, int* height, int scaledWidth, int scaledHeight,
                          const std::function<bool()>* stop, bool* opaque) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) log(LogLevel::Error, "WebPDecoderConfig error");
    if (WebPGetFeatures(u8(bytes), bytes.size(), &config.input) != VP8_STATUS_OK) return nullptr;
    const bool scaling = scaledWidth > 0 && scaledHeight > 0;
    const int w = scaling ? scaledWidth : config.input.width, h = scaling ? scaledHeight : config.input.height;
    if (!Image::sizeAcceptable(w, h)) return nullptr;
    const size_t size = size_t(w) * size_t(h) * 4;
    uint8_t* pixels = pixelbuffers::take(size);
    if (!pixels) return nullptr;
    // Decode straight into the image's own buffer, premultiplied: no copy or conversion afterwards.
    config.output.colorspace = MODE_bgrA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = size;
    // On the calling thread: the loader decodes pages ahead of the reader on threads of its own, and
    // libwebp's worker only added hand-offs (the strip at 3 and 10 pages a second cost less CPU and showed
    // no more placeholders single-threaded, and the first page came no later).
    config.options.use_threads = 0;
    if (scaling) {
        config.options.use_scaling = 1;
        config.options.scaled_width = w;
        config.options.scaled_height = h;
    }
    const VP8StatusCode status =
        stop ? decodeInSteps(bytes, config, *stop) : WebPDecode(u8(bytes), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        pixelbuffers::give(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    *opaque = !config.input.has_alpha;
    return pixels;
}

ImagePtr decodeWebPBytes(std::string_view bytes, double scale, int scaledWidth = 0, int scaledHeight = 0,
                         const std::function<bool()>* stop = nullptr) {
    int w = 0, h = 0;
    bool opaque = false;
    uint8_t* pixels = decodeWebPPixels(bytes, &w, &h, scaledWidth, scaledHeight, stop, &opaque);
    return pixels ? Image::adopt(w, h, pixels, scale, ImageOrientation::Up, PixelFormat::PremultipliedBGRA, opaque)
                  : nullptr;
}

// ======================================= JPEG ============================================================

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jpegErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

void jpegEmitMessage(j_common_ptr c, int level) {
    if (level >= 0) return;  // trace messages
    const int code = c->err->msg_code;
    // Data that ends early or is cut by a marker is a broken picture, not one to show half grey.
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE)
        longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    c->err->num_warnings++;
}

void jpegOutputMessage(j_common_ptr) {}

// The orientation tag (0x0112) of an Exif block, 1 when absent.
int exifOrientation(const uint8_t* p, size_t n) {
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
    p += 6;
    n -= 6;
    bool little;
    if (p[0] == 'I' && p[1] == 'I') little = true;
    else if (p[0] == 'M' && p[1] == 'M') little = false;
    else return 1;
    auto rd16 = [&](size_t off) -> unsigned { return little ? p[off] | (p[off + 1] << 8) : (p[off] << 8) | p[off + 1]; };
    auto rd32 = [&](size_t off) -> uint32_t {
        return little ? uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24
                      : uint32_t(p[off]) << 24 | uint32_t(p[off + 1]) << 16 | uint32_t(p[off + 2]) << 8 | uint32_t(p[off + 3]);
    };
    const uint32_t ifd = rd32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const unsigned count = rd16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const size_t e = size_t(ifd) + 2 + size_t(i) * 12;
        if (e + 12 > n) break;
        if (rd16(e) == 0x0112) {
            const unsigned v = rd16(e + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

ImageOrientation orientationFromExif(int v) {
    switch (v) {
        case 2: return ImageOrientation::UpMirrored;
        case 3: return ImageOrientation::Down;
        case 4: return ImageOrientation::DownMirrored;
        case 5: return ImageOrientation::LeftMirrored;
        case 6: return ImageOrientation::Right;
        case 7: return ImageOrientation::RightMirrored;
        case 8: return ImageOrientation::Left;
        default: return ImageOrientation::Up;
    }
}

struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegError err;
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint8_t* pixels = nullptr;
    uint8_t* row = nullptr;
    int width = 0;
    int height = 0;
    int exif = 1;
    // When positive: decoded at the smallest eighth of its size (DCT scaling) at or above this size.
    int atLeastWidth = 0;
    int atLeastHeight = 0;
};

// Fills s->pixels (taken from pixelbuffers) or leaves it null. No locals with destructors: see the file comment.
void runJpegDecode(JpegDecode* s) {
    s->cinfo.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = jpegErrorExit;
    s->err.pub.emit_message = jpegEmitMessage;
    s->err.pub.output_message = jpegOutputMessage;
    if (setjmp(s->err.jump)) {
        jpeg_destroy_decompress(&s->cinfo);
        pixelbuffers::give(s->pixels);
        std::free(s->row);
        s->pixels = s->row = nullptr;
        return;
    }
    jpeg_create_decompress(&s->cinfo);
    jpeg_mem_src(&s->cinfo, s->data, static_cast<unsigned long>(s->size));
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) longjmp(s->err.jump, 1);
    for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) s->exif = exifOrientation(m->data, m->data_length);
    const bool cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
    s->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;  // opaque: premultiplied as it is
    if (s->atLeastWidth > 0 && s->atLeastHeight > 0) {
        s->cinfo.scale_denom = 8;
        for (unsigned n = 1; n <= 8; ++n) {
            s->cinfo.scale_num = n;
            jpeg_calc_output_dimensions(&s->cinfo);
            if (s->cinfo.output_width >= unsigned(s->atLeastWidth) && s->cinfo.output_height >= unsigned(s->atLeastHeight))
                break;
        }
    }
    jpeg_calc_output_dimensions(&s->cinfo);
    if (!Image::sizeAcceptable(s->cinfo.output_width, s->cinfo.output_height)) longjmp(s->err.jump, 1);
    jpeg_start_decompress(&s->cinfo);
    s->width = int(s->cinfo.output_width);
    s->height = int(s->cinfo.output_height);
    const size_t rowBytes = size_t(s->width) * 4;
    s->pixels = pixelbuffers::take(rowBytes * size_t(s->height));
    if (!s->pixels) longjmp(s->err.jump, 1);
    if (cmyk) {
        s->row = static_cast<uint8_t*>(std::malloc(rowBytes));
        if (!s->row) longjmp(s->err.jump, 1);
    }
    // Adobe's CMYK pictures store the inks inverted.
    const bool inverted = s->cinfo.saw_Adobe_marker;
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        uint8_t* dst = s->pixels + size_t(s->cinfo.output_scanline) * rowBytes;
        JSAMPROW rowPtr = cmyk ? s->row : dst;
        if (jpeg_read_scanlines(&s->cinfo, &rowPtr, 1) != 1) longjmp(s->err.jump, 1);
        if (cmyk) {
            for (int x = 0; x < s->width; ++x) {
                unsigned c = s->row[x * 4], m = s->row[x * 4 + 1], y = s->row[x * 4 + 2], k = s->row[x * 4 + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                dst[x * 4 + 2] = uint8_t((c * k + 127) / 255);
                dst[x * 4 + 1] = uint8_t((m * k + 127) / 255);
                dst[x * 4] = uint8_t((y * k + 127) / 255);
                dst[x * 4 + 3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&s->cinfo);
    jpeg_destroy_decompress(&s->cinfo);
    std::free(s->row);
    s->row = nullptr;
}

ImagePtr decodeJPEGBytes(std::string_view bytes, double scale, int atLeastWidth = 0, int atLeastHeight = 0) {
    auto s = std::make_unique<JpegDecode>();
    s->data = u8(bytes);
    s->size = bytes.size();
    s->atLeastWidth = atLeastWidth;
    s->atLeastHeight = atLeastHeight;
    runJpegDecode(s.get());
    if (!s->pixels) return nullptr;
    return Image::adopt(s->width, s->height, s->pixels, scale, orientationFromExif(s->exif),
                        PixelFormat::PremultipliedBGRA);
}

struct JpegEncode {
    jpeg_compress_struct cinfo;
    JpegError err;
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int quality = 90;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
};

bool runJpegEncode(JpegEncode* s) {
    s->cinfo.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = jpegErrorExit;
    s->err.pub.output_message = jpegOutputMessage;
    if (setjmp(s->err.jump)) {
        jpeg_destroy_compress(&s->cinfo);
        std::free(s->out);
        s->out = nullptr;
        return false;
    }
    jpeg_create_compress(&s->cinfo);
    jpeg_mem_dest(&s->cinfo, &s->out, &s->outSize);
    s->cinfo.image_width = JDIMENSION(s->width);
    s->cinfo.image_height = JDIMENSION(s->height);
    s->cinfo.input_components = 4;
    s->cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, s->quality, TRUE);
    jpeg_start_compress(&s->cinfo, TRUE);
    while (s->cinfo.next_scanline < s->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(s->pixels + size_t(s->cinfo.next_scanline) * size_t(s->width) * 4);
        jpeg_write_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_compress(&s->cinfo);
    jpeg_destroy_compress(&s->cinfo);
    return true;
}

// ======================================= PNG =============================================================

// Multiplies the colours of n BGRA pixels by their alpha, in place (exact rounding of c × a / 255).
void premultiply(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        p[0] = uint8_t((p[0] * a + 127) / 255);
        p[1] = uint8_t((p[1] * a + 127) / 255);
        p[2] = uint8_t((p[2] * a + 127) / 255);
    }
}

struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    int width = 0;
    int height = 0;
};

constexpr png_alloc_size_t kPngMaxChunkBytes = 1 << 20;
constexpr png_uint_32 kPngMaxSideChunks = 64;

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (n > s->size - s->pos) png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

void runPngDecode(PngDecode* s) {
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!s->png) return;
    s->info = png_create_info_struct(s->png);
    if (!s->info) {
        png_destroy_read_struct(&s->png, nullptr, nullptr);
        return;
    }
    if (setjmp(png_jmpbuf(s->png))) {
        png_destroy_read_struct(&s->png, &s->info, nullptr);
        pixelbuffers::give(s->pixels);
        std::free(s->rows);
        s->pixels = nullptr;
        s->rows = nullptr;
        return;
    }
    png_set_read_fn(s->png, s, pngRead);
    png_set_user_limits(s->png, Image::kMaxSide, Image::kMaxSide);
    // Text, profiles and other side chunks are read whole into memory: a tiny file can claim gigabytes.
    // Nothing here needs them beyond a small size, nor more than a few of them.
    png_set_chunk_malloc_max(s->png, kPngMaxChunkBytes);
    png_set_chunk_cache_max(s->png, kPngMaxSideChunks);
    png_read_info(s->png, s->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(s->png, s->info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
    if (!Image::sizeAcceptable(w, h)) png_error(s->png, "size");
    // Everything to BGRA8: palette and low grey depths expanded, tRNS to alpha, 16 bits to 8, grey to
    // RGB; premultiplied afterwards.
    png_set_expand(s->png);
    png_set_bgr(s->png);
    png_set_strip_16(s->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->png);
    png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != size_t(w) * 4) png_error(s->png, "layout");
    s->width = int(w);
    s->height = int(h);
    s->pixels = pixelbuffers::take(size_t(w) * size_t(h) * 4);
    s->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!s->pixels || !s->rows) png_error(s->png, "memory");
    for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = s->pixels + size_t(y) * size_t(w) * 4;
    png_read_image(s->png, s->rows);
    png_read_end(s->png, nullptr);
    premultiply(s->pixels, size_t(w) * size_t(h));
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    std::free(s->rows);
    s->rows = nullptr;
}

// libpng allocates (and zeroes) a side chunk's claimed length before reading it, so a file of a few
// bytes can ask for gigabytes. Every chunk up to the end marker must lie within the bytes at hand.
bool pngChunksFit(std::string_view bytes) {
    size_t pos = 8;  // after the signature
    while (pos + 12 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const uint64_t length = (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
        if (length > bytes.size() - pos - 12) return false;
        if (std::memcmp(p + 4, "IEND", 4) == 0) return true;
        pos += 12 + size_t(length);
    }
    return false;
}

ImagePtr decodePNGBytes(std::string_view bytes, double scale) {
    if (!pngChunksFit(bytes)) return nullptr;
    auto s = std::make_unique<PngDecode>();
    s->data = u8(bytes);
    s->size = bytes.size();
    runPngDecode(s.get());
    if (!s->pixels) return nullptr;
    return Image::adopt(s->width, s->height, s->pixels, scale, ImageOrientation::Up, PixelFormat::PremultipliedBGRA);
}

struct PngEncode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool alpha = true;
    uint8_t* rgbRow = nullptr;
    std::string* out = nullptr;
};

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
    static_cast<PngEncode*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(data), n);
}
void pngFlush(png_structp) {}

bool runPngEncode(PngEncode* s) {
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!s->png) return false;
    s->info = png_create_info_struct(s->png);
    if (!s->info) {
        png_destroy_write_struct(&s->png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(s->png))) {
        png_destroy_write_struct(&s->png, &s->info);
        std::free(s->rgbRow);
        s->rgbRow = nullptr;
        return false;
    }
    png_set_write_fn(s->png, s, pngWrite, pngFlush);
    png_set_IHDR(s->png, s->info, png_uint_32(s->width), png_uint_32(s->height), 8,
                 s->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(s->png, 6);
    png_write_info(s->png, s->info);
    if (!s->alpha) {
        s->rgbRow = static_cast<uint8_t*>(std::malloc(size_t(s->width) * 3));
        if (!s->rgbRow) png_error(s->png, "memory");
    }
    for (int y = 0; y < s->height; ++y) {
        const uint8_t* src = s->pixels + size_t(y) * size_t(s->width) * 4;
        if (s->alpha) {
            png_write_row(s->png, const_cast<png_bytep>(src));
        } else {
            for (int x = 0; x < s->width; ++x) std::memcpy(s->rgbRow + x * 3, src + x * 4, 3);
            png_write_row(s->png, s->rgbRow);
        }
    }
    png_write_end(s->png, nullptr);
    png_destroy_write_struct(&s->png, &s->info);
    std::free(s->rgbRow);
    s->rgbRow = nullptr;
    return true;
}

// ======================================= GIF =============================================================
// The first frame, painted on a transparent canvas of the logical screen's size. Animation, later frames
// and disposal are ignored.

class GifReader {
public:
    explicit GifReader(std::string_view b) : p_(u8(b)), n_(b.size()) {}

    ImagePtr read(double scale) {
        if (n_ < 13) return nullptr;
        const int sw = le16(6), sh = le16(8);
        const uint8_t flags = p_[10];
        pos_ = 13;
        std::vector<uint8_t> global;
        if (flags & 0x80 && !palette(flags, global)) return nullptr;
        int transparent = -1;
        while (pos_ < n_) {
            const uint8_t block = p_[pos_++];
            if (block == 0x21) {  // extension
                if (pos_ >= n_) return nullptr;
                const uint8_t label = p_[pos_++];
                if (label == 0xF9 && pos_ + 5 <= n_ && p_[pos_] >= 4) {
                    if (p_[pos_ + 1] & 1) transparent = p_[pos_ + 4];
                }
                if (!skipSubBlocks()) return nullptr;
            } else if (block == 0x2C) {
                return frame(sw, sh, global, transparent, scale);
            } else {
                return nullptr;  // trailer before any image, or garbage
            }
        }
        return nullptr;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;

    int le16(size_t off) const { return p_[off] | (p_[off + 1] << 8); }

    bool palette(uint8_t flags, std::vector<uint8_t>& out) {
        const size_t size = size_t(3) << ((flags & 7) + 1);
        if (size > n_ - pos_) return false;
        out.assign(p_ + pos_, p_ + pos_ + size);
        pos_ += size;
        return true;
    }

    bool skipSubBlocks() {
        while (pos_ < n_) {
            const uint8_t len = p_[pos_++];
            if (len == 0) return true;
            if (len > n_ - pos_) return false;
            pos_ += len;
        }
        return false;
    }

    ImagePtr frame(int sw, int sh, const std::vector<uint8_t>& global, int transparent, double scale) {
        if (pos_ + 9 > n_) return nullptr;
        const int fx = le16(pos_), fy = le16(pos_ + 2), fw = le16(pos_ + 4), fh = le16(pos_ + 6);
        const uint8_t flags = p_[pos_ + 8];
        pos_ += 9;
        std::vector<uint8_t> local;
        if (flags & 0x80 && !palette(flags, local)) return nullptr;
        const std::vector<uint8_t>& pal = (flags & 0x80) ? local : global;
        if (pal.empty() || fw <= 0 || fh <= 0) return nullptr;
        // The frame's indexes are held whole before painting: a frame header of absurd size is refused
        // before anything is allocated for it.
        if (!Image::sizeAcceptable(fw, fh)) return nullptr;
        if (sw <= 0 || sh <= 0) {
            sw = fx + fw;
            sh = fy + fh;
        }
        if (!Image::sizeAcceptable(sw, sh)) return nullptr;
        if (pos_ >= n_) return nullptr;
        const int minCode = p_[pos_++];
        if (minCode < 2 || minCode > 8) return nullptr;
        std::vector<uint8_t> data;
        while (true) {
            if (pos_ >= n_) return nullptr;
            const uint8_t len = p_[pos_++];
            if (len == 0) break;
            if (len > n_ - pos_) return nullptr;
            data.insert(data.end(), p_ + pos_, p_ + pos_ + len);
            pos_ += len;
        }
        // Each code takes at least minCode + 1 bits and stands for at most 4096 indexes: a frame larger
        // than its data could ever fill is broken, and a few bytes must not claim megabytes.
        if (uint64_t(fw) * uint64_t(fh) > uint64_t(data.size()) * 8 / uint64_t(minCode + 1) * 4096) return nullptr;
        std::vector<uint8_t> indexes(size_t(fw) * size_t(fh));
        if (!lzw(data, minCode, indexes)) return nullptr;
        uint8_t* canvas = static_cast<uint8_t*>(std::calloc(size_t(sw) * size_t(sh), 4));
        if (!canvas) return nullptr;
        const bool interlaced = flags & 0x40;
        const size_t colours = pal.size() / 3;
        for (int row = 0; row < fh; ++row) {
            const int y = fy + (interlaced ? interlacedRow(row, fh) : row);
            if (y < 0 || y >= sh) continue;
            for (int x = 0; x < fw; ++x) {
                const int cx = fx + x;
                if (cx >= sw) break;
                const uint8_t idx = indexes[size_t(row) * size_t(fw) + size_t(x)];
                if (int(idx) == transparent || idx >= colours) continue;
                uint8_t* d = canvas + (size_t(y) * size_t(sw) + size_t(cx)) * 4;  // opaque BGRA
                d[2] = pal[idx * 3];
                d[1] = pal[idx * 3 + 1];
                d[0] = pal[idx * 3 + 2];
                d[3] = 255;
            }
        }
        return Image::adopt(sw, sh, canvas, scale, ImageOrientation::Up, PixelFormat::PremultipliedBGRA);
    }

    // The picture row that the n-th stored row of an interlaced frame belongs to.
    static int interlacedRow(int n, int h) {
        const int pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
        if (n < pass1) return n * 8;
        n -= pass1;
        if (n < pass2) return 4 + n * 8;
        n -= pass2;
        if (n < pass3) return 2 + n * 4;
        n -= pass3;
        return 1 + n * 2;
    }

    // Variable-length LZW; answers false when the data ends before the frame is full or is corrupt.
    static bool lzw(const std::vector<uint8_t>& data, int minCode, std::vector<uint8_t>& out) {
        const int clear = 1 << minCode, eoi = clear + 1;
        std::vector<uint16_t> prefix(4096);
        std::vector<uint8_t> suffix(4096), first(4096), stack(4097);
        for (int i = 0; i < clear; ++i) {
            suffix[size_t(i)] = first[size_t(i)] = uint8_t(i);
        }
        int codeSize = minCode + 1, next = eoi + 1, prev = -1;
        size_t written = 0;
        const size_t total = out.size();
        uint32_t bits = 0;
        int bitCount = 0;
        size_t in = 0;
        while (written < total) {
            while (bitCount < codeSize) {
                if (in >= data.size()) return false;
                bits |= uint32_t(data[in++]) << bitCount;
                bitCount += 8;
            }
            const int code = int(bits & ((1u << codeSize) - 1));
            bits >>= codeSize;
            bitCount -= codeSize;
            if (code == clear) {
                codeSize = minCode + 1;
                next = eoi + 1;
                prev = -1;
                continue;
            }
            if (code == eoi) break;
            int c;
            uint8_t extra = 0;
            bool kwkwk = false;
            if (code < next && (code < clear || code > eoi)) {
                c = code;
            } else if (code == next && prev >= 0) {
                c = prev;
                extra = first[size_t(prev)];
                kwkwk = true;
            } else {
                return false;
            }
            size_t len = 0;
            while (c > eoi) {
                stack[len++] = suffix[size_t(c)];
                c = prefix[size_t(c)];
            }
            stack[len++] = uint8_t(c);
            while (len > 0 && written < total) out[written++] = stack[--len];
            if (kwkwk && written < total) out[written++] = extra;
            if (prev >= 0 && next < 4096) {
                prefix[size_t(next)] = uint16_t(prev);
                suffix[size_t(next)] = kwkwk ? extra : first[size_t(code)];
                first[size_t(next)] = first[size_t(prev)];
                ++next;
                if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
            }
            prev = code;
        }
        return written == total;
    }
};

}  // namespace

// ======================================= Image's codec operations =======================================

ImageFormat Image::sniff(std::string_view b) {
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::PNG;
    if (b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0) return ImageFormat::JPEG;
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return ImageFormat::WebP;
    if (b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
        return ImageFormat::GIF;
    return ImageFormat::Unknown;
}

ImagePtr Image::decode(std::string_view bytes, double scale) {
    switch (sniff(bytes)) {
        case ImageFormat::PNG: return decodePNGBytes(bytes, scale);
        case ImageFormat::JPEG: return decodeJPEGBytes(bytes, scale);
        case ImageFormat::WebP: return decodeWebPBytes(bytes, scale);
        case ImageFormat::GIF: return GifReader(bytes).read(scale);
        case ImageFormat::Unknown: break;
    }
    return nullptr;
}

ImagePtr Image::decodeWebP(std::string_view bytes, double scale) {
    if (sniff(bytes) != ImageFormat::WebP) return nullptr;
    return decodeWebPBytes(bytes, scale);
}

ImagePtr Image::decodeWebP(std::string_view bytes, const std::function<bool()>& stop, double scale) {
    if (sniff(bytes) != ImageFormat::WebP || !stop) return nullptr;
    return decodeWebPBytes(bytes, scale, 0, 0, &stop);
}

namespace {

// The size a picture of width × height pixels is decoded at to be no wider than maxWidth (0: whole).
std::pair<int, int> fittedSize(int width, int height, int maxWidth) {
    if (maxWidth <= 0 || maxWidth >= width) return {width, height};
    const int h = int(std::lround(double(height) * maxWidth / width));
    return {maxWidth, std::max(1, h)};
}

// The size decodeWebPDrawnAt decodes a picture of width × height pixels at for a drawn size; {0, 0} when
// that is no smaller than the whole picture both ways (the whole width is then fitted instead).
std::pair<int, int> drawnSize(int width, int height, int drawnWidth, int drawnHeight) {
    if (drawnWidth <= 0 || drawnHeight <= 0 || drawnWidth > width || drawnHeight > height) return {0, 0};
    if (drawnWidth == width && drawnHeight == height) return {0, 0};
    return {drawnWidth, drawnHeight};
}

}  // namespace

size_t Image::webpDecodedByteCount(std::string_view bytes, int maxPixelWidth) {
    int width = 0, height = 0;
    if (sniff(bytes) != ImageFormat::WebP || !WebPGetInfo(u8(bytes), bytes.size(), &width, &height)) return 0;
    const auto [w, h] = fittedSize(width, height, maxPixelWidth);
    return size_t(w) * size_t(h) * 4;
}

size_t Image::webpDecodedByteCount(std::string_view bytes, int pixelWidth, int pixelHeight) {
    int width = 0, height = 0;
    if (sniff(bytes) != ImageFormat::WebP || !WebPGetInfo(u8(bytes), bytes.size(), &width, &height)) return 0;
    const auto [dw, dh] = drawnSize(width, height, pixelWidth, pixelHeight);
    if (dw == 0) return webpDecodedByteCount(bytes, pixelWidth);
    return size_t(dw) * size_t(dh) * 4;
}

ImagePtr Image::decodeWebPFitting(std::shared_ptr<const std::string> bytes, int maxPixelWidth,
                                  const std::function<bool()>& stop, double scale) {
    int width = 0, height = 0;
    if (!bytes || sniff(*bytes) != ImageFormat::WebP || !WebPGetInfo(u8(*bytes), bytes->size(), &width, &height))
        return nullptr;
    const auto [w, h] = fittedSize(width, height, maxPixelWidth);
    if (w == width) return decodeWebPBytes(*bytes, scale, 0, 0, stop ? &stop : nullptr);
    int dw = 0, dh = 0;
    bool opaque = false;
    uint8_t* pixels = decodeWebPPixels(*bytes, &dw, &dh, w, h, stop ? &stop : nullptr, &opaque);
    if (!pixels) return nullptr;
    auto fitted = std::make_shared<Image>(Private{}, dw, dh, Buffer(pixels, &pixelbuffers::give), scale * double(dw) / width,
                                          ImageOrientation::Up, std::string(), PixelFormat::PremultipliedBGRA);
    fitted->opaque_ = opaque;
    fitted->encoded_ = std::move(bytes);
    fitted->fullWidth_ = width;
    fitted->fullHeight_ = height;
    return fitted;
}

ImagePtr Image::decodeWebPDrawnAt(std::shared_ptr<const std::string> bytes, int pixelWidth, int pixelHeight,
                                  const std::function<bool()>& stop, double scale) {
    int width = 0, height = 0;
    if (!bytes || sniff(*bytes) != ImageFormat::WebP || !WebPGetInfo(u8(*bytes), bytes->size(), &width, &height))
        return nullptr;
    const auto [w, h] = drawnSize(width, height, pixelWidth, pixelHeight);
    if (w == 0) return decodeWebPFitting(std::move(bytes), pixelWidth, stop, scale);
    int dw = 0, dh = 0;
    bool opaque = false;
    uint8_t* pixels = decodeWebPPixels(*bytes, &dw, &dh, w, h, stop ? &stop : nullptr, &opaque);
    if (!pixels) return nullptr;
    auto drawn = std::make_shared<Image>(Private{}, dw, dh, Buffer(pixels, &pixelbuffers::give), scale * double(dw) / width,
                                         ImageOrientation::Up, std::string(), PixelFormat::PremultipliedBGRA);
    drawn->opaque_ = opaque;
    drawn->encoded_ = std::move(bytes);
    drawn->fullWidth_ = width;
    drawn->fullHeight_ = height;
    drawn->wholeScale_ = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    return drawn;
}

ImagePtr Image::decodeScaled(std::string_view bytes, int width, int height, const std::function<bool()>& stop,
                             double scale) {
    if (!sizeAcceptable(width, height)) return nullptr;
    ImagePtr decoded;
    switch (sniff(bytes)) {
        case ImageFormat::WebP: return decodeWebPBytes(bytes, scale, width, height, stop ? &stop : nullptr);
        case ImageFormat::JPEG: decoded = decodeJPEGBytes(bytes, scale, width, height); break;
        default: decoded = decode(bytes, scale); break;
    }
    if (!decoded || (stop && stop())) return nullptr;
    return decoded->scaledTo(width, height);
}

ImagePtr Image::decodeWebPScaled(std::string_view bytes, int width, int height, double scale) {
    if (sniff(bytes) != ImageFormat::WebP || !sizeAcceptable(width, height)) return nullptr;
    return decodeWebPBytes(bytes, scale, width, height);
}

std::string Image::pngData() const {
    const ImagePtr rgba = toRGBA();
    if (!rgba) return {};
    std::string out;
    auto s = std::make_unique<PngEncode>();
    s->pixels = rgba->data();
    s->width = width_;
    s->height = height_;
    s->alpha = hasAlpha();
    s->out = &out;
    if (!runPngEncode(s.get())) return {};
    return out;
}

bool Image::writePNG(const std::string& path) const {
    const std::string bytes = pngData();
    return !bytes.empty() && files::writeAtomic(path, bytes);
}

std::string Image::jpegData(int quality) const {
    const ImagePtr rgba = toRGBA();
    if (!rgba) return {};
    auto s = std::make_unique<JpegEncode>();
    s->pixels = rgba->data();
    s->width = width_;
    s->height = height_;
    s->quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    if (!runJpegEncode(s.get())) return {};
    std::string out(reinterpret_cast<const char*>(s->out), s->outSize);
    std::free(s->out);
    return out;
}

std::string Image::webpData(float quality, bool lossless) const {
    if (isEmpty() || width_ > WEBP_MAX_DIMENSION || height_ > WEBP_MAX_DIMENSION) return {};
    const ImagePtr rgba = toRGBA();
    if (!rgba) return {};
    uint8_t* out = nullptr;
    const float q = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    const size_t n = lossless ? WebPEncodeLosslessRGBA(rgba->data(), width_, height_, int(bytesPerRow()), &out)
                              : WebPEncodeRGBA(rgba->data(), width_, height_, int(bytesPerRow()), q, &out);
    if (n == 0 || !out) {
        WebPFree(out);
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return bytes;
}

}  // namespace platform

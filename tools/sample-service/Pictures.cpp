/*
 * Turns a picture path into image bytes, drawing the picture with cairo the first time and reading
 * it from a disk cache under the data folder afterwards. A request enters at get, which has
 * describe parse the path into a Sketch of size, texts and encoding, then tries the cached file,
 * and otherwise calls render and writeCached. Callers of get share a mutex, a condition variable,
 * a set of keys being drawn and a counter, so that a picture is not drawn twice at once and the
 * number of drawings stays bounded. captcha goes straight to render and leaves no file.
 */
#include "Pictures.h"

#include <cairo.h>
#include <jpeglib.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

#include "Catalogue.h"
#include "Codec.h"

namespace sample {

namespace fs = std::filesystem;

namespace {

// Limits how many get calls may be inside render together. The cairo part of render runs one at a
// time anyway, so this mostly bounds parallel encoding and the pixel buffers held in memory.
constexpr int kMaxConcurrentDrawings = 4;

// Splits "a/b/c" into its pieces.
std::vector<std::string> splitPath(std::string_view path) {
    // Empty pieces are kept: "a/" gives "a" and "", and an empty path gives one empty piece.
    // describe relies on this, since a doubled or trailing slash then changes the piece count or
    // fails the digit check.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

bool allDigits(std::string_view s) {
    // Eighteen digits is the longest run that fits a signed 64-bit integer whatever the digits
    // are, so ids that pass here cannot overflow when converted.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string encodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Starting from a null pointer and size zero makes libjpeg allocate and grow the buffer
    // itself. The final pointer and size are valid only after jpeg_finish_compress, and the buffer
    // is then ours to release with free.
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are derived from the input colour space, so that must be set first, while the
    // quality has to come after or it would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are packed without padding, three bytes a pixel: at width 100, scanline 2 starts at
        // byte 600. The cast is there because libjpeg takes a non-const row pointer, though it
        // only reads from it.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(info.next_scanline) * size_t(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), outSize);
    jpeg_destroy_compress(&info);
    free(out);
    return bytes;
}

// Returns an empty string on failure, which render passes on and get turns into no picture.
std::string encodeWebp(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return {};
    config.quality = float(quality);
    config.method = 2;  // quick: pages are drawn on demand
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return {};
    pic.width = width;
    pic.height = height;
    // With use_argb at 0 the import converts the pixels to YUV, the form lossy encoding works on.
    pic.use_argb = 0;
    if (!WebPPictureImportRGB(&pic, rgb.data(), width * 3)) {
        WebPPictureFree(&pic);
        return {};
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    bool ok = WebPEncode(&config, &pic);
    // The encoded bytes live in the writer, not in the picture, so the picture can go first. The
    // writer is cleared only after its bytes have been copied, and also when encoding failed.
    WebPPictureFree(&pic);
    std::string bytes;
    if (ok) bytes.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

// Takes a colour as 0xRRGGBB and scales each channel to cairo's 0 to 1 range, so 0xf4 becomes
// 244/255, about 0.957.
void setColour(cairo_t* cr, uint32_t rgb, double alpha = 1.0) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

void centredText(cairo_t* cr, const std::string& text, double cx, double cy, double size) {
    if (text.empty()) return;
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    // Cairo places text by its origin on the baseline, while the bearings say where the ink begins
    // relative to it. Subtracting them centres the visible ink: with cx 375, width 100 and
    // x_bearing 2 the origin is 323 and the ink spans 325 to 425.
    cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
    cairo_show_text(cr, text.c_str());
}

}  // namespace

Pictures::Pictures(const Catalogue& catalogue, std::string dataDir)
    : catalogue_(catalogue), dataDir_(std::move(dataDir)) {}

// Here quality picks a variant, not an encoder setting: 5 and 50 name the WebP files and any other
// value the JPEG. The suffixes must match those describe recognises, which parses the path without
// the leading "img/".
std::string Pictures::pagePath(int64_t comicId, int64_t chapterId, int64_t pageId, int quality) {
    std::string base = "img/page/" + std::to_string(comicId) + "/" + std::to_string(chapterId) + "/" + std::to_string(pageId);
    if (quality == 5) return base + "_05.webp";
    if (quality == 50) return base + "_50.webp";
    return base + ".jpg";
}

std::string Pictures::coverPath(int64_t comicId, bool original) {
    return "img/cover/" + std::to_string(comicId) + (original ? "_ori.jpg" : ".jpg");
}

// Accepts only the path shapes listed below and returns nullopt for everything else. get uses the
// path as a file name once this has accepted it, so each branch checks every piece before filling
// the sketch.
std::optional<Pictures::Sketch> Pictures::describe(std::string_view path) const {
    auto parts = splitPath(path);
    Sketch s;
    if (parts.size() == 4 && parts[0] == "page") {
        std::string_view file = parts[3];
        int quality = 0;
        std::string_view id;
        if (endsWith(file, "_05.webp")) {
            quality = 5;
            id = file.substr(0, file.size() - 8);
        } else if (endsWith(file, "_50.webp")) {
            quality = 50;
            id = file.substr(0, file.size() - 8);
        } else if (endsWith(file, ".jpg")) {
            id = file.substr(0, file.size() - 4);
        } else {
            return std::nullopt;
        }
        if (!allDigits(parts[1]) || !allDigits(parts[2]) || !allDigits(id)) return std::nullopt;
        const Comic* comic = nullptr;
        const Chapter* chapter = nullptr;
        const Page* page = catalogue_.page(leadingInt(id), &comic, &chapter);
        // The page is looked up by its own id alone, so the comic and chapter in the path are
        // compared with its real owners. A page asked for under another chapter is refused.
        if (!page || comic->id != leadingInt(parts[1]) || chapter->id != leadingInt(parts[2])) return std::nullopt;
        s.width = page->width;
        s.height = page->height;
        s.webp = quality != 0;
        // Maps the variant to the encoder's quality: 5 becomes 50, 50 becomes 85, and the plain
        // JPEG uses 60.
        s.quality = quality == 5 ? 50 : quality == 50 ? 85 : 60;
        // The variant is left out of the style, so all three encodings of a page show the same
        // panels and differ only in footer and compression.
        s.style = mix64(uint64_t(page->id) ^ catalogue_.seed());
        s.title = "No." + std::to_string(comic->id) + " " + comic->name;
        s.subtitle = chapter->name + "  P" + std::to_string(page->index + 1) + "/" + std::to_string(chapter->pages.size());
        s.footer = "page " + std::to_string(page->id) + (quality == 0 ? "  JPEG" : quality == 5 ? "  WebP 05" : "  WebP 50");
        return s;
    }
    if (parts.size() == 2 && parts[0] == "cover") {
        std::string_view file = parts[1];
        // Tested before the plain suffix because "12_ori.jpg" ends in ".jpg" too, and cutting only
        // four characters would leave "12_ori" as the id.
        bool original = endsWith(file, "_ori.jpg");
        if (!original && !endsWith(file, ".jpg")) return std::nullopt;
        std::string_view id = file.substr(0, file.size() - (original ? 8 : 4));
        if (!allDigits(id)) return std::nullopt;
        const Comic* comic = catalogue_.comic(leadingInt(id));
        if (!comic) return std::nullopt;
        // Both sizes have a 3:4 shape, and the style below ignores which was asked for, so the two
        // covers share their colours and layout.
        s.width = original ? 600 : 330;
        s.height = original ? 800 : 440;
        s.quality = 80;
        s.style = mix64(uint64_t(comic->id) * 31 ^ catalogue_.seed());
        // The second, larger line is the comic's name.
        s.title = comic->author;
        s.subtitle = comic->name;
        s.footer = "No." + std::to_string(comic->id);
        s.panels = false;
        return s;
    }
    if (parts.size() == 2 && (parts[0] == "banner" || parts[0] == "icon" || parts[0] == "emblem" || parts[0] == "avatar" ||
                                parts[0] == "ad")) {
        std::string_view file = parts[1];
        if (!endsWith(file, ".jpg")) return std::nullopt;
        std::string_view name = file.substr(0, file.size() - 4);
        if (name.empty() || name.size() > 40) return std::nullopt;
        // The name becomes part of a file path, so dots and slashes are kept out. The cast matters
        // because isalnum is undefined for negative char values.
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return std::nullopt;
        if (parts[0] == "banner") { s.width = 750; s.height = 340; }
        else if (parts[0] == "icon") { s.width = 120; s.height = 120; }
        else if (parts[0] == "emblem") { s.width = 120; s.height = 120; s.emblem = true; }
        else if (parts[0] == "avatar") { s.width = 100; s.height = 100; }
        else { s.width = 640; s.height = 1136; }
        s.quality = 80;
        // Hashing the whole path rather than the name lets an icon and an avatar of the same name
        // differ. These names are not looked up in the catalogue, so any well-formed one yields a
        // picture.
        s.style = hashText(path, catalogue_.seed());
        s.title = std::string(name);
        s.panels = false;
        return s;
    }
    return std::nullopt;
}

std::string Pictures::render(const Sketch& sketch) {
    // Cairo's shared font and glyph caches are not safe to race on from several threads; the drawing
    // is quick, so it runs one picture at a time while the encoding below runs in parallel.
    static std::mutex drawingMutex;
    // The lock is static and so shared by every caller, captcha included. An early return releases
    // it through the destructor.
    std::unique_lock<std::mutex> drawing(drawingMutex);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sketch.width, sketch.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    // All random choices below come from this one generator, so adding, removing or moving a draw
    // shifts every later one and changes how existing styles look.
    Rng rng(sketch.style);
    uint32_t paper = 0xf4f0e6;
    // The mask keeps each channel within 0x7f and the sum lifts it to between 0x40 and 0xbf, so no
    // channel carries into its neighbour and the accent is neither very dark nor very light.
    uint32_t accent = uint32_t(rng.next() & 0x7f7f7f) + 0x404040;
    const double w = sketch.width, h = sketch.height;

    if (sketch.panels) {
        setColour(cr, paper);
        cairo_paint(cr);
        // Panel frames: rows of one to three panels down the page.
        const double margin = w * 0.04, gutter = w * 0.025, frame = std::max(3.0, w / 180);
        double y = margin;
        while (y < h - margin * 2) {
            double rowHeight = std::min(h - margin - y, w * (0.35 + double(rng.range(0, 40)) / 100));
            // A strip too thin for another row is absorbed by this one. With w 1000 and h 1500 the
            // bottom edge is 1460; a row at 565 of height 700 would leave 195, under the 200
            // minimum, so it grows to 895 and the loop ends.
            if (h - margin - (y + rowHeight) < w * 0.2) rowHeight = h - margin - y;
            int cols = int(rng.range(1, 3));
            // Only the gaps between columns count. At w 1000 with three columns the width is (1000
            // - 80 - 50) / 3 = 290, and the last panel ends at 960, exactly one margin from the
            // edge.
            double colWidth = (w - 2 * margin - gutter * (cols - 1)) / cols;
            for (int c = 0; c < cols; ++c) {
                double x = margin + c * (colWidth + gutter);
                double shade = 0.85 + double(rng.range(0, 12)) / 100;
                cairo_set_source_rgb(cr, shade, shade, shade * 0.97);
                cairo_rectangle(cr, x, y, colWidth, rowHeight);
                // Keeps the rectangle as the current path so that the stroke below outlines the
                // same panel.
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
                cairo_set_line_width(cr, frame);
                cairo_stroke(cr);
                // A few strokes inside so that the picture is not flat (and compresses like a drawing).
                setColour(cr, accent, 0.6);
                cairo_set_line_width(cr, frame / 2);
                // The four lines gather in one path and are stroked together, so the translucent
                // accent does not darken where they cross.
                for (int k = 0; k < 4; ++k) {
                    cairo_move_to(cr, x + colWidth * double(rng.range(5, 95)) / 100, y + rowHeight * double(rng.range(5, 95)) / 100);
                    cairo_line_to(cr, x + colWidth * double(rng.range(5, 95)) / 100, y + rowHeight * double(rng.range(5, 95)) / 100);
                }
                cairo_stroke(cr);
            }
            y += rowHeight + gutter;
        }
    } else if (sketch.emblem) {
        // Beside a section's title at a few points across: a plain disc reads there, a caption does not.
        // The ground is the title row's grey, as a JPEG has no transparency.
        setColour(cr, 0xf2f2f2);
        cairo_paint(cr);
        setColour(cr, accent);
        cairo_arc(cr, w / 2, h / 2, std::min(w, h) * 0.42, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
        setColour(cr, 0xffffff);
        cairo_arc(cr, w / 2, h / 2, std::min(w, h) * 0.16, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    } else {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, w, h);
        cairo_pattern_add_color_stop_rgb(grad, 0, ((accent >> 16) & 255) / 255.0, ((accent >> 8) & 255) / 255.0, (accent & 255) / 255.0);
        cairo_pattern_add_color_stop_rgb(grad, 1, 0.95, 0.93, 0.88);
        cairo_set_source(cr, grad);
        cairo_paint(cr);
        // The context holds its own reference to the pattern, so this only drops the one made
        // here.
        cairo_pattern_destroy(grad);
    }

    if (!sketch.emblem) {
        // The caption: large enough to read at a glance which page is on screen.
        cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        // The smaller bound wins, so the caption fits wide and tall pictures alike: a 750 by 340
        // banner gets 68 from its height, a 330 by 440 cover gets 30 from its width.
        const double size = std::min(w / 11, h / 5);
        const double cy = sketch.panels ? std::min(h / 2, w * 0.6) : h / 2;
        setColour(cr, 0xffffff, 0.85);
        // The pale band runs from 1.4 sizes above cy to 1.5 below, covering both text lines so
        // they stay readable over panels or gradient.
        cairo_rectangle(cr, 0, cy - size * 1.4, w, size * 2.9);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
        centredText(cr, sketch.title, w / 2, cy - size * 0.55, size * 0.8);
        centredText(cr, sketch.subtitle, w / 2, cy + size * 0.6, size);
        if (!sketch.footer.empty()) {
            const double footerSize = std::max(10.0, size * 0.3), footerY = h - std::max(14.0, size * 0.4);
            setColour(cr, 0xffffff, 0.85);
            cairo_rectangle(cr, 0, footerY - footerSize * 0.8, w, footerSize * 1.6);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
            centredText(cr, sketch.footer, w / 2, footerY, footerSize);
        }
    }
    cairo_destroy(cr);
    // Pending drawing must reach the memory before the pixels are read directly. From here on the
    // surface belongs to this call alone, so the lock can be given up.
    cairo_surface_flush(surface);
    drawing.unlock();

    // Cairo keeps RGB24 as native-endian 32-bit words; the encoders take packed RGB.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so source rows advance by the stride while the packed output
    // advances by width times three.
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint8_t> rgb(size_t(sketch.width) * size_t(sketch.height) * 3);
    for (int y = 0; y < sketch.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint8_t* out = rgb.data() + size_t(y) * size_t(sketch.width) * 3;
        for (int x = 0; x < sketch.width; ++x) {
            uint32_t px = row[x];
            out[3 * x] = uint8_t(px >> 16);
            out[3 * x + 1] = uint8_t(px >> 8);
            out[3 * x + 2] = uint8_t(px);
        }
    }
    cairo_surface_destroy(surface);
    return sketch.webp ? encodeWebp(rgb, sketch.width, sketch.height, sketch.quality)
                     : encodeJpeg(rgb, sketch.width, sketch.height, sketch.quality);
}

std::optional<std::string> Pictures::readCached(const std::string& file) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    // An empty file counts as missing, so get draws the picture again and replaces it.
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Failures are silent by design of the interface: the caller already holds the bytes, and a
// picture that could not be stored is simply drawn again on a later request.
void Pictures::writeCached(const std::string& file, const std::string& bytes) const {
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    // Written aside and renamed, so that a reader never sees half a picture; the aside name is the
    // writer's own, as two services may share a data folder.
    static std::atomic<uint64_t> writes{0};
    std::string tmp = file + ".part" + std::to_string(getpid()) + "-" + std::to_string(writes++);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            return;
        }
    }
    // The stream was closed at the end of the block above, so its buffer is written out before the
    // file takes its final name.
    fs::rename(tmp, file, ec);
    if (ec) fs::remove(tmp, ec);
}

std::string Pictures::captcha(const std::string& text) {
    Sketch s;
    s.width = 260;
    s.height = 70;
    s.panels = false;
    s.title = text;
    // The style depends on the text alone, without the catalogue's seed, so equal texts get equal
    // colours.
    s.style = hashText(text);
    return render(s);
}

std::optional<Picture> Pictures::get(std::string_view path) {
    auto sketch = describe(path);
    if (!sketch) return std::nullopt;
    Picture pic;
    pic.contentType = sketch->webp ? "image/webp" : "image/jpeg";
    const std::string key(path);
    const std::string file = dataDir_ + "/" + key;

    // The first look at the cache takes no lock, so stored pictures are served even while all
    // drawing slots are busy.
    if (auto cached = readCached(file)) {
        pic.bytes = std::move(*cached);
        return pic;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for two things at once: nobody else drawing this key, and a free slot. Both are
    // checked under the mutex, which stays held until the key is claimed below unless the file
    // turns up.
    changed_.wait(lock, [&] { return !drawing_.count(key) && activeDrawings_ < kMaxConcurrentDrawings; });
    // Another request may have drawn this picture while this one waited.
    std::error_code ec;
    if (fs::exists(file, ec)) {
        lock.unlock();
        if (auto cached = readCached(file)) {
            pic.bytes = std::move(*cached);
            return pic;
        }
        // The file existed but gave no bytes. The mutex was released for the read, so another
        // request may have taken the key or the last slot, and both conditions must be waited for
        // again.
        lock.lock();
        changed_.wait(lock, [&] { return !drawing_.count(key) && activeDrawings_ < kMaxConcurrentDrawings; });
    }
    drawing_.insert(key);
    ++activeDrawings_;
    lock.unlock();

    pic.bytes = render(*sketch);
    // A failed render stores nothing, so the next request tries afresh.
    if (!pic.bytes.empty()) writeCached(file, pic.bytes);

    lock.lock();
    drawing_.erase(key);
    --activeDrawings_;
    lock.unlock();
    // Wakes every waiter because they wait for different things: a single wake-up could go to one
    // whose own key is still being drawn, leaving the freed slot unused.
    changed_.notify_all();
    if (pic.bytes.empty()) return std::nullopt;
    return pic;
}

}  // namespace sample

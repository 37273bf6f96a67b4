/*
 * Runs a screen for choosing one picture and reports the outcome to a weakly held delegate. Source
 * availability, the library folder, the camera provider and the system chooser sit in one
 * process-wide settings object, so a change there affects every picker. A file, a library index, a
 * direct picture and a camera shot all funnel into finish, which rejects empty pictures, adds a
 * centred square crop when editing is allowed, and then notifies the delegate. Neither finish nor
 * cancel dismisses the screen itself.
 */
#include "platform/uikit/ImagePicker.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace platform {

namespace {

struct PickerSettings {
    bool library = true, saved = true, camera = false;
    std::string directory;
    std::function<ImagePtr()> camera_provider;
    std::function<void(const std::shared_ptr<ImagePicker>&)> systemChooser;
};

// Allocated once on first use and never freed, so it stays usable while other static objects are
// destroyed at exit.
PickerSettings& settings() {
    static auto* s = new PickerSettings();
    return *s;
}

bool isPictureFile(const std::string& name) {
    std::string ext = files::pathExtension(name);
    // tolower is undefined for negative char values, so bytes above 127 go through unsigned char
    // first.
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp" || ext == "gif";
}

}  // namespace

ImagePicker::ImagePicker() = default;

std::shared_ptr<ImagePicker> ImagePicker::create() { return std::make_shared<ImagePicker>(); }

bool ImagePicker::isSourceTypeAvailable(ImagePickerSourceType t) {
    switch (t) {
        case ImagePickerSourceType::PhotoLibrary: return settings().library;
        case ImagePickerSourceType::SavedPhotosAlbum: return settings().saved;
        case ImagePickerSourceType::Camera: return settings().camera;
    }
    return false;
}

void ImagePicker::setSourceTypeAvailable(ImagePickerSourceType t, bool available) {
    switch (t) {
        case ImagePickerSourceType::PhotoLibrary: settings().library = available; break;
        case ImagePickerSourceType::SavedPhotosAlbum: settings().saved = available; break;
        case ImagePickerSourceType::Camera: settings().camera = available; break;
    }
}

std::string ImagePicker::libraryDirectory() {
    if (!settings().directory.empty()) return settings().directory;
    return files::join(Sandbox::documents(), "Pictures");
}

void ImagePicker::setLibraryDirectory(const std::string& path) { settings().directory = path; }
void ImagePicker::setCameraProvider(std::function<ImagePtr()> provider) {
    settings().camera_provider = std::move(provider);
}
void ImagePicker::setSystemChooser(std::function<void(const std::shared_ptr<ImagePicker>&)> chooser) {
    settings().systemChooser = std::move(chooser);
}
void ImagePicker::resetForTests() { settings() = PickerSettings{}; }

void ImagePicker::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // A copy is held for the call, since the chooser may replace or reset the settings while it
    // runs. It is invoked on each appearance, not only the first.
    auto chooser = settings().systemChooser;
    if (!chooser || source_ == ImagePickerSourceType::Camera) return;
    if (auto self = std::dynamic_pointer_cast<ImagePicker>(shared_from_this())) chooser(self);
}

std::vector<std::string> ImagePicker::libraryImagePaths() const {
    std::vector<std::string> out;
    std::string dir = libraryDirectory();
    for (const auto& f : files::list(dir))
        if (!f.isDirectory && isPictureFile(f.name)) out.push_back(files::join(dir, f.name));
    return out;
}

void ImagePicker::loadView() {
    auto v = View::create(Screen::mainScreen().bounds());
    v->setBackgroundColor(Color::black());
    auto title = Label::create(Rect{0, 20, v->bounds().width(), 44});
    title->setText(source_ == ImagePickerSourceType::Camera ? "相机" : "照片");
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::Center);
    title->setFont(Font::boldSystemFont(17));
    title->setAutoresizingMask(kAutoresizingFlexibleWidth);
    v->addSubview(title);
    // The library as a grid of thumbnails, four to a row.
    if (source_ != ImagePickerSourceType::Camera) {
        double side = v->bounds().width() / 4;
        auto paths = libraryImagePaths();
        for (size_t i = 0; i < paths.size() && i < 40; ++i) {
            // Tiles start at y 64, directly under the title (20 + 44). On a view 320 points wide
            // side is 80, so i = 5 falls in column 1, row 1, at (80, 144), sized 79 by 79 to leave
            // a one-point gap.
            auto iv = ImageView::create(Rect{double(i % 4) * side, 64 + double(i / 4) * side, side - 1, side - 1});
            iv->setContentMode(ContentMode::ScaleAspectFill);
            iv->setClipsToBounds(true);
            iv->setImage(Image::fromFile(paths[i]));
            iv->setTag(long(i) + 1);
            v->addSubview(iv);
        }
    }
    setView(v);
}

bool ImagePicker::finish(const ImagePtr& image, const std::string& referenceURL) {
    if (!image || image->isEmpty()) return false;
    PickedMedia info;
    info.originalImage = image;
    info.referenceURL = referenceURL;
    if (allowsEditing_) {
        // The platform's editor starts at the largest centred square; it is taken as it is.
        ImagePtr upright = image->fixedOrientation();
        if (!upright) upright = image;
        int w = upright->pixelWidth(), h = upright->pixelHeight(), s = std::min(w, h);
        // Integer halves keep the crop on whole pixels: 640 by 481 gives s = 481 and x = 159 / 2 =
        // 79, leaving 80 columns on the right. cropRect and croppedTo must use the same numbers.
        info.cropRect = {double((w - s) / 2), double((h - s) / 2), double(s), double(s)};
        info.editedImage = upright->croppedTo((w - s) / 2, (h - s) / 2, s, s);
    }
    // The delegate may drop the last outside reference to this picker inside the callback; keep
    // holds it alive until the method returns. shared_from_this requires that a shared_ptr already
    // owns the picker, as create arranges. True is returned even when no delegate is left to hear
    // it.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->imagePickerController_didFinishPickingMediaWithInfo(*this, info);
    return true;
}

bool ImagePicker::pickImageAtPath(const std::string& path) {
    ImagePtr img = Image::fromFile(path);
    return finish(img, "file://" + path);
}

bool ImagePicker::pickLibraryImageAtIndex(size_t index) {
    // The folder is listed afresh, so index counts in its present contents and may differ from the
    // grid drawn earlier if files have come or gone.
    auto paths = libraryImagePaths();
    if (index >= paths.size()) return false;
    return pickImageAtPath(paths[index]);
}

bool ImagePicker::pickImage(const ImagePtr& image) { return finish(image, ""); }

bool ImagePicker::takePicture() {
    if (source_ != ImagePickerSourceType::Camera || !isSourceTypeAvailable(ImagePickerSourceType::Camera)) return false;
    auto provider = settings().camera_provider;
    return provider ? finish(provider(), "") : false;
}

void ImagePicker::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace platform

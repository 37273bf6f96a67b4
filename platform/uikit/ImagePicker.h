#pragma once
// The image picker: a screen that takes a picture with the camera or chooses one from the photo
// library. Here the library is a folder of picture files and the camera's shot comes from a provider
// set by tests (or the program); a choice can also be made from a file or a picture directly.
// The delegate hears the chosen picture (with a square crop when editing is allowed) or the cancel.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;
class ImagePicker;

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

struct PickedMedia {
    std::string mediaType = "public.image";
    ImagePtr originalImage;
    ImagePtr editedImage;  // set when editing is allowed
    Rect cropRect;         // of the edited picture, in the original's pixels
    std::string referenceURL;  // the file it came from, when it did
};

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerController_didFinishPickingMediaWithInfo(ImagePicker& /*picker*/,
                                                                     const PickedMedia& /*info*/) {}
    virtual void imagePickerControllerDidCancel(ImagePicker& /*picker*/) {}
};

class ImagePicker : public ViewController {
public:
    ImagePicker();
    static std::shared_ptr<ImagePicker> create();

    ImagePickerSourceType sourceType() const { return source_; }
    void setSourceType(ImagePickerSourceType t) { source_ = t; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool a) { allowsEditing_ = a; }
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> t) { mediaTypes_ = std::move(t); }
    std::shared_ptr<ImagePickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<ImagePickerDelegate>& d) { delegate_ = d; }

    // Whether a source can be used (tests may switch them; the camera is off by default here).
    static bool isSourceTypeAvailable(ImagePickerSourceType t);
    static void setSourceTypeAvailable(ImagePickerSourceType t, bool available);
    // The folder the library's pictures are read from (default: "Pictures" in the sandbox's Documents).
    static std::string libraryDirectory();
    static void setLibraryDirectory(const std::string& path);
    // Where the camera's shots come from (none: takePicture fails).
    static void setCameraProvider(std::function<ImagePtr()> provider);
    // A chooser of the system's own that picks for a library picker once it is on screen (the desktop
    // window's file chooser answers with pickImageAtPath or cancel). Null: the picker's own screen.
    static void setSystemChooser(std::function<void(const std::shared_ptr<ImagePicker>& picker)> chooser);
    static void resetForTests();

    // The library's picture files, sorted by name.
    std::vector<std::string> libraryImagePaths() const;
    // Chooses: a picture file (false, and nobody told, when it cannot be read), the library's picture at
    // an index, a picture given directly, or a shot of the camera.
    bool pickImageAtPath(const std::string& path);
    bool pickLibraryImageAtIndex(size_t index);
    bool pickImage(const ImagePtr& image);
    bool takePicture();
    void cancel();

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    bool finish(const ImagePtr& image, const std::string& referenceURL);
    ImagePickerSourceType source_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::vector<std::string> mediaTypes_{"public.image"};
    std::weak_ptr<ImagePickerDelegate> delegate_;
};

}  // namespace platform

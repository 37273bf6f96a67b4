#pragma once
// The image crop editor: shows a picture with a crop frame that a finger moves (pan) and resizes
// (pinch), optionally at a fixed aspect ratio, with cancel and done buttons. Done hands the delegate
// the cropped picture; cancel hands it nothing.
#include <memory>

#include "platform/uikit/ViewController.h"

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;
class Button;
class ImageCropEditor;
class ImageView;

class ImageCropEditorDelegate {
public:
    virtual ~ImageCropEditorDelegate() = default;
    virtual void imageCropEditor_didFinishCroppingImage(ImageCropEditor& /*editor*/, const ImagePtr& /*cropped*/,
                                                        const Rect& /*cropRect*/) {}
    virtual void imageCropEditorDidCancel(ImageCropEditor& /*editor*/) {}
};

class ImageCropEditor : public ViewController {
public:
    static constexpr double kMinSide = 16;  // pixels

    ImageCropEditor();
    // The picture turned upright; the crop starts at the whole picture (or the largest centred rectangle
    // of the aspect ratio once one is kept).
    static std::shared_ptr<ImageCropEditor> initWithImage(const ImagePtr& image);

    void setDelegate(const std::weak_ptr<ImageCropEditorDelegate>& d) { delegate_ = d; }
    const ImagePtr& image() const { return image_; }
    // In the picture's pixels, kept inside it.
    Rect cropRect() const { return crop_; }
    void setCropRect(const Rect& r);
    bool keepingCropAspectRatio() const { return keepRatio_; }
    void setKeepingCropAspectRatio(bool k);
    double cropAspectRatio() const { return ratio_; }  // width / height
    void setCropAspectRatio(double r);
    // Moves the frame by pixels, or scales it about its centre; both stay inside the picture.
    void moveCropRectBy(double dx, double dy);
    void scaleCropRect(double factor);

    ImagePtr croppedImage() const;
    void done();
    void cancel();

    // Where the picture and the frame lie in the editor's view.
    Rect imageFrameInView() const;
    Rect cropFrameInView() const;
    std::shared_ptr<Button> doneButton() const { return doneButton_; }
    std::shared_ptr<Button> cancelButton() const { return cancelButton_; }

    void loadView() override;

private:
    Rect constrained(Rect r) const;
    void updateFrameView();
    ImagePtr image_;
    Rect crop_;
    bool keepRatio_ = false;
    double ratio_ = 1;
    std::weak_ptr<ImageCropEditorDelegate> delegate_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<View> frameView_;
    std::shared_ptr<Button> doneButton_, cancelButton_;
};

}  // namespace platform

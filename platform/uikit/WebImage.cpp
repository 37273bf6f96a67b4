/*
 * Loads pictures from URLs into image views and buttons, showing a placeholder until the result
 * arrives. Each setter puts the placeholder in place and hands a small apply function to one
 * shared load routine, which asks the downloader under a key made from the view's address and a
 * slot number. The same keys let a load be cancelled later. The downloader is the one set by the
 * program, or else the shared one.
 */
#include "platform/uikit/WebImage.h"

#include <mutex>

#include "platform/media/ImageDownloader.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"

namespace platform {

namespace {

// Guards the custom downloader pointer, which is read and replaced under it.
std::mutex g_mutex;
std::shared_ptr<ImageDownloader>& customDownloader() {
    static auto* d = new std::shared_ptr<ImageDownloader>();
    return *d;
}

// The downloader keys loads by owner. A button has one load per state and kind (picture or
// background); those keys are addresses inside the button object, which is never smaller than them.
const void* ownerKey(const View* view, int slot) {
    return reinterpret_cast<const char*>(view) + slot;
}
constexpr int kImageSlot = 0;
// Slots 1 to 8 are pictures and 9 to 16 backgrounds: state 2 gives 3 for the picture and 11 for
// the background. Only the low three bits of the state count.
int buttonSlot(bool background, unsigned state) { return 1 + (background ? 8 : 0) + int(state & 7); }

template <class Apply>
void load(const std::shared_ptr<View>& view, int slot, const std::string& url, WebImageCompletion completion,
          Apply apply) {
    auto downloader = webImageDownloader();
    if (!view || !downloader) return;
    const void* key = ownerKey(view.get(), slot);
    // No URL still cancels the load under this key, so an earlier picture cannot arrive over the
    // placeholder. The completion runs before the call returns.
    if (url.empty()) {
        downloader->cancelForOwner(key);
        if (completion) completion(nullptr, kImageLoadErrorBadStatus);
        return;
    }
    // A load does not keep its view alive; if the view is gone, neither the picture nor the
    // completion is delivered.
    std::weak_ptr<View> weak = view;
    downloader->loadForOwner(key, url, [weak, completion, apply](const ImageLoadResult& r) {
        auto v = weak.lock();
        if (!v) return;
        // On failure the placeholder stays and the completion gets the error code.
        if (r.image) apply(*v, r.image);
        if (completion) completion(r.image, r.errorCode);
    });
}

}  // namespace

void setWebImageDownloader(const std::shared_ptr<ImageDownloader>& downloader) {
    std::lock_guard<std::mutex> lock(g_mutex);
    customDownloader() = downloader;
}

std::shared_ptr<ImageDownloader> webImageDownloader() {
    {
        // Returns a copy, so a caller keeps its downloader even if another is set meanwhile.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (customDownloader()) return customDownloader();
    }
    return ImageDownloader::shared();
}

void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url, ImagePtr placeholder,
                     WebImageCompletion completion) {
    if (!view) return;
    // Set before the load starts, so it cannot overwrite a result.
    view->setImage(placeholder);
    load(view, kImageSlot, url, std::move(completion), [](View& v, const ImagePtr& img) {
        static_cast<ImageView&>(v).setImage(img);
    });
}

void setImageWithURL(const std::shared_ptr<Button>& button, const std::string& url, unsigned state,
                     ImagePtr placeholder, WebImageCompletion completion) {
    if (!button) return;
    button->setImage(placeholder, state);
    // The state is captured, so the picture lands in the state it was asked for, whatever state
    // the button is in by then.
    load(button, buttonSlot(false, state), url, std::move(completion), [state](View& v, const ImagePtr& img) {
        static_cast<Button&>(v).setImage(img, state);
    });
}

void setBackgroundImageWithURL(const std::shared_ptr<Button>& button, const std::string& url, unsigned state,
                               ImagePtr placeholder, WebImageCompletion completion) {
    if (!button) return;
    button->setBackgroundImage(placeholder, state);
    load(button, buttonSlot(true, state), url, std::move(completion), [state](View& v, const ImagePtr& img) {
        static_cast<Button&>(v).setBackgroundImage(img, state);
    });
}

void cancelCurrentImageLoad(const View* view) {
    auto downloader = webImageDownloader();
    if (!view || !downloader) return;
    downloader->cancelForOwner(ownerKey(view, kImageSlot));
    // Buttons load under slots 1 to 16, and which are in use is not recorded, so each is
    // cancelled.
    if (dynamic_cast<const Button*>(view))
        for (int slot = 1; slot < 17; ++slot) downloader->cancelForOwner(ownerKey(view, slot));
}

}  // namespace platform

#pragma once
// Pictures from the network for image views and buttons, through the image downloader: the placeholder
// shows at once, the picture replaces it when it arrives (from memory at once, else later on the main
// run loop). A view reused for another address drops its previous load; a view that is gone is left
// alone.
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/Control.h"

namespace platform {

class Button;
class Image;
using ImagePtr = std::shared_ptr<const Image>;
class ImageDownloader;
class ImageView;
class View;

// The picture (null on failure) and the downloader's error code (0 on success).
using WebImageCompletion = std::function<void(const ImagePtr& image, int errorCode)>;

// The downloader every helper uses (the shared one unless a test sets another; null restores it).
void setWebImageDownloader(const std::shared_ptr<ImageDownloader>& downloader);
std::shared_ptr<ImageDownloader> webImageDownloader();

void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url, ImagePtr placeholder = nullptr,
                     WebImageCompletion completion = {});
void setImageWithURL(const std::shared_ptr<Button>& button, const std::string& url, unsigned state = kControlStateNormal,
                     ImagePtr placeholder = nullptr, WebImageCompletion completion = {});
void setBackgroundImageWithURL(const std::shared_ptr<Button>& button, const std::string& url,
                               unsigned state = kControlStateNormal, ImagePtr placeholder = nullptr,
                               WebImageCompletion completion = {});
// Drops the view's loads (an image view's, or all of a button's states).
void cancelCurrentImageLoad(const View* view);

}  // namespace platform

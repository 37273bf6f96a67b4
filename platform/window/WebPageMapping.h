#pragma once
// How the page engine's reports read in the web view's terms. Plain values only, so that the mapping
// is tested without a display or the engine.
#include <string>

#include "platform/uikit/WebView.h"

namespace platform::webpage {

// The engine's navigation type (its enumeration's value) as the delegate is asked with it.
WebViewNavigationType navigationType(int engineType);
// The web view's error code for a failed load: the error's domain name and code. 0: not a failure
// to report (a cancelled load, or one the delegate refused).
int errorCode(const std::string& domain, int code);

}  // namespace platform::webpage

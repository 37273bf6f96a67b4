/*
 * Translates the web engine's numbers and error domain names into the web view's navigation types
 * and error codes, with two stateless lookups. The engine's policy and load-failure handlers call
 * them, and unlisted input gets a general answer instead of an error.
 */
#include "platform/window/WebPageMapping.h"

#include "platform/net/HttpResponse.h"

namespace platform::webpage {

// The engine's values (WebKitNavigationType, WebKitNetworkError, WebKitPolicyError, GIOErrorEnum,
// GResolverError); WebPageView.cpp checks them against the engine's headers.
WebViewNavigationType navigationType(int engineType) {
    switch (engineType) {
        case 0: return WebViewNavigationType::LinkClicked;
        case 1: return WebViewNavigationType::FormSubmitted;
        case 2: return WebViewNavigationType::BackForward;
        case 3: return WebViewNavigationType::Reload;
        case 4: return WebViewNavigationType::FormResubmitted;
        // 5, the engine's own "other", lands here with any value not listed.
        default: return WebViewNavigationType::Other;
    }
}

// The domain is matched first because codes mean something only within it. A failure without an
// error arrives as "" and -1 and falls through to the last return.
int errorCode(const std::string& domain, int code) {
    if (domain == "WebKitNetworkError") {
        switch (code) {
            case 302: return 0;  // cancelled
            case 301: return kWebErrorUnsupportedURL;
            case 303: return kWebErrorFileDoesNotExist;
            default: return kHttpErrorNetworkConnectionLost;
        }
    }
    // Under WebKitNetworkError the same 102 would read as a lost connection.
    if (domain == "WebKitPolicyError") return code == 102 ? 0 : kWebErrorUnsupportedURL;  // 102: refused by us
    if (domain == "g-io-error-quark") {
        switch (code) {
            case 19: return 0;                                // cancelled
            case 24: return kHttpErrorTimedOut;
            case 39:                                          // connection refused
            case 37: return kHttpErrorCannotConnectToHost;   // host unreachable
            case 38: return kHttpErrorNotConnectedToInternet;  // network unreachable
            default: return kHttpErrorNetworkConnectionLost;
        }
    }
    // The code is ignored: any resolver error counts as host not found.
    if (domain == "g-resolver-error-quark") return kHttpErrorCannotFindHost;
    return kHttpErrorNetworkConnectionLost;
}

}  // namespace platform::webpage

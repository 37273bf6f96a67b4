/*
 * Builds the bodies and headers of outgoing requests, and supplies the header lookup and error
 * texts used for replies. The factories fill a fresh request by value: the form and multipart ones
 * run their fields through an encoder, then set the Content-Type that matches the body. Setting
 * and finding headers both go through one case-insensitive name comparison, so a header is
 * replaced or found whatever its capitals. Nothing here does I/O or keeps state between calls.
 */
#include "platform/net/HttpRequest.h"

#include "platform/net/HttpResponse.h"

namespace platform {

namespace {

// Maps only A-Z and ignores the locale; bytes of 0x80 and up pass through unchanged.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Returns a copy of the first match. A missing header and one with an empty value both give "", so
// callers cannot tell them apart.
std::string findHeader(const HttpFields& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (httpHeaderNameEquals(n, name)) return v;
    return {};
}

}  // namespace

bool httpHeaderNameEquals(std::string_view a, std::string_view b) {
    // Equal lengths let the loop index both views with one counter.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    return true;
}

std::string httpPercentEscape(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case: every byte becomes three characters, so the loop never reallocates.
    out.reserve(text.size() * 3);
    // Has to be unsigned: 0xE4 in a signed char would be negative, and so would the index c >> 4.
    // As unsigned it gives 14 and 4, written "%E4".
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string httpFormURLEncode(const HttpFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Empty only before the first field, since each field adds at least its '='; even a field
        // with an empty name and value gets its separator.
        if (!out.empty()) out.push_back('&');
        out += httpPercentEscape(name);
        out.push_back('=');
        out += httpPercentEscape(value);
    }
    return out;
}

std::string httpMultipartBody(const std::vector<HttpMultipartPart>& parts, const std::string& boundary) {
    std::string out;
    for (const auto& part : parts) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.empty()) out += "; filename=\"" + part.filename + "\"";
        out += "\r\n";
        std::string type = part.contentType;
        if (type.empty() && !part.filename.empty()) type = "application/octet-stream";
        if (!type.empty()) out += "Content-Type: " + type + "\r\n";
        out += "\r\n";
        out += part.data;
        // This line break belongs to the delimiter that follows, not to the data, so data ending
        // in its own line break keeps it.
        out += "\r\n";
    }
    // Written even when there are no parts; the body is then this closing line alone.
    out += "--" + boundary + "--\r\n";
    return out;
}

HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::formPost(std::string url, const HttpFields& fields) {
    HttpRequest r;
    r.method = HttpMethod::POST;
    r.url = std::move(url);
    r.body = httpFormURLEncode(fields);
    r.bodyKind = HttpBodyKind::Form;
    r.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    return r;
}

HttpRequest HttpRequest::multipartPost(std::string url, const std::vector<HttpMultipartPart>& parts,
                                       const std::string& boundary) {
    HttpRequest r;
    r.method = HttpMethod::POST;
    r.url = std::move(url);
    r.body = httpMultipartBody(parts, boundary);
    r.bodyKind = HttpBodyKind::Multipart;
    // Must carry the same boundary the body was built with, or the receiver cannot split the
    // parts.
    r.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    return r;
}

HttpRequest HttpRequest::post(std::string url, std::string body, const std::string& contentType) {
    HttpRequest r;
    r.method = HttpMethod::POST;
    r.url = std::move(url);
    r.body = std::move(body);
    r.bodyKind = HttpBodyKind::Raw;
    if (!contentType.empty()) r.setHeader("Content-Type", contentType);
    return r;
}

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
    // Erasing first leaves at most one header of the name; the new one goes to the end of the
    // list, spelled as given here.
    std::erase_if(headers, [&](const auto& h) { return httpHeaderNameEquals(h.first, name); });
    if (!value.empty()) headers.emplace_back(name, value);
}

std::string HttpRequest::header(std::string_view name) const { return findHeader(headers, name); }

std::string HttpResponse::header(std::string_view name) const { return findHeader(headers, name); }

const char* HttpError::describe(int code) {
    switch (code) {
        case kHttpErrorCancelled: return "cancelled";
        case kHttpErrorBadURL: return "unsupported URL";
        case kHttpErrorTimedOut: return "The request timed out.";
        case kHttpErrorCannotFindHost: return "A server with the specified hostname could not be found.";
        case kHttpErrorCannotConnectToHost: return "Could not connect to the server.";
        case kHttpErrorNetworkConnectionLost: return "The network connection was lost.";
        case kHttpErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
        case kHttpErrorBadServerResponse: return "The server returned a bad response.";
        case kHttpErrorDataLengthExceedsMaximum: return "The requested resource exceeds the maximum size allowed.";
        // Also covers kHttpErrorUnknown, so the result is never null.
        default: return "An unknown error occurred.";
    }
}

HttpError HttpError::make(int code, std::string_view detail) {
    HttpError e;
    e.code = code;
    e.message = describe(code);
    // With the detail "x", kHttpErrorTimedOut reads "The request timed out. (x)".
    if (!detail.empty()) {
        e.message += " (";
        e.message += detail;
        e.message += ")";
    }
    return e;
}

}  // namespace platform

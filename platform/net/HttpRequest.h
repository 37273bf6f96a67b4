#pragma once
// What the HTTP client sends: method, URL text, headers, body bytes, inactivity time-out.
// Plain value; build one with the factories and hand it to HttpClient.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class HttpMethod { GET, POST };

// How the body was built (informational; the factories set the matching Content-Type).
enum class HttpBodyKind { None, Raw, Form, Multipart };

using HttpFields = std::vector<std::pair<std::string, std::string>>;  // ordered name → value

struct HttpMultipartPart {
    std::string name;
    std::string data;         // bytes
    std::string filename;     // empty: a plain field
    std::string contentType;  // empty: none written (a file part without one gets application/octet-stream)
};

struct HttpRequest {
    static constexpr double kDefaultTimeout = 15.0;
    // The whole transfer, however steadily data trickles in: a server sending a byte now and then can
    // otherwise hold a send (and whoever waits on it) for ever.
    static constexpr double kDefaultDeadline = 60.0;
    // Decoded reply bytes: a small compressed reply can expand to gigabytes.
    static constexpr size_t kDefaultMaxBodyBytes = size_t(16) << 20;
    static constexpr size_t kPictureMaxBodyBytes = size_t(32) << 20;

    HttpMethod method = HttpMethod::GET;
    std::string url;      // sent as given (only bytes a URL cannot hold, such as spaces, are escaped)
    HttpFields headers;   // in order; names as written
    std::string body;     // bytes (POST)
    double timeoutSeconds = kDefaultTimeout;  // inactivity: nothing sent or received for this long
    HttpBodyKind bodyKind = HttpBodyKind::None;
    double deadlineSeconds = kDefaultDeadline;  // the whole transfer; 0 or less: the default
    size_t maxBodyBytes = kDefaultMaxBodyBytes;  // decoded body; a larger reply fails the send
    // A request that spends something on the server (a purchase, a vote) reaches it at most once: it
    // goes out on a connection of its own, never again on its own. Form posts are always sent so, and
    // follow no redirect (their body would go again wherever the redirect points).
    bool sentAtMostOnce = false;
    // Where the reply's body goes as it arrives, instead of into the result (a large file written as it
    // comes, never held whole): the decoded bytes of the final reply, in order (curl passes on no body
    // of a redirect it follows). Answering false ends the send as failed. Called on the thread that
    // runs the transfer; the result's body stays empty.
    std::function<bool(std::string_view bytes)> bodySink;

    static HttpRequest get(std::string url);
    // A URL-encoded UTF-8 form body made of the fields, in order.
    static HttpRequest formPost(std::string url, const HttpFields& fields);
    // A multipart/form-data body with the caller's boundary.
    static HttpRequest multipartPost(std::string url, const std::vector<HttpMultipartPart>& parts,
                                     const std::string& boundary);
    // A POST with a body of the caller's (Content-Type given by the caller, may be empty).
    static HttpRequest post(std::string url, std::string body, const std::string& contentType);

    // Replaces every header of that name (case-insensitive); an empty value removes it.
    void setHeader(const std::string& name, const std::string& value);
    // The first header of that name (case-insensitive), or "".
    std::string header(std::string_view name) const;
};

// Percent-escapes every byte except A-Z a-z 0-9 and "-._~" (UTF-8 text in, ASCII out).
std::string httpPercentEscape(std::string_view text);
// "a=1&b=%E4%B8%AD" from ordered fields; names and values escaped with httpPercentEscape.
std::string httpFormURLEncode(const HttpFields& fields);
// The multipart/form-data body, byte for byte: each part opened by "--boundary", its
// Content-Disposition (and Content-Type), a blank line and its bytes; closed by "--boundary--".
std::string httpMultipartBody(const std::vector<HttpMultipartPart>& parts, const std::string& boundary);

// Case-insensitive ASCII comparison of header names.
bool httpHeaderNameEquals(std::string_view a, std::string_view b);

}  // namespace platform

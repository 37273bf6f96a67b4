#pragma once
// Which addresses a web view may load: one rule for the fetching web view and for the page engine.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Who asks for the address. The service: an address from a reply, or a link, form, script or redirect
// on a served page. The client: the program opening a file of its own (see URLRequest::fileURL).
enum class WebAddressOrigin { Service, Client };

// The service's addresses load over http and https only, and "about:blank" (an empty page) too. A file
// address ("file:" in any case) loads only for the client, and only when the file, resolved with its
// symbolic links and "..", lies inside the package's resources or the sandbox. Anything else is
// refused: other schemes ("javascript:", "data:", …), and any address holding a space or a control
// character, which engines strip or skip where this rule would not.
bool webAddressAllowed(std::string_view url, WebAddressOrigin origin);

// The resolved path of a file address that the client may load (as above), else nothing.
std::optional<std::string> webClientFilePath(std::string_view url);

// Whether the address lies on the same web origin as the base: the same scheme (http or https), host
// (case aside) and port (the scheme's default when none is written). An address whose host a browser
// could read otherwise (user information, backslashes or percent escapes in its authority, spaces or
// control characters) is on no origin. Where a secret may go in an address, this says whether it may.
bool sameWebOrigin(std::string_view url, std::string_view base);

}  // namespace platform

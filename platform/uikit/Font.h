#pragma once
// A font description: a face name and a size in points. The renderer maps names to installed faces.
#include <string>

namespace platform {

struct Font {
    std::string name = kSystemFontName;
    double pointSize = 17;

    static constexpr const char* kSystemFontName = ".SystemFont";
    static constexpr const char* kBoldSystemFontName = ".SystemFont-Bold";
    static constexpr double kDefaultSize = 17;

    static Font named(std::string name, double size) { return Font{std::move(name), size}; }
    static Font systemFont(double size) { return Font{kSystemFontName, size}; }
    static Font boldSystemFont(double size) { return Font{kBoldSystemFontName, size}; }
    Font withSize(double size) const { return Font{name, size}; }

    bool isSystem() const { return name.rfind(".SystemFont", 0) == 0; }
    bool isBold() const { return name.find("Bold") != std::string::npos || name.find("bold") != std::string::npos; }
    bool isItalic() const {
        return name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos;
    }
    // Family part of the name ("Helvetica-Bold" -> "Helvetica").
    std::string familyName() const {
        auto dash = name.find('-');
        return dash == std::string::npos ? name : name.substr(0, dash);
    }
    // Line height of the face, an approximation good enough for layout (1.2 x size).
    double lineHeight() const { return pointSize * 1.2; }

    bool operator==(const Font& o) const { return name == o.name && pointSize == o.pointSize; }
    bool operator!=(const Font& o) const { return !(*this == o); }
};

}  // namespace platform

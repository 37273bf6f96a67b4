// Every picture the client's code names must be in the package, at 1x and 2x: a missing one leaves a
// button or a row blank. New names need a line in tools/make-pictures (then run it and commit the PNGs).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string bare(std::string name) {
    for (const char* ending : {".png", ".jpg"})
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ending) == 0) name.resize(name.size() - 4);
    return name;
}

// The calls that take package picture names, and which of their arguments (from 0) are names.
struct PictureCall {
    const char* call;
    std::vector<size_t> arguments;
};
const PictureCall kPictureCalls[] = {
    {"Image::named(", {0}},
    {"createImageView_frame_parent_tag(", {0}},
    {"createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(", {5, 6}},
    {"images(", {0, 1}},  // the tab bar's pictures, normal and selected
};

// The top-level arguments of a call whose text starts after its opening parenthesis.
std::vector<std::string> arguments(const std::string& text, size_t from) {
    std::vector<std::string> out(1);
    int depth = 1;
    bool quoted = false;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\') {
                out.back() += c;
                if (++i < text.size()) out.back() += text[i];
                continue;
            }
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) return out;
        } else if (c == ',' && depth == 1) {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

// The picture names in the sources: the texts given to the calls above (directly or through a k…
// constant; a text beside "+" is only part of a name made at run time, a text in brackets is a key),
// and every text ending in ".png". Answers name → the file that asks for it.
std::map<std::string, std::string> pictureNames(const fs::path& classDir) {
    std::map<std::string, std::string> sources;
    for (const auto& e : fs::recursive_directory_iterator(classDir)) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) sources[e.path().string()] = readFile(e.path());
    }
    // Constants by name, and by the class (header and source) that defines them: two classes may give
    // one constant name different texts, and a class's own constant is the one it means.
    std::map<std::string, std::set<std::string>> constants;
    std::map<std::string, std::map<std::string, std::set<std::string>>> constantsOfClass;
    const std::regex constant(R"re(\b(k\w+)\s*=\s*"([^"]*)")re");
    auto classOf = [](const std::string& path) { return fs::path(path).replace_extension().string(); };
    for (const auto& [path, text] : sources)
        for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m) {
            constants[(*m)[1]].insert((*m)[2]);
            constantsOfClass[classOf(path)][(*m)[1]].insert((*m)[2]);
        }
    auto valuesOf = [&](const std::string& name, const std::string& path) -> const std::set<std::string>& {
        const auto& own = constantsOfClass[classOf(path)];
        if (auto it = own.find(name); it != own.end()) return it->second;
        return constants[name];
    };

    std::map<std::string, std::string> names;
    auto add = [&](const std::string& n, const std::string& where) {
        if (!bare(n).empty()) names.emplace(bare(n), where);
    };
    const std::regex literal(R"re("([^"\\]*)")re");
    const std::regex identifier(R"re(\bk\w+)re");
    const std::regex png(R"re("([A-Za-z0-9_@.\-]+\.png)")re");
    for (const auto& [path, text] : sources) {
        for (const auto& pc : kPictureCalls) {
            const std::string call = pc.call;
            for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                // "images(" only as a whole name, not the end of a longer one.
                if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_') &&
                    call == "images(")
                    continue;
                const auto args = arguments(text, at + call.size());
                for (size_t index : pc.arguments) {
                    if (index >= args.size()) continue;
                    const std::string& arg = args[index];
                    bool anyLiteral = false;
                    for (std::sregex_iterator m(arg.begin(), arg.end(), literal), end; m != end; ++m) {
                        anyLiteral = true;
                        const size_t before = size_t(m->position(0)), after = before + size_t(m->length(0));
                        const auto next = arg.find_first_not_of(" \t\n", after);
                        const auto prev = before == 0 ? std::string::npos : arg.find_last_not_of(" \t\n", before - 1);
                        if (next != std::string::npos && arg[next] == '+') continue;
                        if (prev != std::string::npos && (arg[prev] == '[' || arg[prev] == '+')) continue;
                        add((*m)[1], path);
                    }
                    if (!anyLiteral)
                        for (std::sregex_iterator m(arg.begin(), arg.end(), identifier), end; m != end; ++m)
                            for (const auto& v : valuesOf(m->str(), path)) add(v, path);
                }
            }
        }
        for (std::sregex_iterator m(text.begin(), text.end(), png), end; m != end; ++m) add((*m)[1], path);
    }
    return names;
}

TEST(PackagePicturesTest, EveryPictureTheCodeNamesIsInThePackageAtBothScales) {
    const fs::path root = KUV_SOURCE_DIR;
    const auto names = pictureNames(root / "class");
    ASSERT_GT(names.size(), 40u);  // the walk found the code's pictures at all
    std::string missing;
    for (const auto& [name, where] : names)
        for (const char* suffix : {".png", "@2x.png"})
            if (!fs::exists(root / "resources" / "images" / (name + suffix)))
                missing += name + suffix + " (named in " + fs::relative(where, root).string() + ")\n";
    EXPECT_EQ(missing, "");
}

}  // namespace

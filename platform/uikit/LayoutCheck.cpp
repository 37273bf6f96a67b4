#include "platform/uikit/LayoutCheck.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/Switch.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"

namespace platform {

namespace {

// Half a point of slack: frames computed from centres land on halves.
constexpr double kSlack = 0.5;

bool shows(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }
// A missing picture of the package is an empty image: it shows nothing; nor does one without a pixel
// that is not fully transparent (a clear veil over a screen).
bool invisible(const Image& image) {
    const uint8_t* px = image.data();
    if (!px) return true;
    const size_t count = size_t(image.pixelWidth()) * size_t(image.pixelHeight());
    for (size_t i = 0; i < count; ++i)
        if (px[i * 4 + 3] != 0) return false;
    return true;
}
bool shows(const ImagePtr& image) { return image && !image->isEmpty() && !invisible(*image); }

bool inside(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() - kSlack && inner.minY() >= outer.minY() - kSlack &&
           inner.maxX() <= outer.maxX() + kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

const char* kindOf(const View& v) {
    if (dynamic_cast<const TableViewCell*>(&v)) return "TableViewCell";
    if (dynamic_cast<const Button*>(&v)) return "Button";
    if (dynamic_cast<const TextField*>(&v)) return "TextField";
    if (dynamic_cast<const TextView*>(&v)) return "TextView";
    if (dynamic_cast<const Switch*>(&v)) return "Switch";
    if (dynamic_cast<const Slider*>(&v)) return "Slider";
    if (dynamic_cast<const SegmentedControl*>(&v)) return "SegmentedControl";
    return nullptr;
}

std::string describe(const View& v, const std::string& kind, const Rect& inRoot) {
    std::string s = kind;
    std::string label;
    if (auto b = dynamic_cast<const Button*>(&v)) {
        label = b->currentTitle();
        if (label.empty() && b->currentAttributedTitle()) label = b->currentAttributedTitle()->string();
    } else if (auto f = dynamic_cast<const TextField*>(&v)) {
        label = f->text().empty() ? f->placeholder() : f->text();
    }
    if (!label.empty()) s += " '" + label + "'";
    if (!v.accessibilityIdentifier().empty()) s += " #" + v.accessibilityIdentifier();
    if (v.tag() != 0) s += " tag " + std::to_string(v.tag());
    char buf[96];
    std::snprintf(buf, sizeof buf, " at (%g,%g %gx%g)", inRoot.minX(), inRoot.minY(), inRoot.width(), inRoot.height());
    s += buf;
    // The nearest named view above it tells which part of the screen it sits in.
    std::string path;
    int depth = 0;
    for (auto p = v.superview(); p && depth < 3; p = p->superview(), ++depth) {
        if (!p->accessibilityIdentifier().empty()) {
            path = " in #" + p->accessibilityIdentifier();
            break;
        }
    }
    return s + path;
}

bool emptyButton(const Button& b);

// The walks below go over a copy of a view's subviews: asking a view what it shows must never be able
// to change the list being walked (a button makes its title label and image view on first use).
std::vector<std::shared_ptr<View>> childrenOf(const View& v) { return v.subviews(); }

// Whether a view (or one of its subviews) draws something at a point given in root coordinates.
bool drawsAt(const View& v, Point rootPt) {
    if (!shows(v)) return false;
    Point local = v.convertPointFromRoot(rootPt);
    bool within = v.bounds().contains(local);
    if (within) {
        if (v.backgroundColor().a >= 0.01 || v.backgroundColor().patternImage) return true;
        if (auto iv = dynamic_cast<const ImageView*>(&v); iv && shows(iv->image())) return true;
        if (auto l = dynamic_cast<const Label*>(&v); l && !l->text().empty()) return true;
        if (auto b = dynamic_cast<const Button*>(&v); b && emptyButton(*b)) {
            // draws nothing of its own
        } else if (dynamic_cast<const Control*>(&v) || dynamic_cast<const TableViewCell*>(&v)) {
            return true;
        }
    } else if (v.clipsToBounds()) {
        return false;
    }
    for (auto& s : childrenOf(v))
        if (drawsAt(*s, rootPt)) return true;
    return false;
}

// A clear button showing nothing over something drawn below it is a larger tap area for that thing.
bool isTapArea(const Button& b) {
    if (b.backgroundColor().a >= 0.01 || !emptyButton(b)) return false;
    auto parent = b.superview();
    if (!parent) return false;
    Point centre = b.convertPointToRoot(b.bounds().center());
    for (auto& s : childrenOf(*parent)) {
        if (s.get() == &b) break;
        if (drawsAt(*s, centre)) return true;
    }
    return false;
}

bool emptyButton(const Button& b) {
    if (!b.currentTitle().empty()) return false;
    if (auto a = b.currentAttributedTitle(); a && !a->string().empty()) return false;
    if (shows(b.currentImage()) || shows(b.currentBackgroundImage())) return false;
    // A button may carry labels or pictures of its own as subviews (its empty title label and image
    // views show nothing).
    for (auto& s : childrenOf(b)) {
        if (!shows(*s)) continue;
        if (auto l = dynamic_cast<const Label*>(s.get())) {
            if (!l->text().empty()) return false;
        } else if (auto iv = dynamic_cast<const ImageView*>(s.get())) {
            if (shows(iv->image())) return false;
        } else {
            return false;
        }
    }
    return true;
}

// A one-line title of a button without a picture must fit between its edges, with a point to spare
// on each side (a glyph reaching the edge is cut).
bool titleFits(Button& b) {
    const std::string title = b.currentTitle();
    if (title.empty() || b.currentAttributedTitle() || shows(b.currentImage())) return true;
    auto label = b.titleLabel();
    if (!label || label->numberOfLines() != 1) return true;
    const EdgeInsets c = b.contentEdgeInsets(), t = b.titleEdgeInsets();
    const double room = b.bounds().width() - c.left - c.right - t.left - t.right - 2;
    return label->sizeThatFits({1e6, 1e6}).width <= room + kSlack;
}

class Checker {
public:
    explicit Checker(const Rect& screen) : screen_(screen) {}

    void walk(View& v) {
        if (!shows(v)) return;
        if (const char* kind = kindOf(v)) checkControl(v, kind);
        // A control's own parts (a button's label, a text view's text) are the control's business.
        if (dynamic_cast<Control*>(&v)) return;
        for (auto& s : childrenOf(v)) walk(*s);
    }

    std::vector<LayoutProblem> problems;

    // Text drawn over other text: every visible label's text (outside controls) is compared with the
    // text of the labels drawn before it, unless something opaque drawn between them hides the lower one.
    void checkTextOverlap(View& root) {
        order_.clear();
        texts_.clear();
        collect(root);
        for (size_t j = 0; j < texts_.size(); ++j) {
            for (size_t i = 0; i < j; ++i) {
                const Rect both = texts_[i].shown.intersection(texts_[j].shown);
                if (both.width() <= 1 || both.height() <= 1) continue;
                if (hiddenBetween(texts_[i].order, texts_[j].order, both.center())) continue;
                const View& above = *texts_[j].label;
                problems.push_back({&above, describe(above, "Label '" + quote(*texts_[j].label) + "'",
                                                     above.convertRect_toView(above.bounds(), nullptr)) +
                                                ": is drawn over Label '" + quote(*texts_[i].label) + "'"});
                break;
            }
        }
    }

private:
    struct ShownText {
        const Label* label;
        size_t order;
        Rect shown;
    };
    struct Painted {
        const View* view;
        Rect shown;
    };

    static std::string quote(const Label& l) {
        std::string t = l.attributedText() ? l.attributedText()->string() : l.text();
        if (text::utf16Length(t) > 16) t = text::prefix(t, 15) + "…";
        return t;
    }

    // Every shown view in drawing order; the views that paint a background and the labels that show text.
    void collect(View& v) {
        if (!shows(v)) return;
        const size_t order = order_.size();
        order_.push_back({&v, shownPart(v)});
        if (auto l = dynamic_cast<const Label*>(&v)) {
            const bool hasText = l->attributedText() ? !l->attributedText()->string().empty() : !l->text().empty();
            if (hasText) {
                Rect r = l->textRectForBounds(l->bounds(), l->numberOfLines());
                Rect shown = l->convertRect_toView(r, nullptr).intersection(order_.back().shown);
                if (shown.width() > 0 && shown.height() > 0) texts_.push_back({l, order, shown});
            }
        }
        // A control's own labels are the control's business.
        if (dynamic_cast<Control*>(&v)) return;
        for (auto& s : childrenOf(v)) collect(*s);
    }

    // Whether a view drawn after the lower text and before the upper one paints over the point.
    bool hiddenBetween(size_t lower, size_t upper, Point p) const {
        for (size_t k = lower + 1; k < upper; ++k) {
            const View& v = *order_[k].view;
            const bool paints = v.backgroundColor().a >= 0.5 || v.backgroundColor().patternImage;
            if (paints && order_[k].shown.contains(p)) return true;
        }
        return false;
    }

    std::vector<Painted> order_;
    std::vector<ShownText> texts_;

    void add(const View& v, const char* kind, const Rect& inRoot, const std::string& what) {
        problems.push_back({&v, describe(v, kind, inRoot) + ": " + what});
    }

    void checkControl(View& v, const char* kind) {
        Rect inRoot = v.convertRect_toView(v.bounds(), nullptr);
        if (v.bounds().width() <= 0 || v.bounds().height() <= 0) {
            add(v, kind, inRoot, "has no size");
            return;
        }
        if (auto b = dynamic_cast<Button*>(&v); b && emptyButton(*b) && !isTapArea(*b)) add(v, kind, inRoot, "shows neither title nor picture");
        if (auto b = dynamic_cast<Button*>(&v); b && !titleFits(*b)) add(v, kind, inRoot, "its title does not fit in it");
        if (auto where = outside(v); !where.empty()) add(v, kind, inRoot, where);
        if (auto by = coveredBy(v, inRoot.center()); !by.empty()) add(v, kind, inRoot, "is covered by " + by);
    }

    // Walks up from the control (in root coordinates): it must lie within each clipping view around it
    // and on the screen; inside a scroll view it must lie within the content and some scroll position
    // must bring it whole into the part of the scroll view that shows on the screen.
    std::string outside(View& v) {
        Rect r = v.convertRect_toView(v.bounds(), nullptr);
        for (auto p = v.superview(); p; p = p->superview()) {
            if (auto sv = dynamic_cast<const ScrollView*>(p.get())) {
                Size cs = sv->contentSize();
                EdgeInsets in = sv->contentInset();
                Rect content{-in.left, -in.top, std::max(cs.width, sv->bounds().width()) + in.left + in.right,
                             std::max(cs.height, sv->bounds().height()) + in.top + in.bottom};
                if (!inside(sv->convertRect_toView(content, nullptr), r))
                    return "lies outside the content of the scroll view holding it";
                if (!reachable(*sv, r)) return "can not be scrolled onto the screen";
                return "";
            }
            if (p->clipsToBounds() && !inside(p->convertRect_toView(p->bounds(), nullptr), r))
                return "is cut off by the view around it";
        }
        if (!inside(screen_, r)) return "lies outside the screen";
        return "";
    }

    // The part of a view that shows: its rectangle cut by every clipping view around it and the screen.
    Rect shownPart(const View& v) const {
        Rect shown = v.convertRect_toView(v.bounds(), nullptr);
        for (auto p = v.superview(); p; p = p->superview())
            if (p->clipsToBounds()) shown = shown.intersection(p->convertRect_toView(p->bounds(), nullptr));
        return shown.intersection(screen_);
    }

    // Whether some content offset within the scroll view's limits brings r (root coordinates, at the
    // current offset) whole into the scroll view's shown part.
    bool reachable(const ScrollView& sv, const Rect& r) const {
        Rect shown = shownPart(sv);
        if (shown.width() <= 0 || shown.height() <= 0) return false;
        Point cur = sv.contentOffset(), mn = sv.minContentOffset(), mx = sv.maxContentOffset();
        // Scrolling by s moves the content by -s; s must lie in [mn - cur, mx - cur].
        auto axis = [](double lo, double hi, double rMin, double rMax, double vMin, double vMax) {
            double need0 = rMax - vMax, need1 = rMin - vMin;
            return std::max(lo, need0) <= std::min(hi, need1) + kSlack;
        };
        return axis(mn.x - cur.x, mx.x - cur.x, r.minX(), r.maxX(), shown.minX(), shown.maxX()) &&
               axis(mn.y - cur.y, mx.y - cur.y, r.minY(), r.maxY(), shown.minY(), shown.maxY());
    }

    std::string coveredBy(View& v, Point rootPt) {
        std::shared_ptr<View> node = v.shared_from_this();
        for (auto p = node->superview(); p; node = p, p = p->superview()) {
            const auto subs = childrenOf(*p);
            bool above = false;
            for (auto& s : subs) {
                if (s == node) {
                    above = true;
                    continue;
                }
                if (above && drawsAt(*s, rootPt)) {
                    std::string name = s->accessibilityIdentifier();
                    if (name.empty()) name = kindOf(*s) ? kindOf(*s) : "a view above it";
                    return name;
                }
            }
            // Content of a scroll view may pass under bars around it: it scrolls out from under them.
            if (dynamic_cast<ScrollView*>(p.get())) break;
        }
        return "";
    }

    Rect screen_;
};

}  // namespace

std::vector<LayoutProblem> LayoutCheck::check(View& root) {
    Rect screen = Screen::mainScreen().bounds();
    return check(root, screen);
}

std::vector<LayoutProblem> LayoutCheck::check(View& root, const Rect& screen) {
    root.layoutIfNeeded();
    Checker c(screen);
    c.walk(root);
    c.checkTextOverlap(root);
    return std::move(c.problems);
}

std::string LayoutCheck::report(View& root) {
    std::string out;
    for (auto& p : check(root)) out += p.description + "\n";
    return out;
}

}  // namespace platform

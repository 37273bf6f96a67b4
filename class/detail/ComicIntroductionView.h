#pragma once
// The introduction of a comic with its counters (author, type, category, ticket, on-page comment,
// click and collection counts, the description), from an earlier form of the comic page; no screen
// makes it. Its labels and text view come from the interface file "ComicIntroductionView". Main
// thread only.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class Label;
class TextView;
}  // namespace platform

class ComicInfoDTO;

class ComicIntroductionView : public platform::View {
public:
    static constexpr const char* kNibName = "ComicIntroductionView";
    // Author names of this many characters or more are cut to one fewer.
    static constexpr size_t kAuthorCutLength = 9;

    // Loads the interface file with the view as owner and adds its first object, one point in from each
    // side and one point short of the given height.
    static std::shared_ptr<ComicIntroductionView> initWithFrame(const platform::Rect& frame);

    // Fills the labels and the description from `comic` (none: nothing happens).
    void updateData();
    // The grey panel; the description takes the drawn height less the room of the counters above it.
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

    std::shared_ptr<platform::Label> author, type, category, totalCuCao, totalTicket, totalClick, label_totalCollect;
    std::shared_ptr<platform::TextView> descriptionTextView;
    std::shared_ptr<ComicInfoDTO> comic;
};

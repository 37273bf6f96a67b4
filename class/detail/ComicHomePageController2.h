#pragma once
// The detail page of one comic, opened with a ComicInfoDTO holding at least the comic id. Its header,
// chapter list and reading buttons come with the detail page; until then an empty page under the
// comic's title bar.
#include <memory>

#include "class/model/ComicInfoDTO.h"
#include "platform/uikit/ViewController.h"

class ComicHomePageController2 : public platform::ViewController {
public:
    // The controller keeps its own reference to the record.
    static std::shared_ptr<ComicHomePageController2> initWithComicInfoDTO(const std::shared_ptr<ComicInfoDTO>& dto);

    const std::shared_ptr<ComicInfoDTO>& comicInfoDTO() const { return comicInfoDTO_; }

    void loadView() override;

private:
    std::shared_ptr<ComicInfoDTO> comicInfoDTO_;
};

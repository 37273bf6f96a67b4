#pragma once
// A paged list of comics under a title and one list filter (the filter's name and value go to the
// list request). The list itself comes with the catalogue pages; until then an empty page under the
// title bar that keeps what it was opened with.
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

class ComicListViewController : public platform::ViewController {
public:
    static std::shared_ptr<ComicListViewController> initWithTitle_ArgName_ArgValue(const std::string& title,
                                                                                  const std::string& argName,
                                                                                  const std::string& argValue);

    const std::string& listTitle() const { return listTitle_; }
    const std::string& argName() const { return argName_; }
    const std::string& argValue() const { return argValue_; }
    // Opened from a category (or a push naming one) rather than a ranking.
    bool isCategory() const { return isCategory_; }
    void setIsCategory(bool b) { isCategory_ = b; }

    void loadView() override;

private:
    std::string listTitle_, argName_, argValue_;
    bool isCategory_ = false;
};

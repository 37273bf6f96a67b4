#pragma once
// What the download pages and their rows tell each other.
#include <string>

// The downloads page's table and page: the status line, the selection of a row, the return from a
// comic's download detail page.
class NotLabelDelegate {
public:
    virtual ~NotLabelDelegate() = default;
    virtual void changeLabelText(const std::string& text) = 0;
    virtual void changeSelectArr(long row) { (void)row; }
    virtual void reloadDownLoadVCWithComicID(const std::string& comicId) { (void)comicId; }
};

// The download detail page's table: the selection of a row in edit mode.
class NotDetailLabelDelegate {
public:
    virtual ~NotDetailLabelDelegate() = default;
    virtual void changeSelectArr(long row) { (void)row; }
};

// Told when the download detail page of a comic is left.
class reloadDownLoadVCDelegate {
public:
    virtual ~reloadDownLoadVCDelegate() = default;
    virtual void reloadDownLoadVCWithComicID(const std::string& comicId) = 0;
};

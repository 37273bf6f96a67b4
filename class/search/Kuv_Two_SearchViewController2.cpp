#include "class/search/Kuv_Two_SearchViewController2.h"

#include "platform/uikit/Label.h"

using namespace platform;

std::shared_ptr<Kuv_Two_SearchViewController2> Kuv_Two_SearchViewController2::initWithFrame(const Rect& frame) {
    auto page = std::make_shared<Kuv_Two_SearchViewController2>();
    page->view()->setFrame(frame);
    return page;
}

Kuv_Two_SearchViewController2::~Kuv_Two_SearchViewController2() = default;

void Kuv_Two_SearchViewController2::loadView() {
    auto page = View::create(Rect(0, 0, 320, 456));
    page->setBackgroundColor(Color::white());
    auto note = Label::create(Rect(0, 40, 320, 30));
    note->setTag(kNoteLabelTag);
    note->setText(kNote);
    note->setTextAlignment(TextAlignment::Center);
    note->setTextColor(Color::lightGray());
    note->setAutoresizingMask(kAutoresizingFlexibleWidth);
    page->addSubview(note);
    setView(page);
}

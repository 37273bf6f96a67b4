#include "class/download/DownloadCell.h"

#include <cstdio>

#include "class/download/SProgressView.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/DownloadComicDTO.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using namespace platform;

namespace {
const Color kDarkGrey = Color::white(0.33);

std::shared_ptr<Label> addLabel(View& content, const Rect& frame, double size) {
    auto l = Label::create(frame);
    l->setFont(Font::systemFont(size));
    l->setBackgroundColor(Color::clear());
    content.addSubview(l);
    return l;
}

std::string megabytes(const char* pattern, int64_t a, int64_t b, int64_t kilobytes) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, long(a), long(b), double(float(kilobytes) / 1024));
    return buffer;
}

// A thin bar at the row's foot, made again at every layout (the old one goes, so rows never pile up bars).
std::shared_ptr<SProgressView> addBar(View& cell, double width) {
    auto bar = SProgressView::initWithFrame(Rect(0, 43, width, 2));
    bar->progressBackgroundView()->setBackgroundColor(Color::white(0.85));
    bar->progressColorView()->setBackgroundColor(Color::rgb255(120, 166, 1));
    cell.addSubview(bar);
    return bar;
}

std::string percentText(int64_t p) { return std::to_string(p) + "%"; }
}  // namespace

// The parts both rows share: a 45-point row with a title, a detail line, a state on the right, a
// button that runs the row's action, and the rim picture over it all.
template <class Row>
std::shared_ptr<Row> makeRow(double width, void (Row::*action)(), std::shared_ptr<Label>& title,
                             std::shared_ptr<Label>& detail, std::shared_ptr<Label>& state) {
    auto cell = std::make_shared<Row>();
    cell->setFrame(Rect(0, 0, width, 45));
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto& content = *cell->contentView();
    title = addLabel(content, Rect(10, 4, width - 120, 20), 15);
    detail = addLabel(content, Rect(10, 24, width - 120, 16), 11);
    state = addLabel(content, Rect(width - 110, 12, 60, 20), 12);
    cell->optionBtn = Button::buttonWithType(ButtonType::Custom);
    cell->optionBtn->setFrame(Rect(width - 44, 6, 32, 32));
    std::weak_ptr<Row> weak = cell;
    cell->optionBtn->addTarget(cell, [weak, action](Control&) {
        if (auto c = weak.lock()) ((*c).*action)();
    }, kControlEventTouchUpInside);
    content.addSubview(cell->optionBtn);
    cell->rimImageView = ImageView::create(Rect(0, 0, width, 45));
    content.addSubview(cell->rimImageView);
    return cell;
}

std::shared_ptr<DownloadCell> DownloadCell::create(double width) {
    std::shared_ptr<Label> title, detail, state;
    auto cell = makeRow<DownloadCell>(width, &DownloadCell::optionBtnClick, title, detail, state);
    cell->chapterName = title;
    cell->chapterInfo = detail;
    cell->downloadState = state;
    return cell;
}

void DownloadCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (sProgressView) sProgressView->removeFromSuperview();
    sProgressView = addBar(*this, bounds().size.width);
    updateData();
}

void DownloadCell::updateData() {
    if (!chapterInfoDTO) return;
    const auto& c = *chapterInfoDTO;
    if (sProgressView) {
        sProgressView->setProgress(progress);
        sProgressView->setProgress(double(c.downloadPercent()));
    }
    chapterName->setText(c.name().value_or(std::string()));
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%ldP/%.2fM", long(c.downloadImageCount()),
                      double(float(c.downloadImageSize()) / 1024));
        chapterInfo->setText(buffer);
    }
    const int status = c.downloadStatus();
    if (status == 1) {
        downloadState->setText(percentText(c.downloadPercent()));
    } else if (status == 3) {
        downloadState->setText(percentText(c.downloadPercent()));
        downloadState->setTextColor(kDarkGrey);
    } else if (status == 2) {
        downloadState->setText("等待中");
        downloadState->setTextColor(kDarkGrey);
    } else if (isDownloadManage && status == 4) {
        optionBtn->setImage(nullptr);
        if (sProgressView) sProgressView->setProgress(0);
        downloadState->setHidden(true);
    }
    if (!isDownloadManage) return;
    if (isDeleteChapterItem)
        optionBtn->setImage(Image::named("ic_delete.png"));
    else if (status == 3 || status == 0)
        optionBtn->setImage(Image::named("ic_load.png"));
    else if (status == 1)
        optionBtn->setImage(Image::named("ic_stop.png"));
    else if (status == 2)
        optionBtn->setImage(Image::named("ic_wait.png"));
}

void DownloadCell::optionBtnClick() {
    auto d = delegate.lock();
    const auto image = optionBtn->imageForState(kControlStateNormal);
    if (!d || !image) return;
    const char* names[] = {"ic_load.png", "ic_stop.png", "ic_delete.png"};
    for (long i = 0; i < 3; ++i)
        if (image == Image::named(names[i])) {
            d->optionEvent_withChapterInfoDTO(i, chapterInfoDTO);
            return;
        }
}

std::shared_ptr<ComicDownloadCell> ComicDownloadCell::create(double width) {
    std::shared_ptr<Label> title, detail, state;
    auto cell = makeRow<ComicDownloadCell>(width, &ComicDownloadCell::deleteComic, title, detail, state);
    cell->comicName = title;
    cell->comicInfo = detail;
    cell->downloadPercent = state;
    return cell;
}

void ComicDownloadCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (sProgressView) sProgressView->removeFromSuperview();
    sProgressView = addBar(*this, bounds().size.width);
    updateComicData();
}

void ComicDownloadCell::updateComicData() {
    if (!comicDTO) return;
    const auto& c = *comicDTO;
    if (sProgressView) sProgressView->setProgress(double(c.downloadPercent()));
    comicName->setText(c.name().value_or(std::string()));
    comicInfo->setText(megabytes("共%ld章/%ldP/%.2fM", c.downloadChapterCount(), c.downloadPageCount(), c.downloadPageSize()));
    optionBtn->setImage(Image::named(isEdit ? "ic_delete.png" : "cell_rightmark.png"));
    switch (c.downloadStatus()) {
        case 1: downloadPercent->setText(percentText(c.downloadPercent())); break;
        case 2: downloadPercent->setText("等待中"); break;
        case 3: downloadPercent->setText(""); break;
        case 4:
            downloadPercent->setText("");
            if (sProgressView) sProgressView->setProgress(0);
            break;
        default: break;
    }
}

void ComicDownloadCell::deleteComic() {
    if (!isEdit) return;
    if (auto d = delegate.lock()) d->deleteComicItem(comicDTO);
}

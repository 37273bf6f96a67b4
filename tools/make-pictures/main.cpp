// Draws every picture the client names, at 1x and 2x, into a folder (by default the source tree's
// resources/images), and makes the missing scale of any other picture there:
//   kuv-make-pictures [--only NAME] [DIR]
//   kuv-make-pictures --check   (draws nothing to disk; fails on a text that does not fit its box on one line)
// A new picture is one more line in kPictures: its name, size in points, how it is drawn and its colours.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The shape a picture takes. draw() has one case per kind and no default, so a kind added here
// without a case of its own would compile and leave its picture fully transparent. The colours and
// the text of a row mean different things from kind to kind; the case in draw() decides which of
// them are read.
enum class Kind {
    ChevronLeft, ChevronRight, ChevronUp, ChevronDown,  // a stroked arrow head
    Pill,         // a filled rounded box, with text when given
    Outline,      // a rounded box outlined in fg, text in fg
    Badge,        // a small filled corner tag with text
    Line,         // a horizontal hairline
    Dot,          // a filled circle
    Ring,         // a circle outline with text (a glyph) inside
    Cover,        // a placeholder cover: a light box with a mountain and sun
    Overlay,      // a guide picture: dark translucent box with white text
    Bubble,       // a speech bubble outline with its tail at the lower left (a reply)
    Play, Pause, Wait, Download, Flame, Eye, Tag, Bookmark, List, Sun, Help, Rotate, Cross, Check, Empty,
};

// One row of kPictures. The rows are filled by position, so a field added or moved here shifts the
// meaning of the values in the table. The size is in points: a row of 6 by 11 becomes a PNG of 6
// by 11 pixels at 1x and of 12 by 22 at 2x.
struct Picture {
    const char* name;
    double w, h;
    Kind kind;
    // Plain colours without alpha. Cover and Overlay fill with bg; Ring compares it with fg to
    // choose between a disc and an outline; the other kinds do not read it, and their rows hold 0
    // there.
    unsigned fg, bg;     // 0xRRGGBB
    // Must not be null for the kinds that draw it, because centredText() reads its first character
    // to find out whether there is anything to draw.
    const char* text;    // may be ""
};

// Space kept between a picture's text and the sides of its box, and the smallest text drawn.
constexpr double kTextMargin = 2, kSmallestText = 6;

// Colours that several rows share; a shade used for one purpose is written as a number in its row.
// kWhite is also used by draw() itself, for text on filled shapes and for the tick of Check, so
// changing it changes more than the rows that name it.
constexpr unsigned kGreen = 0x7cad16, kGrey = 0x666666, kLight = 0xdddddd, kRed = 0xff0101, kWhite = 0xffffff,
                   kOrange = 0xf08c00, kBlue = 0x3b8cd9, kGold = 0xe0a800;

// The name becomes the file name as it stands, with its spelling, spaces and capitals, and a slash
// in it puts the file in a subfolder of the target. Correcting a name here therefore produces a
// different file. Rows are drawn in this order, and a second row with the same name would
// overwrite the files of the first.
const Picture kPictures[] = {
    // top bars and dialogs
    {"back", 24, 24, Kind::ChevronLeft, kGrey, 0, ""},
    {"back_backgroud", 60, 30, Kind::Pill, kGreen, 0, ""},
    {"back_backgroud_pressed", 60, 30, Kind::Pill, 0x5e8a0c, 0, ""},
    {"cha", 24, 24, Kind::Cross, kGrey, 0, ""},
    {"headerViewDetail", 280, 40, Kind::Pill, kGreen, 0, ""},
    {"ChooseAlertline", 280, 1, Kind::Line, kLight, 0, ""},
    {"alertQuestion", 20, 20, Kind::Ring, kOrange, 0, "?"},
    {"TucaoEncyclopedia", 240, 120, Kind::Overlay, kWhite, 0x000000, "吐槽百科"},
    {"notnetworklogo", 120, 100, Kind::Cover, kGrey, 0xeeeeee, ""},
    // book city
    {"recommend_comic_default", 91, 115, Kind::Cover, 0xbbbbbb, 0xeeeeee, ""},
    {"recommendview_icon_default", 24, 24, Kind::Dot, kGreen, 0, ""},
    {"recommendview_line_gray", 300, 1, Kind::Line, kLight, 0, ""},
    {"recommendview_icon_more", 6, 11, Kind::ChevronRight, 0x999999, 0, ""},
    {"bc_rank_line", 300, 1, Kind::Line, kLight, 0, ""},
    {"comicListClick", 14, 14, Kind::Eye, 0x999999, 0, ""},
    {"comicListCategory", 14, 14, Kind::Tag, 0x999999, 0, ""},
    {"comicListFire", 14, 14, Kind::Flame, kOrange, 0, ""},
    {"freeLook", 40, 20, Kind::Badge, kRed, 0, "限免"},
    {"dujiaRightTop", 36, 18, Kind::Badge, 0x8e44ad, 0, "独家"},
    {"qianyueRightTop", 36, 18, Kind::Badge, kBlue, 0, "签约"},
    {"no1", 30, 30, Kind::Ring, kRed, kRed, "1"},
    {"no2", 30, 30, Kind::Ring, kOrange, kOrange, "2"},
    {"no3", 30, 30, Kind::Ring, kGold, kGold, "3"},
    // detail page
    {"defaultcover", 90, 120, Kind::Cover, 0xbbbbbb, 0xeeeeee, ""},
    {"comicinfo_icon_down", 20, 5, Kind::ChevronDown, kGrey, 0, ""},
    {"comicinfo_icon_up", 20, 5, Kind::ChevronUp, kGrey, 0, ""},
    {"comicinfo_download_button", 24, 24, Kind::Download, kGreen, 0, ""},
    {"comicinfo_pause_button", 24, 24, Kind::Pause, kGreen, 0, ""},
    {"comicinfo_cell_continue", 100, 30, Kind::Outline, kGreen, 0, "连载中"},
    {"comicinfo_cell_ended", 100, 30, Kind::Outline, kGrey, 0, "已完结"},
    {"comicinfo_cell_stopupdate", 100, 30, Kind::Outline, kRed, 0, "停更"},
    {"download_all", 24, 24, Kind::Download, kGreen, 0, ""},
    {"ic_load", 24, 24, Kind::Download, kGreen, 0, ""},
    {"ic_stop", 24, 24, Kind::Pause, kGreen, 0, ""},
    {"ic_wait", 24, 24, Kind::Wait, 0x999999, 0, ""},
    {"play_1", 24, 24, Kind::Play, kGreen, 0, ""},
    {"list_free", 30, 20, Kind::Badge, kRed, 0, "免费"},
    {"refresh", 24, 24, Kind::Rotate, kGrey, 0, ""},
    {"ticket_button_normal", 80, 36, Kind::Outline, kGreen, 0, ""},
    {"ticket_button_selected", 80, 36, Kind::Pill, kGreen, 0, ""},
    // pay and account
    {"free", 40, 40, Kind::Ring, kGold, kGold, "币"},
    {"vip__PAY", 40, 40, Kind::Ring, kOrange, kOrange, "V"},
    {"login_1", 16, 17, Kind::Dot, kBlue, 0, ""},
    {"login_2", 16, 17, Kind::Dot, kGreen, 0, ""},
    {"xuanzhong", 14, 14, Kind::Check, kGreen, 0, ""},
    {"weixuanzhong", 14, 14, Kind::Ring, 0x999999, 0, ""},
    {"user_vip_0", 30, 14, Kind::Badge, 0x999999, 0, "VIP"},
    {"user_vip_1", 30, 14, Kind::Badge, kOrange, 0, "VIP1"},
    {"user_vip_2", 30, 14, Kind::Badge, kOrange, 0, "VIP2"},
    {"user_vip_3", 30, 14, Kind::Badge, kOrange, 0, "VIP3"},
    {"user_vip_4", 30, 14, Kind::Badge, kRed, 0, "VIP4"},
    {"user_vip_5", 30, 14, Kind::Badge, kRed, 0, "VIP5"},
    // login, registration, profile and personal centre
    {"kuvLogin_button", 280, 42, Kind::Pill, kGreen, 0, ""},
    {"kuvLogin_button_highlight", 280, 42, Kind::Pill, 0x5e8a0c, 0, ""},
    {"yuntuLogin_button", 280, 42, Kind::Pill, 0x5a6ea0, 0, ""},
    {"yuntuLogin_button_highlight", 280, 42, Kind::Pill, 0x44557e, 0, ""},
    {"kuvLogin_icon_button", 110, 26, Kind::Outline, kGreen, 0, ""},
    {"kuvLogin_icon_button_highlight", 110, 26, Kind::Pill, kGreen, 0, ""},
    {"login_alert_hint", 280, 36, Kind::Overlay, kWhite, 0xc0392b, "登录过于频繁，请稍后再试或找回密码"},
    {"iOS7AlertHeader", 260, 50, Kind::Pill, kGreen, 0, ""},
    {"iOS7AlertBtn", 120, 44, Kind::Pill, 0xe6e6e6, 0, ""},
    {"more_unlogin_photo", 60, 60, Kind::Cover, 0xbbbbbb, 0xeeeeee, ""},
    {"userface", 60, 60, Kind::Cover, 0xbbbbbb, 0xeeeeee, ""},
    {"agree", 24, 24, Kind::Check, kGreen, 0, ""},
    {"disagree", 24, 24, Kind::Ring, 0x999999, 0, ""},
    {"vip_biaoshi", 36, 36, Kind::Ring, kOrange, kOrange, "V"},
    {"vip_zhangjie", 36, 36, Kind::Ring, kGreen, kGreen, "章"},
    {"yuepiao", 36, 36, Kind::Ring, kRed, kRed, "票"},
    {"discount", 36, 36, Kind::Ring, kBlue, kBlue, "折"},
    {"vip2", 36, 15, Kind::Badge, kOrange, 0, "VIP2"},
    {"vip3", 36, 15, Kind::Badge, kOrange, 0, "VIP3"},
    {"vip4", 36, 15, Kind::Badge, kRed, 0, "VIP4"},
    {"vip5", 36, 15, Kind::Badge, kRed, 0, "VIP5"},
    {"vip6", 36, 15, Kind::Badge, kRed, 0, "VIP"},
    {"grayvip1", 36, 15, Kind::Badge, 0x999999, 0, "VIP1"},
    {"grayvip2", 36, 15, Kind::Badge, 0x999999, 0, "VIP2"},
    {"grayvip3", 36, 15, Kind::Badge, 0x999999, 0, "VIP3"},
    {"grayvip4", 36, 15, Kind::Badge, 0x999999, 0, "VIP4"},
    {"grayvip5", 36, 15, Kind::Badge, 0x999999, 0, "VIP5"},
    {"grayvip6", 36, 15, Kind::Badge, 0x999999, 0, "VIP"},
    {"user_level_0", 36, 15, Kind::Badge, kBlue, 0, "Lv0"},
    {"user_level_1", 36, 15, Kind::Badge, kBlue, 0, "Lv1"},
    {"user_level_2", 36, 15, Kind::Badge, kBlue, 0, "Lv2"},
    {"user_level_3", 36, 15, Kind::Badge, kBlue, 0, "Lv3"},
    {"user_level_4", 36, 15, Kind::Badge, kBlue, 0, "Lv4"},
    {"user_level_5", 36, 15, Kind::Badge, kBlue, 0, "Lv5"},
    {"user_level_6", 36, 15, Kind::Badge, kBlue, 0, "Lv6"},
    {"user_level_7", 36, 15, Kind::Badge, kBlue, 0, "Lv7"},
    {"user_level_8", 36, 15, Kind::Badge, kBlue, 0, "Lv8"},
    {"user_level_9", 36, 15, Kind::Badge, kBlue, 0, "Lv9"},
    // comments
    {"vip1", 17, 14, Kind::Badge, kOrange, 0, "V"},
    {"user_vip_6", 30, 14, Kind::Badge, kRed, 0, "VIP6"},
    {"user_vip_7", 30, 14, Kind::Badge, kRed, 0, "VIP7"},
    {"user_vip_8", 30, 14, Kind::Badge, kRed, 0, "VIP8"},
    {"user_vip_9", 30, 14, Kind::Badge, kRed, 0, "VIP9"},
    {"user_vip_gray_0", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP"},
    {"user_vip_gray_1", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP1"},
    {"user_vip_gray_2", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP2"},
    {"user_vip_gray_3", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP3"},
    {"user_vip_gray_4", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP4"},
    {"user_vip_gray_5", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP5"},
    {"user_vip_gray_6", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP6"},
    {"user_vip_gray_7", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP7"},
    {"user_vip_gray_8", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP8"},
    {"user_vip_gray_9", 30, 14, Kind::Badge, 0xaaaaaa, 0, "VIP9"},
    {"comment_line_zhutouxiang", 300, 1, Kind::Line, 0xe3e3e3, 0, ""},
    {"comment_line_huifutouxiang", 251, 1, Kind::Line, 0xe3e3e3, 0, ""},
    {"commnet_line_zhutie", 300, 2, Kind::Line, kLight, 0, ""},
    {"compartimage", 320, 1, Kind::Line, kLight, 0, ""},
    {"comment_icon_huifu", 13, 12, Kind::Bubble, 0x8c8c8c, 0, ""},
    {"comment_icon_ticketcount", 29, 10, Kind::Pill, 0xe8453c, 0, ""},
    {"replyqipao1", 300, 100, Kind::Pill, 0xf5f5f5, 0, ""},
    {"commentinputback", 320, 45, Kind::Pill, 0xf0f0f0, 0, ""},
    {"shurukuang", 320, 61, Kind::Pill, 0xeaeaea, 0, ""},
    {"commentinputnew", 300, 27, Kind::Outline, 0xbbbbbb, 0, ""},
    {"zi", 30, 15, Kind::Pill, kGreen, 0, ""},
    // reader menus and guides
    {"catalogue", 30, 30, Kind::List, kWhite, 0, ""},
    {"catalogue_bookmark", 16, 16, Kind::Bookmark, kRed, 0, ""},
    {"horizontal", 30, 30, Kind::Rotate, kWhite, 0, ""},
    {"upright", 30, 30, Kind::Rotate, kWhite, 0, ""},
    {"horizontaladdbookmark", 30, 30, Kind::Bookmark, kWhite, 0, ""},
    {"horizontalmybookmark", 30, 30, Kind::List, kWhite, 0, ""},
    {"horizontaladjustluminance", 30, 30, Kind::Sun, kWhite, 0, ""},
    {"horizontalhelp", 30, 30, Kind::Help, kWhite, 0, ""},
    {"turnpage_1", 30, 30, Kind::Ring, kWhite, 0, "卷"},
    {"turnpage_2", 30, 30, Kind::Ring, kWhite, 0, "页"},
    {"turnpage_redPoint", 8, 8, Kind::Dot, kRed, 0, ""},
    {"red_btn", 8, 8, Kind::Dot, kRed, 0, ""},
    {"gao", 44, 24, Kind::Outline, kWhite, 0, "高清"},
    {"biao", 44, 24, Kind::Outline, kWhite, 0, "标清"},
    {"jian", 44, 24, Kind::Outline, kWhite, 0, "兼容"},
    {"help_display_menu", 160, 120, Kind::Overlay, kWhite, 0x000000, "轻点中间 显示菜单"},
    {"help_finger_zoom", 160, 120, Kind::Overlay, kWhite, 0x000000, "双指缩放"},
    {"help_slip_turnpage", 200, 120, Kind::Overlay, kWhite, 0x000000, "左右滑动 翻页"},
    {"help_tucao_panel", 200, 80, Kind::Overlay, kWhite, 0x000000, "长按 显示吐槽"},
    // Search: the empty result and the end-of-list hint.
    {"noComic", 87, 115, Kind::Cover, 0xbbbbbb, 0xeeeeee, "?"},
    {"chinaComic", 164, 80, Kind::Cover, kGreen, 0xeef6e4, "国漫"},
    {"lajixiang", 17, 21, Kind::Outline, kGrey, 0, "×"},
    {"searchSX", 6, 21, Kind::Pill, kGreen, 0, ""},
    {"cellLine", 320, 1, Kind::Line, kLight, 0, ""},
    {"cellAdd", 20, 20, Kind::Ring, kGreen, 0, "+"},
    {"cloudtag_background_wathet", 60, 24, Kind::Pill, 0x7ec8e3, 0, ""},
    {"cloudtag_background_azure", 60, 24, Kind::Pill, 0x3a8fd8, 0, ""},
    {"cloudtag_background_purple", 60, 24, Kind::Pill, 0x8e6cc9, 0, ""},
    {"cloudtag_background_red", 60, 24, Kind::Pill, 0xe0574f, 0, ""},
    {"dujia", 36, 18, Kind::Badge, 0x8e44ad, 0, "独家"},
    {"qianyue", 36, 18, Kind::Badge, kBlue, 0, "签约"},
    // the more tab
    {"more_top_background", 320, 108, Kind::Pill, kGreen, 0, ""},
    {"more_login_photo", 62, 62, Kind::Ring, kWhite, 0, ""},
    {"more_login_button", 62, 20, Kind::Pill, kWhite, 0, ""},
    {"more_separatorline", 320, 1, Kind::Line, kLight, 0, ""},
    {"more_separatorline2", 1, 26, Kind::Pill, kLight, 0, ""},
    {"more_icon_ticket", 24, 14, Kind::Tag, kOrange, 0, ""},
    {"more_icon_money", 14, 14, Kind::Dot, kGold, 0, ""},
    {"refurbishBtn", 32, 28, Kind::Rotate, kGreen, 0, ""},
    {"SignCalendar", 36, 48, Kind::Outline, kWhite, 0, "签到"},
    {"user_vip_15", 17, 14, Kind::Badge, kGold, 0, "V"},
    {"softwareSeeting", 20, 20, Kind::Ring, kBlue, 0, "设"},
    {"clearCacheImg", 20, 20, Kind::Ring, kOrange, 0, "清"},
    {"updateImg", 20, 20, Kind::Download, kGreen, 0, ""},
    {"userFeedBack", 20, 20, Kind::Ring, kGreen, 0, "?"},
    {"giveScore", 20, 20, Kind::Ring, kGold, 0, "★"},
    {"contactUs", 20, 20, Kind::Ring, kBlue, 0, "@"},
    {"qnlIPad", 20, 20, Kind::Ring, kRed, 0, "蛟"},
    {"return", 24, 24, Kind::ChevronLeft, kGrey, 0, ""},
    {"feedback_customer_service_avatar", 45, 45, Kind::Ring, kGreen, 0, "客"},
    {"feedback_user_default_avatar", 45, 45, Kind::Dot, kLight, 0, ""},
    {"feedback_chat_bubble_left", 60, 40, Kind::Pill, kWhite, 0, ""},
    {"feedback_chat_bubble_right", 60, 40, Kind::Pill, 0xd9f0b0, 0, ""},
    {"wallpaper_close", 40, 40, Kind::Cross, kWhite, 0, ""},
    {"wallpaper_save", 140, 40, Kind::Pill, kGreen, 0, ""},
    {"QmWebViewController.bundle/QmWebViewControllerBack", 18, 22, Kind::ChevronLeft, kBlue, 0, ""},
    {"QmWebViewController.bundle/QmWebViewControllerNext", 18, 22, Kind::ChevronRight, kBlue, 0, ""},
    {"open", 50, 20, Kind::Pill, kGreen, 0, "开"},
    {"off", 50, 20, Kind::Pill, 0xbbbbbb, 0, "关"},
    {"up_semicircle_angle", 280, 50, Kind::Outline, kLight, 0, ""},
    {"down_semicircle_angle", 280, 50, Kind::Outline, kLight, 0, ""},
    {"up_semicircle_angle_selected", 280, 50, Kind::Outline, kGreen, 0, ""},
    {"down_semicircle_angle_selected", 280, 50, Kind::Outline, kGreen, 0, ""},
    // offline downloads: the chooser, the downloads page and the download detail page
    {"comicinfo_chapterline", 320, 1, Kind::Line, kLight, 0, ""},
    {"stop_two", 30, 30, Kind::Pause, kRed, 0, ""},
    {"download_two", 30, 30, Kind::Download, kGreen, 0, ""},
    {"selectOk", 24, 24, Kind::Check, kGreen, 0, ""},
    {"selectNone", 24, 24, Kind::Ring, 0x999999, 0, ""},
    {"detailStop", 30, 30, Kind::Pause, kRed, 0, ""},
    {"detailBegin", 30, 30, Kind::Download, kGreen, 0, ""},
    {"play", 30, 30, Kind::Play, kGreen, 0, ""},
    {"detailSelect", 24, 24, Kind::Check, kGreen, 0, ""},
    {"detailSelectNo", 24, 24, Kind::Ring, 0x999999, 0, ""},
    {"cellProgressTwo", 4, 4, Kind::Line, kGreen, 0, ""},
    {"cellProgressBGTwo", 4, 4, Kind::Line, kLight, 0, ""},
    {"wushuju", 120, 100, Kind::Cover, 0xbbbbbb, 0xeeeeee, ""},
    {"download_ stretching", 16, 16, Kind::ChevronDown, 0x668c01, 0, ""},
    {"download_retract", 16, 16, Kind::ChevronRight, 0x668c01, 0, ""},
    {"ic_delete", 24, 24, Kind::Cross, kRed, 0, ""},
    {"cell_rightmark", 8, 13, Kind::ChevronRight, 0x999999, 0, ""},
    // The on-page comment bar: its fold-out toggle and the column's five buttons.
    {"ic_tucao_menu", 45, 45, Kind::Ring, kGreen, kGreen, "槽"},
    {"ic_tucao_show", 40, 40, Kind::Ring, kGreen, kGreen, "显"},
    {"ic_tucao_hide", 40, 40, Kind::Ring, kGrey, kGrey, "隐"},
    {"ic_tucao_start", 40, 40, Kind::Ring, kGreen, kGreen, "播"},
    {"ic_tucao_stop", 40, 40, Kind::Ring, kOrange, kOrange, "停"},
    {"ic_tucao_previous", 40, 40, Kind::Ring, kBlue, kBlue, "上"},
    {"ic_tucao_next", 40, 40, Kind::Ring, kBlue, kBlue, "下"},
    {"ic_tucao_input", 40, 40, Kind::Ring, kGold, kGold, "写"},
    // The on-page comment editor: the fan's five buttons (normal and pressed) and the entry's hint.
    {"tucaosucceed", 36, 36, Kind::Ring, kGreen, kGreen, "发"},
    {"tucaosucceed_pressed", 36, 36, Kind::Ring, 0x5e8a0c, 0x5e8a0c, "发"},
    {"tucao-deletetucao", 36, 36, Kind::Ring, kRed, kRed, "删"},
    {"tucao-deletetucao_pressed", 36, 36, Kind::Ring, 0xa00000, 0xa00000, "删"},
    {"tucao-return", 36, 36, Kind::Ring, kGrey, kGrey, "返"},
    {"tucao-return_pressed", 36, 36, Kind::Ring, 0x333333, 0x333333, "返"},
    {"tucao-move", 36, 36, Kind::Ring, kBlue, kBlue, "移"},
    {"tucao-move_pressed", 36, 36, Kind::Ring, 0x1d5c99, 0x1d5c99, "移"},
    {"snapshot", 36, 36, Kind::Ring, kOrange, kOrange, "缩"},
    {"snapshot_pressed", 36, 36, Kind::Ring, 0xa05c00, 0xa05c00, "缩"},
    {"tucao_location", 250, 70, Kind::Overlay, kWhite, 0x000000, "点一下屏幕，吐槽就放在那里"},
};

// Splits 0xRRGGBB into the 0 to 1 parts cairo takes: 0x7cad16 gives 124, 173 and 22, so about
// 0.49, 0.68 and 0.09. The colour stays the context's source until the next call, so several fills
// and strokes can follow one call.
void rgb(cairo_t* cr, unsigned c, double a = 1) {
    cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, a);
}

// Only adds the box to the path; the caller fills or strokes it. The four corners go clockwise
// from the top right, cairo_arc() joins each to the one before with a straight side, and closing
// the path adds the top side.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius over half the shorter side would make the corner arcs overlap. For a 6 by 21 Pill
    // the box is 5 by 20, so the asked radius of 4 becomes 2.5 and the ends are half circles.
    r = std::min(r, std::min(w, h) / 2);
    // Without a fresh subpath, cairo_arc() would first draw a line from whatever current point an
    // earlier shape left behind to the start of the first corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Texts that left a picture's box, took more than one line or were drawn over its border; `--check` lists them.
std::vector<std::string> gUnfitTexts;

// A picture's text on one line, centred: its size comes from the box's height, so a text wider than the
// box at that size is made smaller until it fits (two characters in a narrow button would wrap otherwise).
// `inset` is the room the picture's own border takes on each side: the text keeps its margin inside it,
// and its drawn ink is checked to stay clear of it (a narrow outlined box would have its border struck
// through by the characters otherwise).
void centredText(cairo_t* cr, const char* text, double w, double h, double size, unsigned colour, bool bold,
                 double inset = 0) {
    // Many Pill, Outline and Ring rows have no text; they leave here before a layout is made, and
    // so can never be listed as unfit.
    if (!*text) return;
    // The width the characters may take. For a 44 by 24 Outline the inset is 2, so the room is 44
    // - 2 * (2 + 2) = 36. The lower bound of 1 keeps the room positive in a very narrow box, so
    // that the scaling below cannot yield a negative size.
    const double room = std::max(1.0, w - 2 * (inset + kTextMargin));
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(bold ? "Noto Sans CJK SC Bold" : "Noto Sans CJK SC");
    pango_layout_set_text(layout, text, -1);
    PangoRectangle logical;
    // The layout has no width yet, so the text is measured unwrapped. A text that is too wide is
    // scaled by room over width, less a quarter point to get past rounding: size 10 at a width of
    // 40 in a room of 32 becomes 7.75. The size falls on every pass until the text fits or reaches
    // kSmallestText, so the loop ends. A size that starts at or below kSmallestText is kept as it
    // is.
    for (;;) {
        // An absolute size is in the units of the drawing, here points of the picture, and does
        // not depend on a font resolution. Pango counts in fractions of a unit, hence PANGO_SCALE.
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        if (logical.width <= room || size <= kSmallestText) break;
        size = std::max(kSmallestText, size * room / logical.width - 0.25);
    }
    // Set after the size is chosen, since a width set earlier would wrap the text and hide how
    // wide it really is. The layout gets the full width of the box, not the room, because centring
    // works within the layout's width. Text that is still too wide breaks, between characters if
    // need be, and the line count below shows it.
    pango_layout_set_width(layout, int(w * PANGO_SCALE));
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int tw, th;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const double top = (h - th) / 2;
    // Where the characters are drawn, measured apart from the size chosen above.
    PangoRectangle ink;
    // The ink is the area the glyphs really cover, while the logical box used for centring also
    // includes the font's spacing. It is measured from the layout's own top left corner; the
    // layout is drawn at x 0 and y top, which is why the test below adds top to the vertical
    // values alone.
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    // Checked only where the caller names a border. With an inset of 2 in a box of 44 by 24, the
    // ink has to lie between 2 and 42 across and between 2 and 22 down.
    const bool overBorder = inset > 0 && (ink.x < inset || ink.x + ink.width > w - inset || top + ink.y < inset ||
                                          top + ink.y + ink.height > h - inset);
    // The width here is the one from the last pass of the loop, before wrapping. An unfit text is
    // noted and still drawn. main() looks at the list with --check alone; there the same text can
    // be listed once for each scale.
    if (logical.width > room || pango_layout_get_line_count(layout) != 1 || overBorder) gUnfitTexts.push_back(text);
    rgb(cr, colour);
    cairo_move_to(cr, 0, top);
    pango_cairo_show_layout(cr, layout);
    // The layout keeps its own copy of the font description, so both objects are released here,
    // each once. The early return above comes before either is made.
    pango_font_description_free(font);
    g_object_unref(layout);
}

// Draws one picture in points; the caller has already scaled the context for 1x or 2x, so nothing
// here depends on the scale. It expects a fresh context with an empty path and does not restore
// the pen or the colour it sets. The default pen is a twelfth of the shorter side but at least 1:
// 2 points for a 24 point icon, 1 for anything of 12 or less.
void draw(cairo_t* cr, const Picture& p) {
    const double w = p.w, h = p.h, s = std::min(w, h), lw = std::max(1.0, s / 12);
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double cx = w / 2, cy = h / 2;
    switch (p.kind) {
    case Kind::ChevronLeft:
    case Kind::ChevronRight:
    case Kind::ChevronUp:
    case Kind::ChevronDown: {
        rgb(cr, p.fg);
        cairo_set_line_width(cr, s / 8);
        const double a = s * 0.22;
        if (p.kind == Kind::ChevronLeft || p.kind == Kind::ChevronRight) {
            // Narrow pictures (a row's "more" mark) fill their height.
            const double d = p.kind == Kind::ChevronLeft ? 1 : -1, half = std::min(w * 0.35, h * 0.4);
            // Both directions share these points, with d mirroring them. A ChevronRight of 6 by 11
            // has half = min(2.1, 4.4) = 2.1 and a pen of 1.2, and runs from (1.95, 3.4) to its
            // tip at (4.05, 5.5) and back to (1.95, 7.6).
            cairo_set_line_width(cr, std::max(1.0, w / 5));
            cairo_move_to(cr, cx + d * half / 2, cy - half);
            cairo_line_to(cr, cx - d * half / 2, cy);
            cairo_line_to(cr, cx + d * half / 2, cy + half);
        } else {
            // Flat pictures (the introduction's open/close mark) spread across their width.
            const double d = p.kind == Kind::ChevronUp ? -1 : 1;
            // In a picture of 20 by 5 the shorter side alone would give a mark about 2 points
            // wide, so the width sets the spread: across = max(1.1, 6) = 6 and down = min(0.55,
            // 1.75) = 0.55. ChevronDown then runs from (4, 1.95) to (10, 3.05) to (16, 1.95), with
            // the pen held at 1.
            const double across = std::max(a, w * 0.3), down = std::min(a / 2, h * 0.35);
            cairo_set_line_width(cr, std::max(1.0, std::min(s / 8, h / 3)));
            cairo_move_to(cr, cx - across, cy - d * down);
            cairo_line_to(cr, cx, cy + d * down);
            cairo_line_to(cr, cx + across, cy - d * down);
        }
        cairo_stroke(cr);
        break;
    }
    case Kind::Pill:
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
        rgb(cr, p.fg);
        cairo_fill(cr);
        // White on the fill whatever fg is, so a row with a white fill cannot show a text. No
        // inset is passed: the filled box has no border line for the characters to touch, and the
        // text is checked for width and line count alone.
        centredText(cr, p.text, w, h, h * 0.45, kWhite, true);
        break;
    case Kind::Outline:
        // The box is placed by lw but stroked with a pen of 1, and the text's inset follows from
        // both. At 44 by 24, lw is 2: the line's middle lies at 1.5, the line covers 1 to 2, and
        // the inset passed below is 2 / 2 + 1 = 2. Change the placement or the pen and the inset
        // has to change with them, or --check measures against the wrong edge.
        roundedRect(cr, lw / 2 + 0.5, lw / 2 + 0.5, w - lw - 1, h - lw - 1, 4);
        rgb(cr, p.fg);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // The line's inner edge: half a line in from where it is drawn.
        centredText(cr, p.text, w, h, h * 0.45, p.fg, false, lw / 2 + 1);
        break;
    case Kind::Badge:
        roundedRect(cr, 0, 0, w, h, h / 4);
        rgb(cr, p.fg);
        cairo_fill(cr);
        // Larger in relation to its box than the text of a Pill, since these tags are small: a
        // height of 14 gives a size of 8.4, and a width of 30 leaves a room of 26 before the text
        // is shrunk.
        centredText(cr, p.text, w, h, h * 0.6, kWhite, true);
        break;
    case Kind::Line:
        rgb(cr, p.fg);
        // Covers the whole picture from edge to edge. An inset such as Pill's would eat up a
        // hairline that is 1 point high; on whole pixels the line stays solid at both scales.
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        break;
    case Kind::Dot:
        rgb(cr, p.fg);
        // The circle touches the edges of the shorter side and is centred along the longer one: in
        // 16 by 17 the radius is 8, with half a point free above and below.
        cairo_arc(cr, cx, cy, s / 2, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Kind::Ring:
        rgb(cr, p.fg);
        // Half a pen less than half the side, so that the stroke's outer edge meets the edge of
        // the picture and is not cut off: at 30 points the pen is 2.5, the radius 13.75 and the
        // outer edge 15.
        cairo_arc(cr, cx, cy, s / 2 - lw / 2, 0, 2 * M_PI);
        // A row asks for a filled disc with white text by giving bg the same colour as fg. Any
        // other bg gives an outline with the text in fg. Since 0 means no background here, a black
        // disc cannot be asked for this way.
        if (p.bg == p.fg && p.bg != 0) {
            cairo_fill(cr);
            centredText(cr, p.text, w, h, s * 0.55, kWhite, true);
        } else {
            cairo_stroke(cr);
            centredText(cr, p.text, w, h, s * 0.55, p.fg, true);
        }
        break;
    case Kind::Cover:
        rgb(cr, p.bg);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        rgb(cr, p.fg);
        // The two peaks are fractions of the width and height, so they stretch with the picture's
        // proportions. The sun's radius comes from the shorter side, which keeps it round: at 90
        // by 120 it sits at (63, 33.6) with a radius of 7.2.
        cairo_move_to(cr, w * 0.15, h * 0.7);
        cairo_line_to(cr, w * 0.4, h * 0.4);
        cairo_line_to(cr, w * 0.55, h * 0.58);
        cairo_line_to(cr, w * 0.68, h * 0.47);
        cairo_line_to(cr, w * 0.85, h * 0.7);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_arc(cr, w * 0.7, h * 0.28, s * 0.08, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Kind::Overlay:
        roundedRect(cr, 0, 0, w, h, 10);
        // The box lets 40 percent of what lies under it show through; the text below is drawn
        // opaque, because centredText() sets its colour again with full alpha.
        rgb(cr, p.bg, 0.6);
        cairo_fill(cr);
        // A quarter of the height, capped at 18 so that tall guides do not get huge letters: a
        // height of 120 gives 18, not 30, and a height of 36 gives 9.
        centredText(cr, p.text, w, h, std::min(18.0, h / 4), p.fg, true);
        break;
    case Kind::Bubble: {
        // A box over three quarters of the height and a tail below its left part: read as "speak", not as
        // a box to tick.
        const double boxH = h * 0.72, r = std::min(3.0, boxH / 3);
        rgb(cr, p.fg);
        cairo_set_line_width(cr, 1);
        // At 13 by 12 the box's height is 8.64 and its radius 2.88, so its bottom side lies at
        // 9.14. The tail goes from (3.25, 9.14) down to (2.86, 11.5) and back up to (6.5, 9.14):
        // both its ends rest on that side, which is why boxH + 0.5 is used again for them.
        roundedRect(cr, 0.5, 0.5, w - 1, boxH, r);
        cairo_move_to(cr, w * 0.25, boxH + 0.5);
        cairo_line_to(cr, w * 0.22, h - 0.5);
        cairo_line_to(cr, w * 0.5, boxH + 0.5);
        cairo_stroke(cr);
        break;
    }
    case Kind::Play:
        rgb(cr, p.fg);
        cairo_arc(cr, cx, cy, s / 2 - lw, 0, 2 * M_PI);
        cairo_stroke(cr);
        // The ring was stroked first, which empties the path; otherwise the fill below would cover
        // the whole disc. The triangle reaches further right (0.2) than left (0.12) because its
        // weight lies near its flat side: its centre of mass then falls almost on the ring's
        // centre.
        cairo_move_to(cr, cx - s * 0.12, cy - s * 0.18);
        cairo_line_to(cr, cx + s * 0.2, cy);
        cairo_line_to(cr, cx - s * 0.12, cy + s * 0.18);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case Kind::Pause:
        rgb(cr, p.fg);
        cairo_arc(cr, cx, cy, s / 2 - lw, 0, 2 * M_PI);
        cairo_stroke(cr);
        // Two bars a tenth of the side wide, mirrored about the centre with an equal gap between
        // them: at 24 points they cover 8.4 to 10.8 and 13.2 to 15.6.
        cairo_rectangle(cr, cx - s * 0.15, cy - s * 0.18, s * 0.1, s * 0.36);
        cairo_rectangle(cr, cx + s * 0.05, cy - s * 0.18, s * 0.1, s * 0.36);
        cairo_fill(cr);
        break;
    case Kind::Wait:
        rgb(cr, p.fg);
        cairo_arc(cr, cx, cy, s / 2 - lw, 0, 2 * M_PI);
        // The move starts a new subpath, so the ring and the hands can share one stroke without a
        // line joining them. The two hands are one line bent at the centre.
        cairo_move_to(cr, cx, cy - s * 0.25);
        cairo_line_to(cr, cx, cy);
        cairo_line_to(cr, cx + s * 0.18, cy + s * 0.1);
        cairo_stroke(cr);
        break;
    case Kind::Download:
        rgb(cr, p.fg);
        cairo_arc(cr, cx, cy, s / 2 - lw, 0, 2 * M_PI);
        cairo_move_to(cr, cx, cy - s * 0.22);
        cairo_line_to(cr, cx, cy + s * 0.18);
        // The head is a subpath of its own that passes through the lower end of the shaft, so the
        // round joins and caps merge there into one point.
        cairo_move_to(cr, cx - s * 0.16, cy + s * 0.02);
        cairo_line_to(cr, cx, cy + s * 0.18);
        cairo_line_to(cr, cx + s * 0.16, cy + s * 0.02);
        cairo_stroke(cr);
        break;
    case Kind::Flame:
        rgb(cr, p.fg);
        cairo_move_to(cr, cx, 0.5);
        // Two mirrored curves, down the right side and up the left, enclose the drop. Their ends
        // stay half a point inside the picture at the top and the bottom.
        cairo_curve_to(cr, w * 0.95, h * 0.45, w * 0.9, h, cx, h - 0.5);
        cairo_curve_to(cr, w * 0.1, h, w * 0.05, h * 0.45, cx, 0.5);
        cairo_fill(cr);
        break;
    case Kind::Eye:
        rgb(cr, p.fg);
        cairo_move_to(cr, 0.5, cy);
        // The curves do not reach their control points: with those at a tenth of the height, the
        // upper lid peaks at a fifth of it and the lower one mirrors that. The outline is stroked
        // before the pupil is added, so the fill that follows covers the pupil and not the whole
        // eye.
        cairo_curve_to(cr, w * 0.3, h * 0.1, w * 0.7, h * 0.1, w - 0.5, cy);
        cairo_curve_to(cr, w * 0.7, h * 0.9, w * 0.3, h * 0.9, 0.5, cy);
        cairo_stroke(cr);
        cairo_arc(cr, cx, cy, s * 0.15, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Kind::Tag:
        rgb(cr, p.fg);
        // The shape starts 1 point in, so that half the pen, about 0.6 at a height of 14, still
        // fits between the outline and the edge.
        cairo_move_to(cr, 1, 1);
        cairo_line_to(cr, w * 0.55, 1);
        cairo_line_to(cr, w - 1, h * 0.45);
        cairo_line_to(cr, w * 0.45, h - 1);
        cairo_line_to(cr, 1, h * 0.55);
        cairo_close_path(cr);
        cairo_stroke(cr);
        break;
    case Kind::Bookmark:
        rgb(cr, p.fg);
        cairo_move_to(cr, w * 0.25, h * 0.1);
        cairo_line_to(cr, w * 0.75, h * 0.1);
        cairo_line_to(cr, w * 0.75, h * 0.9);
        // The notch between the two tails: at 16 points the sides end at 14.4 and the notch rises
        // to 11.2.
        cairo_line_to(cr, cx, h * 0.7);
        cairo_line_to(cr, w * 0.25, h * 0.9);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case Kind::List:
        rgb(cr, p.fg);
        for (int i = 0; i < 3; ++i) {
            // Lines at 0.3, 0.5 and 0.7 of the height, centred about the middle: 9, 15 and 21 in a
            // picture of 30. Each is its own subpath, and one stroke after the loop draws the
            // three.
            const double y = h * (0.3 + 0.2 * i);
            cairo_move_to(cr, w * 0.2, y);
            cairo_line_to(cr, w * 0.8, y);
        }
        cairo_stroke(cr);
        break;
    case Kind::Sun:
        rgb(cr, p.fg);
        cairo_arc(cr, cx, cy, s * 0.18, 0, 2 * M_PI);
        cairo_fill(cr);
        // Eight rays, 45 degrees apart. They begin at 0.28 of the side while the disc ends at
        // 0.18, which leaves a gap even with the round ends of the pen: at 30 points the disc ends
        // at 5.4 and the rays run from 8.4 to 12.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            cairo_move_to(cr, cx + std::cos(a) * s * 0.28, cy + std::sin(a) * s * 0.28);
            cairo_line_to(cr, cx + std::cos(a) * s * 0.4, cy + std::sin(a) * s * 0.4);
        }
        cairo_stroke(cr);
        break;
    case Kind::Help:
        rgb(cr, p.fg);
        cairo_arc(cr, cx, cy, s / 2 - lw, 0, 2 * M_PI);
        cairo_stroke(cr);
        // The mark is fixed here and the row's text is not read, so an unfit one would be listed
        // as "?".
        centredText(cr, "?", w, h, s * 0.55, p.fg, true);
        break;
    case Kind::Rotate:
        rgb(cr, p.fg);
        // From -60 to 252 degrees, clockwise on the screen since y grows downwards: 312 degrees of
        // the circle, with a gap of 48 at the top. The arrow head below is placed by hand near the
        // arc's starting end, so moving that end means moving its three points too.
        cairo_arc(cr, cx, cy, s * 0.3, -M_PI / 3, 1.4 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, cx + s * 0.15, cy - s * 0.42);
        cairo_line_to(cr, cx + s * 0.2, cy - s * 0.22);
        cairo_line_to(cr, cx + s * 0.4, cy - s * 0.28);
        cairo_stroke(cr);
        break;
    case Kind::Cross:
        rgb(cr, p.fg);
        // Both axes use the shorter side, so the cross is centred in a square picture, which the
        // rows of this kind are; in an oblong one it would sit towards the top left.
        cairo_move_to(cr, s * 0.28, s * 0.28);
        cairo_line_to(cr, s * 0.72, s * 0.72);
        cairo_move_to(cr, s * 0.72, s * 0.28);
        cairo_line_to(cr, s * 0.28, s * 0.72);
        cairo_stroke(cr);
        break;
    case Kind::Check:
        rgb(cr, p.fg);
        cairo_arc(cr, cx, cy, s / 2, 0, 2 * M_PI);
        cairo_fill(cr);
        // The tick goes over the filled disc in white, with the default pen; the colour has to
        // change after the fill, since cairo uses the source set at the time of each fill or
        // stroke.
        rgb(cr, kWhite);
        cairo_move_to(cr, w * 0.28, h * 0.52);
        cairo_line_to(cr, w * 0.45, h * 0.68);
        cairo_line_to(cr, w * 0.74, h * 0.34);
        cairo_stroke(cr);
        break;
    case Kind::Empty:
        break;
    }
}

// Draws one picture at one scale and saves it, answering false if the file could not be written.
// The size is rounded up so that a fraction of a pixel would not be cut off. The results of the
// earlier cairo calls need no check of their own: cairo keeps the first error in the surface, and
// saving then reports it.
bool write(const Picture& p, const std::string& dir, int scale) {
    const int pw = int(std::ceil(p.w * scale)), ph = int(std::ceil(p.h * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    draw(cr, p);
    cairo_destroy(cr);
    // The 2x file carries the same "@2x" ending that fillScales() looks for, so the two must
    // agree.
    const std::string path = dir + "/" + p.name + (scale == 2 ? "@2x.png" : ".png");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());  // "x.bundle/…" names
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

// The package's other pictures (drawn before this tool) may exist at one scale only: the missing scale is
// made from the other by resampling.
int fillScales(const std::string& dir) {
    namespace fs = std::filesystem;
    // Looks at the folder itself and not at its subfolders. Files are added while it is being
    // listed, and the listing may or may not show them; that does not matter, because a file made
    // here has its partner and is passed over.
    int made = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string file = e.path().filename().string();
        // The length is tested first because file.size() - 4 would wrap round for a shorter name.
        // The limits of 5 here and of more than 7 below also make sure that something is left as
        // the base name.
        if (file.size() < 5 || file.compare(file.size() - 4, 4, ".png") != 0) continue;
        const bool isDouble = file.size() > 7 && file.compare(file.size() - 7, 7, "@2x.png") == 0;
        const std::string base = file.substr(0, file.size() - (isDouble ? 7 : 4));
        const std::string partner = dir + "/" + base + (isDouble ? ".png" : "@2x.png");
        if (fs::exists(partner)) continue;
        cairo_surface_t* src = cairo_image_surface_create_from_png(e.path().c_str());
        // Cairo answers a file it cannot read with a surface in an error state, not with null, so
        // it still has to be destroyed. Such a file is passed over and the others go on.
        if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(src);
            continue;
        }
        // Halving an odd size rounds to the nearest whole pixel, halves upwards: 31 becomes 16.
        // The lower bound of 1 keeps the new surface from being empty.
        const double f = isDouble ? 0.5 : 2.0;
        const int w = std::max(1, int(std::lround(cairo_image_surface_get_width(src) * f)));
        const int h = std::max(1, int(std::lround(cairo_image_surface_get_height(src) * f)));
        cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(dst);
        // The scale is taken from the rounded size, for each axis apart, and not from f. With 31
        // made into 16 it is 16 / 31; a plain 0.5 would cover 15.5 pixels and leave the last
        // column half transparent.
        cairo_scale(cr, double(w) / cairo_image_surface_get_width(src), double(h) / cairo_image_surface_get_height(src));
        cairo_set_source_surface(cr, src, 0, 0);
        // The filter belongs to the pattern that cairo_set_source_surface() has just made, so it
        // has to be set after that call and before the paint.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_destroy(cr);
        if (cairo_surface_write_to_png(dst, partner.c_str()) == CAIRO_STATUS_SUCCESS) ++made;
        cairo_surface_destroy(dst);
        cairo_surface_destroy(src);
    }
    return made;
}

}  // namespace

// Exits with 0 when its work is done and with 1 when a picture could not be written or, with
// --check, when a text does not fit. An argument that is not one of the options is taken as the
// folder, and the last one given counts. With --check the folder and --only have no effect.
int main(int argc, char** argv) {
    std::string dir = KUV_IMAGES_DIR;
    const char* only = nullptr;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
        else if (std::strcmp(argv[i], "--check") == 0) check = true;
        else dir = argv[i];
    }
    if (check) {
        // Draws every picture at both scales without writing any, and fails on a text that does not fit.
        for (const Picture& p : kPictures)
            for (int scale : {1, 2}) {
                // Same size and scale as in write(), so the text is measured under the conditions
                // it is really drawn in. Both scales are tried because glyph sizes can round
                // differently at each.
                cairo_surface_t* surface = cairo_image_surface_create(
                    CAIRO_FORMAT_ARGB32, int(std::ceil(p.w * scale)), int(std::ceil(p.h * scale)));
                cairo_t* cr = cairo_create(surface);
                cairo_scale(cr, scale, scale);
                // The list holds texts without their pictures, so its growth during draw() tells
                // which picture and scale is at fault. No kind draws more than one text, so the
                // last entry is the one just added.
                const size_t before = gUnfitTexts.size();
                draw(cr, p);
                if (gUnfitTexts.size() > before)
                    std::fprintf(stderr, "%s (%gx%g at %dx): \"%s\" does not fit on one line inside its border\n", p.name, p.w, p.h,
                                 scale, gUnfitTexts.back().c_str());
                cairo_destroy(cr);
                cairo_surface_destroy(surface);
            }
        return gUnfitTexts.empty() ? 0 : 1;
    }
    int written = 0;
    for (const Picture& p : kPictures) {
        if (only && std::strcmp(only, p.name) != 0) continue;
        // The first failure ends the run, before the missing scales are made; files written until
        // then stay in the folder.
        if (!write(p, dir, 1) || !write(p, dir, 2)) return 1;
        ++written;
    }
    // Comes after the table's pictures are drawn, so those in the folder itself already have both
    // scales and what is resampled here is other pictures. With --only a single name was asked
    // for, so the rest of the folder is left alone.
    const int filled = only ? 0 : fillScales(dir);
    std::printf("%d pictures drawn and %d made at their missing scale in %s\n", written, filled, dir.c_str());
    return 0;
}

#pragma once
// The notices the store posts; the features above observe them through these declarations (common's
// Notices.h includes this header, so every notice is reachable from there).
#include "class/store/Notice.h"

// The shelf's count of comics with news changed.
inline const Notice<> kBookshelfLatestCountChanged{"BookshelfLatestCountChangeNotification"};
// The shelf or the reading history was written: lists showing them reload.
inline const Notice<> kFinishSync{"finishSync"};
// The signed-in user changed (login or logout).
inline const Notice<> kUserIsLoginOrLogOut{"UserIsLoginOrLogOut"};

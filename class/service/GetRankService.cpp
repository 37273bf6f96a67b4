#include "class/service/GetRankService.h"

#include "class/common/AppGlobalData.h"
#include "class/common/AppStatus.h"

platform::Value GetRankService::parameter() {
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    const int64_t version = status ? status->rankVersion() : 0;
    return platform::Value::map({{"rankVersion", std::to_string(version)}});
}

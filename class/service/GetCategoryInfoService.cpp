#include "class/service/GetCategoryInfoService.h"

#include "class/common/SystemConfig.h"

std::string GetCategoryInfoService::baseUrl() { return SystemConfig::getWebServiceUrlBase(); }

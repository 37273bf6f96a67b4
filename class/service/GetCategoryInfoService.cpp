/*
 * Asks SystemConfig for the base address at every call, keeping no copy.
 */
#include "class/service/GetCategoryInfoService.h"

#include "class/service/SystemConfig.h"

std::string GetCategoryInfoService::baseUrl() { return SystemConfig::getWebServiceUrlBase(); }

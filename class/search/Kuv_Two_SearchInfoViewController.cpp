#include "class/search/Kuv_Two_SearchInfoViewController.h"

Kuv_Two_SearchInfoViewController::~Kuv_Two_SearchInfoViewController() = default;

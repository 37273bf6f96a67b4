#pragma once
// Fills the routes to the detail screens (a comic's page, its month-ticket page); the shell calls it at
// launch.
void registerDetailRoutes();

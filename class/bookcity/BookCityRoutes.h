#pragma once
// Fills the routes to the book city's screens (the comic list) and its category names; the shell calls
// it at launch.
void registerBookCityRoutes();

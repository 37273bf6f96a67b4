#pragma once
// Fills the route to the reader; the shell calls it at launch.
void registerReaderRoutes();

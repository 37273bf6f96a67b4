#pragma once
// Fills the routes to the account screens (login, daily sign-in, profile); the shell calls it at launch.
void registerAccountRoutes();

#pragma once
// Fills what the request layer and the store leave to common: the session (AppGlobalData, made on first
// use), the store's user notices (the one-button alert) and the two sync tasks a change of account
// queues. The application calls it at launch; the first AppGlobalData made calls it too. Calling it
// again only installs the same hooks again.
void installLowerHooks();

#pragma once
// The alert both sync tasks show, from their worker thread, when their request did not get through.

// Queues the "同步失败" alert on the main thread.
void showSyncFailureAlert();

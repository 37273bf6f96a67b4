#pragma once
// Puts every outside-SDK stand-in back to its defaults: no registrations, no scripted answers, empty
// call records, the in-app purchase log of the current sandbox reloaded (tests, between cases).

namespace platform {
void resetSdkStandIns();
}  // namespace platform

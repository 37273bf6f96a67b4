#pragma once
// One client per sandbox: two processes on one sandbox would each rewrite the stored state from their
// own memory and lose the other's. The first start takes an advisory lock on a file in the sandbox,
// held for the process's life, so a client that is killed leaves nothing that stops the next one; a
// later start finds it taken and asks the running client, through a socket beside the lock, to come
// to the front.
#include <functional>
#include <optional>
#include <string>

namespace platform::singleclient {

// The lock's file and the running client's socket, in the sandbox's root.
inline constexpr const char* kLockName = ".kuv-client.lock";
inline constexpr const char* kSocketName = ".kuv-client.sock";

enum class Claim {
    Ours,     // this process is the sandbox's client
    Running,  // another process holds it
    Failed,   // the lock file could not be opened (the sandbox is not writable): run unguarded
};

// Takes the sandbox's lock, kept until the process ends. The lock's name is the client's own: a link,
// folder or pipe standing there is replaced by the lock file (the link itself removed, nothing where it
// points touched), so that nothing planted there leaves the sandbox unguarded.
Claim claim(const std::string& root);

// For the holder: answers later starts. `present` runs on the main run loop for each and brings the
// window to the front; `windowed` says whether there is one (the later start says which).
void answerLaterStarts(const std::string& root, bool windowed, std::function<void()> present);

// For a later start: asks the running client to come to the front. Its answer: true when its window
// came, false when it runs without one; nothing when it did not answer within the time-out.
std::optional<bool> askRunningClient(const std::string& root, double timeoutSeconds = 2.0);

}  // namespace platform::singleclient

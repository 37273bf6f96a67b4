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
    Refused,  // the lock could not be had (the sandbox cannot be opened or written, something holds its
              // folder): the start ends with the word given, rather than run beside another client
};

// Takes the sandbox's lock, kept until the process ends. The lock needs no write access to its file, so
// a file another user made there (a start run with sudo) or a read-only one locks as well. The lock's name
// is the client's own: what stands there and cannot serve is replaced by the lock file, so that nothing
// planted there leaves the sandbox unguarded: a link (the link itself removed, nothing where it points
// touched), a pipe, a file this user cannot open at all while nothing holds a lock on it, and a folder,
// which is set aside under a name of its own beside the lock with all it holds. The folder of the sandbox
// is locked while that is done, waited for a few seconds at most. On Refused, `why` (when given) says why
// in words for the person.
Claim claim(const std::string& root, std::string* why = nullptr);

// The name a folder found at the lock's name is set aside under (a number added when that is taken).
inline constexpr const char* kSetAsideName = ".kuv-client.lock.set-aside";
// How long a start waits for another start's hold on the sandbox's folder.
inline constexpr double kFolderLockSeconds = 3.0;

// For the holder: answers later starts. `present` runs on the main run loop for each and brings the
// window to the front; `windowed` says whether there is one (the later start says which).
void answerLaterStarts(const std::string& root, bool windowed, std::function<void()> present);

// For a later start: asks the running client to come to the front. Its answer: true when its window
// came, false when it runs without one; nothing when it did not answer within the time-out.
std::optional<bool> askRunningClient(const std::string& root, double timeoutSeconds = 2.0);

}  // namespace platform::singleclient

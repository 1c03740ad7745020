// The user's keychain: one secret under attributes service and account, in the Secret Service
// (GNOME Keyring, KWallet) through libsecret. When no Secret Service answers (no session bus, no
// keyring daemon, one that never replies) or its unlock is refused, the secret is kept in this
// process's memory for the run only, with a one-line notice on standard error the first time;
// it is never written to a file.
//
// The application never waits on the Secret Service on its own thread: a locked keyring keeps
// its unlock prompt up as long as the user lets it, and a service D-Bus starts on demand may
// never appear. The asynchronous calls run libsecret on a thread of their own, can be cancelled
// at once, and report on the event loop; the blocking calls remain for programs without one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KKeychain {
public:
    KKeychain(std::string service, std::string account);
    ~KKeychain(); // cancels what still runs (see CancelAll)
    KKeychain(const KKeychain&) = delete;
    KKeychain& operator=(const KKeychain&) = delete;

    // The one keychain of the application: service and account "Kavanti".
    static KKeychain& Default();

    // Blocking calls.
    // The secret into `secret`; false when there is none or it cannot be read.
    bool Find(std::string& secret);
    // Replaces any item of these attributes with one holding `secret`. False when it failed.
    bool Store(std::string_view secret);
    // An item was found and deleted.
    bool Delete();

    // What an asynchronous read found.
    enum class Found {
        kSecret,   // the item: its secret is given
        kNone,     // no item
        kRefused,  // the keyring is locked and its unlock was refused (remembered for the run)
        kNoService, // no Secret Service answered: memory only for the run
    };
    using FindDone = std::function<void(Found found, const std::string& secret, const std::string& why)>;

    // Reads the item without blocking. `done` comes once from the event loop (never from inside
    // this call) unless Cancel comes first; `unlockAsked` when the keyring is locked and its
    // unlock prompt is about to come up (the user may take a while). Without a Secret Service,
    // or after a refused unlock, the answer is what memory holds. A QCoreApplication must exist.
    // Returns a ticket for Cancel.
    uint64_t FindAsync(FindDone done, std::function<void()> unlockAsked = {});
    // Stops a read at once: its callback is not called, its thread is told to stop.
    void Cancel(uint64_t ticket);
    // The caller waited long enough for an answer (a service that never replies): the read is
    // cancelled and the keychain is kept in memory for the rest of the run.
    void GiveUp(uint64_t ticket, const std::string& why);

    // Keeps `secret` without blocking. `done(kept, why)` from the event loop: kept is false when
    // only memory holds it, for the run (no service, a refused or unanswered unlock, a failed
    // write); memory then holds it whatever happened. A store gets StoreBoundMs() to finish.
    void StoreAsync(std::string secret, std::function<void(bool kept, const std::string& why)> done = {});
    // Deletes the item without blocking (and the memory copy at once); blocking in a program
    // without an event loop.
    void DeleteAsync();

    // How long an asynchronous store may take before it counts as failed (and is cancelled).
    static int StoreBoundMs();

    // No Secret Service answered: the secret lives in memory for this run.
    bool IsMemoryOnly() const { return mMemoryOnly; }
    bool UnlockRefused() const { return mUnlockRefused; }

    // Cancels every asynchronous call and waits a moment (kCancelWaitMs at most) for its
    // thread; one still held in libsecret (an unlock prompt) is left to end on its own.
    void CancelAll();
    static constexpr int kCancelWaitMs = 200;

    struct Job;

private:
    bool ServiceAnswers();
    void FallBackToMemory(const char* why);
    uint64_t StartJob(std::shared_ptr<Job> job);
    void Finished(const std::shared_ptr<Job>& job);
    void Reap();

    std::string mService, mAccount;
    bool mProbed = false;
    bool mMemoryOnly = false;
    bool mUnlockRefused = false;
    bool mHasMemoryItem = false;
    std::string mMemorySecret;
    uint64_t mNextTicket = 1;
    std::vector<std::shared_ptr<Job>> mJobs;
};

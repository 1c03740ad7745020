#include "platform/auth/KKeychain.h"

#include "platform/shell/KSay.h"


// GLib's headers name a field "signals", which Qt's headers make a keyword: GLib's go first.
#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "platform/shell/KLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const SecretSchema* Schema()
{
    // The item is found by its attributes alone, so other tools (secret-tool) reach it too.
    static const SecretSchema schema = {
        "org.kavanti.Credentials",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

void Wipe(std::string& s)
{
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

} // namespace

KKeychain::KKeychain(std::string service, std::string account)
    : mService(std::move(service)), mAccount(std::move(account))
{
}

KKeychain::~KKeychain()
{
    CancelAll();
    Wipe(mMemorySecret);
}

KKeychain& KKeychain::Default()
{
    static KKeychain keychain("Kavanti", "Kavanti");
    return keychain;
}

void KKeychain::FallBackToMemory(const char* why)
{
    // Decided for the run: no later call asks the service again, blocking or not.
    qCDebug(lcAuth, "no Secret Service: memory only for this run");
    mProbed = true;
    mMemoryOnly = true;
    KLog::Say("no Secret Service answers (%s); the administrator's credentials are kept in memory "
              "for this run only. Start a keyring (gnome-keyring-daemon, KWallet) to keep them.",
              why);
}

bool KKeychain::ServiceAnswers()
{
    if (!mProbed) {
        mProbed = true;
        // Opening a session is a round trip to the service: no bus or no daemon fails here.
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service) {
            FallBackToMemory(error && error->message ? error->message : "unknown error");
        } else {
            g_object_unref(service);
        }
        if (error) g_error_free(error);
    }
    return !mMemoryOnly;
}

bool KKeychain::Find(std::string& secret)
{
    if (!ServiceAnswers()) {
        qCDebug(lcAuth, "look-up in memory: %s", mHasMemoryItem ? "found" : "nothing kept");
        if (!mHasMemoryItem) return false;
        secret = mMemorySecret;
        return true;
    }
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(Schema(), nullptr, &error, "service", mService.c_str(),
                                                            "account", mAccount.c_str(), nullptr);
    if (error) {
        KLog::Say("the keychain cannot be read: %s", error->message);
        g_error_free(error);
    }
    qCDebug(lcAuth, "look-up in the keyring: %s", value ? "found" : "nothing kept");
    if (!value) return false;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    secret.assign(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return true;
}

bool KKeychain::Store(std::string_view secret)
{
    if (!ServiceAnswers()) {
        Wipe(mMemorySecret);
        mMemorySecret.assign(secret);
        mHasMemoryItem = true;
        qCDebug(lcAuth, "kept in memory for this run");
        return true;
    }
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    // Storing under the same attributes replaces the item, so there is at most one.
    const gboolean ok = secret_password_store_binary_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Kavanti", value,
                                                          nullptr, &error, "service", mService.c_str(), "account",
                                                          mAccount.c_str(), nullptr);
    secret_value_unref(value);
    if (error) {
        KLog::Say("the keychain cannot be written: %s", error->message);
        g_error_free(error);
    }
    qCDebug(lcAuth, "kept in the keyring: %s", ok ? "yes" : "no");
    return ok;
}

bool KKeychain::Delete()
{
    if (!ServiceAnswers()) {
        const bool had = mHasMemoryItem;
        Wipe(mMemorySecret);
        mHasMemoryItem = false;
        return had;
    }
    // A copy kept for this run only goes with the item.
    Wipe(mMemorySecret);
    mHasMemoryItem = false;
    GError* error = nullptr;
    const gboolean deleted = secret_password_clear_sync(Schema(), nullptr, &error, "service", mService.c_str(),
                                                        "account", mAccount.c_str(), nullptr);
    if (error) {
        KLog::Say("the keychain item cannot be deleted: %s", error->message);
        g_error_free(error);
    }
    qCDebug(lcAuth, "keyring item deleted: %s", deleted ? "yes" : "none was kept");
    return deleted;
}

// ---------------------------------------------------------------------------------------------
// Asynchronous calls: libsecret's blocking calls on a thread of their own, with a cancellable;
// their outcome goes back to the main thread through the event loop.

struct KKeychain::Job {
    enum class Kind { kFind, kStore, kDelete };
    Kind kind = Kind::kFind;
    uint64_t ticket = 0;
    GCancellable* cancellable = g_cancellable_new();
    std::thread thread;
    std::atomic<bool> ended{false}; // the worker has done all it does
    // Main thread only.
    KKeychain* owner = nullptr; // null once it was cancelled, gave up or reported
    FindDone findDone;
    std::function<void()> unlockAsked;
    std::function<void(bool, const std::string&)> storeDone;
    std::unique_ptr<QTimer> bound;
    // Written by the worker before it posts, read after.
    std::string secret; // the store's input, the read's output
    Found found = Found::kNone;
    bool ok = false;
    std::string why;

    ~Job()
    {
        // A worker left to finish on its own (see CancelAll) may drop the last reference itself.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) thread.detach();
            else thread.join();
        }
        g_object_unref(cancellable);
        Wipe(secret);
    }
};

namespace {

const char* FoundName(KKeychain::Found found)
{
    switch (found) {
    case KKeychain::Found::kSecret: return "found";
    case KKeychain::Found::kNone: return "nothing kept";
    case KKeychain::Found::kRefused: return "unlock refused";
    case KKeychain::Found::kNoService: return "no Secret Service";
    }
    return "unknown";
}

bool Cancelled(const GError* e)
{
    return e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

std::string Take(GError*& e, const char* otherwise)
{
    std::string why = e && e->message ? e->message : otherwise;
    if (e) g_error_free(e);
    e = nullptr;
    return why;
}

// Runs `fn` on the main thread from the event loop.
void OnMainThread(std::function<void()> fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// The worker of a read: the service, the item (locked or not), its unlock when it is locked
// (the prompt may stay up), its secret.
void ReadItem(KKeychain::Job& job, const std::string& service, const std::string& account,
              const std::function<void()>& unlockAsked)
{
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, job.cancellable, &error);
    if (!secrets) {
        job.found = KKeychain::Found::kNoService;
        job.ok = !Cancelled(error);
        job.why = Take(error, "no Secret Service");
        return;
    }
    GHashTable* attributes =
        secret_attributes_build(Schema(), "service", service.c_str(), "account", account.c_str(), nullptr);
    GList* items = secret_service_search_sync(secrets, Schema(), attributes, SECRET_SEARCH_NONE, job.cancellable, &error);
    g_hash_table_unref(attributes);
    if (error) {
        job.found = KKeychain::Found::kNoService;
        job.ok = !Cancelled(error);
        job.why = Take(error, "the keychain cannot be read");
    } else if (!items) {
        job.found = KKeychain::Found::kNone;
        job.ok = true;
    } else {
        auto* item = static_cast<SecretItem*>(items->data);
        bool unlocked = !secret_item_get_locked(item);
        if (!unlocked) {
            unlockAsked();
            GList one = {item, nullptr, nullptr};
            GList* done = nullptr;
            secret_service_unlock_sync(secrets, &one, job.cancellable, &done, &error);
            unlocked = done != nullptr;
            g_list_free_full(done, g_object_unref);
            if (!unlocked) {
                job.found = KKeychain::Found::kRefused;
                job.ok = !Cancelled(error);
                job.why = Take(error, "its unlock was refused");
            }
        }
        if (unlocked) {
            if (secret_item_load_secret_sync(item, job.cancellable, &error)) {
                SecretValue* value = secret_item_get_secret(item);
                gsize length = 0;
                const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
                job.secret.assign(bytes ? bytes : "", bytes ? length : 0);
                if (value) secret_value_unref(value);
                job.found = KKeychain::Found::kSecret;
                job.ok = true;
            } else {
                job.found = KKeychain::Found::kNoService;
                job.ok = !Cancelled(error);
                job.why = Take(error, "the keychain cannot be read");
            }
        }
        g_list_free_full(items, g_object_unref);
    }
    g_object_unref(secrets);
}

} // namespace

int KKeychain::StoreBoundMs()
{
    return 10000;
}

uint64_t KKeychain::StartJob(std::shared_ptr<Job> job)
{
    Reap();
    job->ticket = mNextTicket++;
    job->owner = this;
    mJobs.push_back(job);
    return job->ticket;
}

void KKeychain::Reap()
{
    // A job that ended and whose thread has finished goes; its thread was joined on the way.
    std::erase_if(mJobs, [](const std::shared_ptr<Job>& j) {
        return j->owner == nullptr && (!j->thread.joinable() || j->ended);
    });
}

void KKeychain::Finished(const std::shared_ptr<Job>& job)
{
    if (job->thread.joinable()) job->thread.join(); // it posted this as its last act
    job->bound.reset();
    KKeychain* owner = std::exchange(job->owner, nullptr);
    if (!owner) {
        Reap();
        return; // cancelled or given up: nobody waits for it any more
    }
    switch (job->kind) {
    case Job::Kind::kFind: {
        Found found = job->found;
        qCDebug(lcAuth, "look-up ended: %s%s%s", FoundName(found), job->why.empty() ? "" : ", ", job->why.c_str());
        std::string secret;
        if (found == Found::kRefused) {
            mUnlockRefused = true;
            KLog::Say("the keyring stays locked (%s); the administrator's credentials are kept "
                      "in memory for this run only.", job->why.c_str());
        } else if (found == Found::kNoService) {
            FallBackToMemory(job->why.c_str());
        }
        if (found == Found::kSecret) {
            secret = job->secret;
        } else if (mHasMemoryItem) {
            // Kept for this run only (no keyring, a refused unlock, a failed write): still kept.
            secret = mMemorySecret;
            found = Found::kSecret;
        }
        FindDone done = std::move(job->findDone);
        Wipe(job->secret);
        Reap();
        if (done) done(found, secret, job->why);
        Wipe(secret);
        break;
    }
    case Job::Kind::kStore: {
        qCDebug(lcAuth, "store ended: %s%s%s", job->ok ? "kept in the keyring" : "kept in memory only",
                job->why.empty() ? "" : ", ", job->why.c_str());
        if (!job->ok && !mMemoryOnly) {
            KLog::Say("the keychain cannot be written (%s); the administrator's credentials are "
                      "kept in memory for this run only.", job->why.c_str());
        }
        // Kept in the keyring: it answers from now on, and an item deleted there is gone.
        if (job->ok) {
            Wipe(mMemorySecret);
            mHasMemoryItem = false;
        }
        auto done = std::move(job->storeDone);
        const bool kept = job->ok;
        const std::string why = job->why;
        Reap();
        if (done) done(kept, why);
        break;
    }
    case Job::Kind::kDelete: Reap(); break;
    }
}

uint64_t KKeychain::FindAsync(FindDone done, std::function<void()> unlockAsked)
{
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::kFind;
    job->findDone = std::move(done);
    job->unlockAsked = std::move(unlockAsked);
    const uint64_t ticket = StartJob(job);
    if (mMemoryOnly || mUnlockRefused) {
        // Nothing to ask: what memory holds, from the event loop as every answer.
        job->found = mHasMemoryItem ? Found::kSecret : Found::kNone;
        job->secret = mHasMemoryItem ? mMemorySecret : std::string();
        job->ok = true;
        std::weak_ptr<Job> weak = job;
        OnMainThread([this, weak] {
            if (auto j = weak.lock()) Finished(j);
        });
        return ticket;
    }
    std::weak_ptr<Job> weak = job;
    auto prompt = [weak] {
        OnMainThread([weak] {
            auto j = weak.lock();
            if (j && j->owner && j->unlockAsked) j->unlockAsked();
        });
    };
    job->thread = std::thread([this, keep = job, weak, service = mService, account = mAccount, prompt] {
        Job* raw = keep.get();
        ReadItem(*raw, service, account, prompt);
        raw->ended = true;
        // A job nobody owns any more (cancelled, given up, its keychain gone) is not reported.
        OnMainThread([this, weak] {
            if (auto j = weak.lock(); j && j->owner) Finished(j);
        });
    });
    return ticket;
}

void KKeychain::Cancel(uint64_t ticket)
{
    for (const auto& job : mJobs) {
        if (job->ticket != ticket || !job->owner) continue;
        job->owner = nullptr;
        job->findDone = nullptr;
        job->unlockAsked = nullptr;
        g_cancellable_cancel(job->cancellable);
    }
}

void KKeychain::GiveUp(uint64_t ticket, const std::string& why)
{
    qCDebug(lcAuth, "look-up %llu given up: %s", static_cast<unsigned long long>(ticket), why.c_str());
    Cancel(ticket);
    if (!mMemoryOnly) FallBackToMemory(why.c_str());
}

void KKeychain::StoreAsync(std::string secret, std::function<void(bool kept, const std::string& why)> done)
{
    // Memory holds it whatever the keyring does, so this run goes on without asking again.
    Wipe(mMemorySecret);
    mMemorySecret = secret;
    mHasMemoryItem = true;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::kStore;
    job->storeDone = std::move(done);
    StartJob(job);
    std::weak_ptr<Job> weak = job;
    if (mMemoryOnly || mUnlockRefused) {
        job->ok = false;
        job->why = mUnlockRefused ? "the keyring stays locked" : "no Secret Service answers";
        OnMainThread([this, weak] {
            if (auto j = weak.lock()) Finished(j);
        });
        Wipe(secret);
        return;
    }
    job->secret = std::move(secret);
    job->bound = std::make_unique<QTimer>();
    job->bound->setSingleShot(true);
    job->bound->setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(job->bound.get(), &QTimer::timeout, [weak] {
        auto j = weak.lock();
        if (!j || !j->owner) return;
        // Too long (a prompt nobody answers): it counts as failed; memory keeps the secret.
        g_cancellable_cancel(j->cancellable);
        j->ok = false;
        j->why = "the keyring did not answer";
        j->bound.reset();
        j->owner = nullptr;
        auto storeDone = std::move(j->storeDone);
        KLog::Say("the keyring did not answer; the administrator's credentials are kept in "
                  "memory for this run only.");
        if (storeDone) storeDone(false, "the keyring did not answer");
    });
    job->bound->start(StoreBoundMs());
    job->thread = std::thread([this, keep = job, weak, service = mService, account = mAccount] {
        Job* raw = keep.get();
        SecretValue* value = secret_value_new(raw->secret.data(), static_cast<gssize>(raw->secret.size()), "text/plain");
        GError* error = nullptr;
        raw->ok = secret_password_store_binary_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Kavanti", value,
                                                    raw->cancellable, &error, "service", service.c_str(), "account",
                                                    account.c_str(), nullptr);
        secret_value_unref(value);
        if (!raw->ok) raw->why = Take(error, "the item could not be written");
        if (error) g_error_free(error);
        raw->ended = true;
        // A job nobody owns any more (cancelled, given up, its keychain gone) is not reported.
        OnMainThread([this, weak] {
            if (auto j = weak.lock(); j && j->owner) Finished(j);
        });
    });
}

void KKeychain::DeleteAsync()
{
    if (!QCoreApplication::instance()) {
        (void)Delete(); // no event loop to report on: a program that may block
        return;
    }
    Wipe(mMemorySecret);
    mHasMemoryItem = false;
    if (mMemoryOnly || mUnlockRefused) return;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::kDelete;
    StartJob(job);
    std::weak_ptr<Job> weak = job;
    job->thread = std::thread([this, keep = job, weak, service = mService, account = mAccount] {
        Job* raw = keep.get();
        GError* error = nullptr;
        (void)secret_password_clear_sync(Schema(), raw->cancellable, &error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        if (error) {
            if (!Cancelled(error)) KLog::Say("the keychain item cannot be deleted: %s", error->message);
            g_error_free(error);
        }
        raw->ended = true;
        // A job nobody owns any more (cancelled, given up, its keychain gone) is not reported.
        OnMainThread([this, weak] {
            if (auto j = weak.lock(); j && j->owner) Finished(j);
        });
    });
}

void KKeychain::CancelAll()
{
    for (const auto& job : mJobs) {
        job->owner = nullptr;
        job->findDone = nullptr;
        job->unlockAsked = nullptr;
        job->storeDone = nullptr;
        job->bound.reset();
        g_cancellable_cancel(job->cancellable);
    }
    // Cancelled calls come back at once, but an unlock prompt that nobody answers may keep its
    // worker in libsecret: it gets a moment, then is left to end on its own (it holds its job,
    // and reports to nobody), so that Quit is never held up by the keyring.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCancelWaitMs);
    for (const auto& job : mJobs) {
        if (!job->thread.joinable()) continue;
        while (!job->ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (job->ended) job->thread.join();
        else job->thread.detach();
    }
    mJobs.clear();
}

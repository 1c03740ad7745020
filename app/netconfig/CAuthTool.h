// Administrator rights for the application and the privileged run of KavantiTool. The
// administrator's credentials are asked for once through the credentials prompt and then kept
// in the user's keychain; kept credentials that stop working are deleted and asked for again.
#pragma once

#include "platform/auth/KAuthorization.h"
#include "platform/cf/KStatus.h"
#include "platform/cf/PValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CAuthTool {
public:
    static constexpr size_t kCredentialSize = 256; // user name and password buffers, terminator included
    static constexpr size_t kToolPathSize = 1024;

    CAuthTool();
    ~CAuthTool();
    CAuthTool(const CAuthTool&) = delete;
    CAuthTool& operator=(const CAuthTool&) = delete;

    // Administrator rights are held: kept credentials first, then the prompt. On true `status` is
    // 0; on false it holds the reason (-60006 cancelled, -60005 refused, or why sudo could not run).
    // The kept credentials are those ReadKeptCredentials read just before; without such a read,
    // those this run's session already holds; only without either is the keychain read here,
    // blocking (programs without an event loop).
    bool Authorization(OSStatus* status);

    // Reads the kept credentials without blocking, for the next Authorization: `done` from the
    // event loop; `unlockAsked` when the keyring's unlock prompt comes up. Returns a ticket.
    uint64_t ReadKeptCredentials(std::function<void()> done, std::function<void()> unlockAsked = {});
    // Ends a read that has not answered: nothing is called back. `gaveUp`: the caller's bound
    // passed, and the keychain counts as absent for the rest of the run.
    void StopReading(uint64_t ticket, bool gaveUp);
    // Stops every keychain call still running and waits for its thread (the end of the run).
    static void StopAll();

    // Authorizes, then runs KavantiTool with `arguments` (null-terminated, without the tool's own
    // name) through sudo. When `stdinPassword` is given it is written to the tool's standard
    // input after the tool said "ready" (argument 6 is then "-"). Returns 0, the tool's exit
    // status (1..255), -1 when the tool is missing or not executable, or the authorization status.
    OSStatus ExecuteTool(const char* const* arguments, const char* stdinPassword = nullptr);

    // ExecuteTool without blocking this thread, for a program with an event loop. The credentials
    // are settled here first (the kept ones, or the prompt, shown on this thread; `prompting` just
    // before it comes up); sudo's check and the tool's run go to a worker thread, one run at a
    // time. `done(status)` then comes from the event loop, never from inside this call, with what
    // ExecuteTool would have returned and LastFailure() set. Kept credentials that sudo refuses
    // are deleted and the prompt is shown, as ExecuteTool does. Returns a ticket for StopTool.
    uint64_t ExecuteToolAsync(std::vector<std::string> arguments, const char* stdinPassword,
                              std::function<void(OSStatus)> done, std::function<void()> prompting = {});
    // Stops waiting for a run: its sudo is ended with its whole process group, `done` never comes.
    void StopTool(uint64_t ticket);
    // Stops every run and waits for the worker (it ends within KPrivilege::kStopBoundMs and a
    // kill): no thread outlives this call.
    void StopAllTools();

    // Why the last ExecuteTool did not succeed, in the system's and the tool's words ("" after a
    // success or a cancel): what the window says with "The network settings could not be changed".
    const std::string& LastFailure() const { return mLastFailure; }
    // The last ExecuteTool failed because sudo refused the administrator password that was typed:
    // it is forgotten, and the next run asks for it again.
    bool LastFailureIsRefusedPassword() const { return mLastRefused; }

    // The authorization session, created on first call (never null once created).
    KAuthorization* GetAuthorizationRef();

    // The full path of `toolName` in the tool folder into `path` (kToolPathSize bytes); true
    // when the current user may execute that file.
    static bool GetToolPath(const PString* toolName, char* path);
    // Another folder than the installed one to take the tool from ("" for the installed one):
    // for programs whose executable does not sit in the install tree, such as the tests.
    static void SetToolFolder(const std::string& folder);

    // The kept credentials into the two buffers (kCredentialSize bytes each); false when there
    // are none or the keychain cannot be read.
    bool SearchKeyChain(char* userName, char* password);
    // Keeps user name, tab, password under service and account "Kavanti". Failures are not reported.
    void SetKeyChain(const char* userName, const char* password);
    // An item was found and deleted.
    bool DeleteKeyChainItem();
    // "Forget administrator password": the session's rights wiped and the kept credentials
    // deleted without blocking; the next change asks again.
    void ForgetAdministrator();

private:
    struct ToolRun;
    // Chooses the credentials for a run on this thread (the session's, the kept ones, or the
    // prompt's) and hands the check and the run to the worker; `ask` goes straight to the prompt.
    void SettleCredentials(const std::shared_ptr<ToolRun>& run, bool ask);
    void StartTrip(const std::shared_ptr<ToolRun>& run);
    void TripDone(const std::shared_ptr<ToolRun>& run);
    // The session holds what sudo granted; typed credentials go to the keychain.
    void KeepGranted(ToolRun& run);
    // Delivers the run's end from the event loop.
    void FinishRun(const std::shared_ptr<ToolRun>& run, OSStatus status, std::string failure, bool refused = false);

    struct Kept {
        bool found = false;
        std::string userName, password;
    };
    // The credentials to check, or nullopt when there are none; consumes a read's answer.
    std::optional<Kept> TakeKept(bool& fromRead);
    // Keeps the granted credentials in the keychain without blocking; says once a run when
    // they could be kept for this session only.
    void KeepAsync(const std::string& userName, const std::string& password);

    std::unique_ptr<KAuthorization> mAuthorizationRef;
    std::optional<Kept> mKept; // a read's answer, until Authorization takes it
    bool mReadsAhead = false;  // the keychain is read ahead of Authorization (an event loop runs)
    std::string mLastFailure;
    bool mLastRefused = false;
    // The asynchronous runs, main thread only; the worker sees only the run it was handed.
    std::vector<std::shared_ptr<ToolRun>> mRuns;
    uint64_t mNextRun = 1;
    std::thread mWorker; // the last trip's thread; each trip joins the one before it
    std::shared_ptr<int> mLife = std::make_shared<int>(0); // what posted answers check first
};

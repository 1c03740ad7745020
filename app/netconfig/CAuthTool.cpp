#include "app/netconfig/CAuthTool.h"

#include "app/netconfig/CAuthPrompt.h"
#include "platform/auth/KKeychain.h"
#include "platform/cf/PText.h"
#include "platform/paths/KPaths.h"
#include "platform/shell/KEventLoop.h"
#include "platform/shell/KSay.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Wipe(std::string& s)
{
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

void Wipe(char* buffer, size_t size) { std::fill(buffer, buffer + size, '\0'); }

// Typed credentials as sudo and the keychain take them: the dialog's fields hold at most 255
// characters, as the keychain buffers do; another user's name is said to be no use.
void TidyTyped(std::string& userName, std::string& password)
{
    if (userName.size() >= CAuthTool::kCredentialSize) userName.resize(CAuthTool::kCredentialSize - 1);
    if (password.size() >= CAuthTool::kCredentialSize) password.resize(CAuthTool::kCredentialSize - 1);
    const std::string login = KPrivilege::LoginName();
    if (userName != login)
        KLog::Say("sudo asks for the password of the user \"%s\" who runs Kavanti, not of \"%s\".",
                  login.c_str(), userName.c_str());
}

std::string& ToolFolderOverride()
{
    static std::string folder;
    return folder;
}

} // namespace

CAuthTool::CAuthTool() = default;

CAuthTool::~CAuthTool()
{
    StopAllTools();
    if (mAuthorizationRef) mAuthorizationRef->Free();
}

void CAuthTool::SetToolFolder(const std::string& folder) { ToolFolderOverride() = folder; }

KAuthorization* CAuthTool::GetAuthorizationRef()
{
    if (!mAuthorizationRef) mAuthorizationRef = std::make_unique<KAuthorization>();
    return mAuthorizationRef.get();
}

std::optional<CAuthTool::Kept> CAuthTool::TakeKept(bool& fromRead)
{
    fromRead = mKept.has_value();
    if (mKept) {
        std::optional<Kept> kept;
        if (mKept->found) kept = std::move(*mKept);
        mKept.reset();
        return kept;
    }
    Kept kept;
    char keptUser[kCredentialSize] = {0};
    char keptPassword[kCredentialSize] = {0};
    if (!SearchKeyChain(keptUser, keptPassword)) return std::nullopt;
    kept.found = true;
    kept.userName = keptUser;
    kept.password = keptPassword;
    Wipe(keptPassword, sizeof keptPassword);
    return kept;
}

uint64_t CAuthTool::ReadKeptCredentials(std::function<void()> done, std::function<void()> unlockAsked)
{
    mKept.reset();
    mReadsAhead = true;
    return KKeychain::Default().FindAsync(
        [this, done = std::move(done)](KKeychain::Found found, const std::string& data, const std::string&) {
            Kept kept;
            if (found == KKeychain::Found::kSecret) {
                kept.found = true;
                const size_t tab = data.find('\t');
                kept.userName = data.substr(0, std::min(tab, kCredentialSize - 1));
                if (tab != std::string::npos) kept.password = data.substr(tab + 1, kCredentialSize - 1);
            }
            mKept = std::move(kept);
            if (done) done();
        },
        std::move(unlockAsked));
}

void CAuthTool::StopReading(uint64_t ticket, bool gaveUp)
{
    if (!gaveUp) {
        KKeychain::Default().Cancel(ticket);
        return;
    }
    KKeychain::Default().GiveUp(ticket, "the Secret Service did not answer in time");
    // The read's answer is "nothing kept": what the user types next is kept as a read's would
    // be, without blocking, and the user hears that it is kept for this session only.
    mKept = Kept{};
}

void CAuthTool::StopAll() { KKeychain::Default().CancelAll(); }

bool CAuthTool::Authorization(OSStatus* status)
{
    OSStatus ignored = 0;
    if (!status) status = &ignored;
    *status = kStatusOK;
    KAuthorization* auth = GetAuthorizationRef();

    bool fromRead = false;
    std::optional<Kept> kept;
    if (!mKept && mReadsAhead && auth->IsGranted()) {
        // This run's session holds what sudo granted (and what the keychain keeps): check it again
        // rather than block on the keychain; programs that never read ahead still read it here.
        const OSStatus s = auth->Recheck();
        if (s == kStatusOK) return true;
        *status = s;
        if (s != kAuthorizationDenied) return false;
        KKeychain::Default().DeleteAsync(); // they were the kept ones, and they stopped working
    } else {
        kept = TakeKept(fromRead);
    }
    if (kept) {
        const OSStatus s = auth->CopyRights(kept->userName, kept->password);
        Wipe(kept->password);
        if (s == kStatusOK) return true;
        *status = s;
        // Only credentials that sudo refused are forgotten; a sudo that cannot be started says
        // nothing about them.
        if (s != kAuthorizationDenied) return false;
        if (fromRead) KKeychain::Default().DeleteAsync();
        else if (!DeleteKeyChainItem()) return false;
    }

    CAuthPrompt* prompt = GetAuthPrompt();
    std::string userName = KPrivilege::LoginName();
    std::string password;
    if (!prompt || !prompt->AskCredentials(userName, password)) {
        Wipe(password);
        *status = kStatusUserCancelled;
        return false;
    }
    TidyTyped(userName, password);
    const OSStatus s = auth->CopyRights(userName, password);
    if (s != kStatusOK) {
        Wipe(password);
        *status = s;
        return false;
    }
    if (fromRead) KeepAsync(userName, password);
    else SetKeyChain(userName.c_str(), password.c_str());
    Wipe(password);
    *status = kStatusOK; // a refusal of the kept credentials on the way is no longer the answer
    return true;
}

void CAuthTool::KeepAsync(const std::string& userName, const std::string& password)
{
    std::string data = userName + '\t' + password;
    KKeychain::Default().StoreAsync(std::move(data), [](bool kept, const std::string& why) {
        // Said once a run: every later connect of this run uses what memory keeps.
        static bool told = false;
        if (kept || told) return;
        told = true;
        if (CAuthPrompt* prompt = GetAuthPrompt()) prompt->KeptForThisSessionOnly(why);
    });
    Wipe(data);
}

namespace {

// The tool's own line for people ("KavantiTool: ... failed: reason: file (status N)"), without
// its name; else the last line it wrote.
std::string ToolReason(const std::string& errorText)
{
    std::string last, ours;
    size_t start = 0;
    while (start < errorText.size()) {
        size_t end = errorText.find('\n', start);
        if (end == std::string::npos) end = errorText.size();
        const std::string line = errorText.substr(start, end - start);
        if (!line.empty()) last = line;
        if (line.rfind("KavantiTool: ", 0) == 0 && line.find("failed") != std::string::npos) ours = line.substr(13);
        start = end + 1;
    }
    return ours.empty() ? last : ours;
}

// Why the rights were not had, in words ("" for a cancel).
std::string AuthorizationFailure(OSStatus status)
{
    if (status == kStatusOK || status == kStatusUserCancelled) return "";
    if (status == kAuthorizationDenied) return "the administrator password was not accepted";
    return "sudo could not be run (" + KPrivilege::SudoProgram() + ": " +
           (status == kStatusFileNotFound ? std::string("not installed") : "status " + std::to_string(status)) + ")";
}

} // namespace

OSStatus CAuthTool::ExecuteTool(const char* const* arguments, const char* stdinPassword)
{
    mLastFailure.clear();
    mLastRefused = false;
    OSStatus status = kStatusOK;
    if (!Authorization(&status)) {
        mLastFailure = AuthorizationFailure(status);
        mLastRefused = status == kAuthorizationDenied;
        return status;
    }

    const PRef<PString> name = PStringCreateWithBytes("KavantiTool", PEncoding::ASCII);
    char path[kToolPathSize] = {0};
    if (!GetToolPath(name.get(), path)) {
        mLastFailure = std::string("KavantiTool is missing or may not be run: ") + path;
        return -1;
    }

    std::vector<std::string> args;
    for (const char* const* a = arguments; a && *a; ++a) args.emplace_back(*a);
    std::string secret;
    if (stdinPassword) secret = stdinPassword;
    int exitStatus = 0;
    std::string errorText;
    const OSStatus s = GetAuthorizationRef()->ExecuteWithPrivileges(path, args, stdinPassword ? &secret : nullptr,
                                                                    exitStatus, &errorText);
    Wipe(secret);
    if (s != kStatusOK) {
        mLastFailure = "KavantiTool could not be started";
        return s;
    }
    if (exitStatus != 0) {
        mLastFailure = ToolReason(errorText);
        if (mLastFailure.empty()) mLastFailure = "KavantiTool ended with status " + std::to_string(exitStatus);
    }
    return exitStatus;
}

bool CAuthTool::GetToolPath(const PString* toolName, char* path)
{
    if (!toolName || !path) return false;
    const std::optional<std::string> name = PStringGetBytes(*toolName, PEncoding::ASCII);
    if (!name || name->empty()) return false;
    const std::string folder = ToolFolderOverride().empty() ? KPaths::LibexecFolder() : ToolFolderOverride();
    if (folder.empty()) return false;
    const std::string full = folder + "/" + *name;
    if (full.size() >= kToolPathSize) return false;
    CopyCString(path, kToolPathSize, full);
    struct stat st {};
    // A folder passes the execute test too; only a file can be run.
    return stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0;
}

bool CAuthTool::SearchKeyChain(char* userName, char* password)
{
    if (!userName || !password) return false;
    std::string data;
    if (!KKeychain::Default().Find(data)) return false;
    const size_t tab = data.find('\t');
    const std::string_view all(data);
    CopyCString(userName, kCredentialSize, all.substr(0, tab));
    CopyCString(password, kCredentialSize, tab == std::string::npos ? std::string_view() : all.substr(tab + 1));
    Wipe(data);
    return true;
}

void CAuthTool::SetKeyChain(const char* userName, const char* password)
{
    std::string data = userName ? userName : "";
    data += '\t';
    data += password ? password : "";
    KKeychain::Default().Store(data);
    Wipe(data);
}

bool CAuthTool::DeleteKeyChainItem() { return KKeychain::Default().Delete(); }

void CAuthTool::ForgetAdministrator()
{
    if (mAuthorizationRef) mAuthorizationRef->Free();
    mKept.reset();
    KKeychain::Default().DeleteAsync();
}

// ---------------------------------------------------------------------------------------------
// The run without blocking: the credentials are chosen on the main thread (the prompt is a
// window), sudo's check and then the tool's run happen on a worker, each trip's outcome coming
// back through the event loop. The worker touches only the run it was handed, and only until it
// posts.

struct CAuthTool::ToolRun {
    enum class Source { kSession, kKept, kTyped };
    uint64_t ticket = 0;
    // Main thread only.
    std::function<void(OSStatus)> done;
    std::function<void()> prompting;
    bool stopped = false;
    Source source = Source::kTyped;
    bool keptFromRead = false; // the kept credentials came from a read ahead (delete them without blocking)
    std::string userName;
    // Written on the main thread before a trip starts; read by the worker during it.
    std::vector<std::string> args;
    bool hasSecret = false;
    std::string secret; // the PPP password, for the tool after "ready"
    std::string path;
    bool toolFound = false;
    std::string password; // the administrator's, to check and run with
    bool checked = false; // sudo granted the password: the next trip runs the tool
    // Written by the worker before it posts; read on the main thread after.
    OSStatus checkStatus = kStatusOK;
    bool sudoReadsPassword = true;
    OSStatus runStatus = kStatusOK;
    int exitStatus = 0;
    std::string errorText;
    // Any thread.
    KPrivilegeStop stop;

    ~ToolRun()
    {
        Wipe(password);
        Wipe(secret);
    }
};

uint64_t CAuthTool::ExecuteToolAsync(std::vector<std::string> arguments, const char* stdinPassword,
                                     std::function<void(OSStatus)> done, std::function<void()> prompting)
{
    auto run = std::make_shared<ToolRun>();
    run->ticket = mNextRun++;
    run->done = std::move(done);
    run->prompting = std::move(prompting);
    run->args = std::move(arguments);
    run->hasSecret = stdinPassword != nullptr;
    if (stdinPassword) run->secret = stdinPassword;
    const PRef<PString> name = PStringCreateWithBytes("KavantiTool", PEncoding::ASCII);
    char path[kToolPathSize] = {0};
    run->toolFound = GetToolPath(name.get(), path);
    run->path = path;
    mRuns.push_back(run);
    SettleCredentials(run, false);
    return run->ticket;
}

void CAuthTool::SettleCredentials(const std::shared_ptr<ToolRun>& run, bool ask)
{
    KAuthorization* auth = GetAuthorizationRef();
    if (!ask) {
        if (!mKept && mReadsAhead && auth->IsGranted()) {
            // What this run's session holds is checked again, as Authorization does.
            run->source = ToolRun::Source::kSession;
            run->password = auth->GrantedPassword();
            StartTrip(run);
            return;
        }
        bool fromRead = false;
        std::optional<Kept> kept = TakeKept(fromRead);
        run->keptFromRead = fromRead;
        if (kept) {
            run->source = ToolRun::Source::kKept;
            run->userName = std::move(kept->userName);
            run->password = std::move(kept->password);
            Wipe(kept->password);
            StartTrip(run);
            return;
        }
    }

    if (run->prompting) run->prompting();
    CAuthPrompt* prompt = GetAuthPrompt();
    std::string userName = KPrivilege::LoginName();
    std::string password;
    const bool ok = prompt && prompt->AskCredentials(userName, password);
    // The dialog runs a loop of its own: the run may have been stopped meanwhile.
    if (run->stopped) {
        Wipe(password);
        return;
    }
    if (!ok) {
        Wipe(password);
        FinishRun(run, kStatusUserCancelled, "");
        return;
    }
    TidyTyped(userName, password);
    run->source = ToolRun::Source::kTyped;
    run->userName = std::move(userName);
    run->password = std::move(password);
    Wipe(password);
    StartTrip(run);
}

void CAuthTool::StartTrip(const std::shared_ptr<ToolRun>& run)
{
    // Refused without asking sudo (another user's name, a line break): no trip at all.
    if (!run->checked && run->source != ToolRun::Source::kSession) {
        if (const OSStatus s = KAuthorization::RefusedAtOnce(run->userName, run->password)) {
            run->checkStatus = s;
            KEventLoop::Post([this, life = std::weak_ptr<int>(mLife), run] {
                if (life.lock()) TripDone(run);
            });
            return;
        }
    }
    std::thread previous = std::move(mWorker);
    mWorker = std::thread([this, life = std::weak_ptr<int>(mLife), run, previous = std::move(previous)]() mutable {
        // One run at a time: one that was stopped ends its sudo before the next starts.
        if (previous.joinable()) previous.join();
        if (!run->checked) {
            bool passwordRead = true;
            run->checkStatus = KPrivilege::CheckPassword(run->password, &passwordRead, &run->stop);
            run->sudoReadsPassword = passwordRead;
        } else {
            // A sudo that grants without reading the password would leave its line for the tool.
            const std::string_view password = run->password;
            run->runStatus = KPrivilege::RunWithPassword(run->path, run->args,
                                                         run->sudoReadsPassword ? &password : nullptr,
                                                         run->hasSecret ? &run->secret : nullptr, run->exitStatus,
                                                         &run->errorText, &run->stop);
        }
        // The worker keeps no hold on the run once it has posted it.
        KEventLoop::Post([this, life, run = std::move(run)] {
            if (life.lock()) TripDone(run);
        });
    });
}

void CAuthTool::TripDone(const std::shared_ptr<ToolRun>& run)
{
    if (run->checked) {
        // The tool's run ended.
        Wipe(run->password);
        Wipe(run->secret);
        if (run->stopped) return;
        if (run->runStatus != kStatusOK) {
            FinishRun(run, run->runStatus, "KavantiTool could not be started");
            return;
        }
        std::string failure;
        if (run->exitStatus != 0) {
            failure = ToolReason(run->errorText);
            if (failure.empty()) failure = "KavantiTool ended with status " + std::to_string(run->exitStatus);
        }
        FinishRun(run, run->exitStatus, failure);
        return;
    }

    // sudo's check ended.
    KAuthorization* auth = GetAuthorizationRef();
    const OSStatus s = run->checkStatus;
    if (run->stopped) {
        // The run was stopped, not the password: one sudo granted is kept as any granted one.
        if (s == kStatusOK) KeepGranted(*run);
        Wipe(run->password);
        return;
    }
    if (s != kStatusOK) Wipe(run->password);
    if (s == kAuthorizationDenied) {
        // Refused: forgotten wherever it was kept, and the prompt asks (typed ones end the run).
        switch (run->source) {
        case ToolRun::Source::kSession:
            auth->Free();
            KKeychain::Default().DeleteAsync();
            break;
        case ToolRun::Source::kKept:
            if (run->keptFromRead) {
                KKeychain::Default().DeleteAsync();
            } else if (!DeleteKeyChainItem()) {
                FinishRun(run, s, AuthorizationFailure(s));
                return;
            }
            break;
        case ToolRun::Source::kTyped:
            auth->Free();
            FinishRun(run, s, AuthorizationFailure(s), true);
            return;
        }
        SettleCredentials(run, true);
        return;
    }
    if (s != kStatusOK) {
        // sudo could not run: that says nothing about the credentials, which stay.
        FinishRun(run, s, AuthorizationFailure(s));
        return;
    }
    // Granted: kept before the tool runs, as the blocking form keeps them.
    KeepGranted(*run);
    if (!run->toolFound) {
        Wipe(run->password);
        FinishRun(run, -1, "KavantiTool is missing or may not be run: " + run->path);
        return;
    }
    run->checked = true;
    StartTrip(run);
}

void CAuthTool::KeepGranted(ToolRun& run)
{
    GetAuthorizationRef()->Grant(run.password, run.sudoReadsPassword);
    if (run.source != ToolRun::Source::kTyped) return;
    if (mReadsAhead || run.keptFromRead) KeepAsync(run.userName, run.password);
    else SetKeyChain(run.userName.c_str(), run.password.c_str());
}

void CAuthTool::FinishRun(const std::shared_ptr<ToolRun>& run, OSStatus status, std::string failure, bool refused)
{
    std::erase(mRuns, run);
    // From the event loop, never from inside ExecuteToolAsync: the caller has its ticket first.
    KEventLoop::Post([this, life = std::weak_ptr<int>(mLife), run, status, failure = std::move(failure), refused] {
        if (!life.lock() || run->stopped) return;
        mLastFailure = failure;
        mLastRefused = refused;
        std::function<void(OSStatus)> done = std::move(run->done);
        run->done = nullptr;
        if (done) done(status);
    });
}

void CAuthTool::StopTool(uint64_t ticket)
{
    for (const std::shared_ptr<ToolRun>& run : mRuns) {
        if (run->ticket != ticket) continue;
        run->stopped = true;
        run->done = nullptr;
        run->prompting = nullptr;
        run->stop.Stop();
    }
    std::erase_if(mRuns, [ticket](const std::shared_ptr<ToolRun>& run) { return run->ticket == ticket; });
}

void CAuthTool::StopAllTools()
{
    for (const std::shared_ptr<ToolRun>& run : mRuns) {
        run->stopped = true;
        run->done = nullptr;
        run->prompting = nullptr;
        run->stop.Stop();
    }
    mRuns.clear();
    // Each trip joined the one before it, so the last one is all there is to wait for.
    if (mWorker.joinable()) mWorker.join();
}

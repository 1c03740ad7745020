#include "platform/ppp/KPPPPppd.h"

#include "platform/ports/KPorts.h"
#include "platform/process/KChildProcess.h"
#include "platform/process/KChildWatcher.h"
#include "platform/shell/KLog.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace KPPP {

namespace {
int gHangUpBoundMs = 5000;
}

int HangUpBoundMs()
{
    return gHangUpBoundMs;
}

void SetHangUpBoundMs(int ms)
{
    gHangUpBoundMs = ms > 0 ? ms : 1;
}

std::string PppdProgram()
{
    const char* program = std::getenv("KAVANTI_PPPD");
    if (program && *program)
        return program;
    return "/usr/sbin/pppd";
}

namespace {

// The descriptors of one dial, ours and the program's end of each.
struct DialPipes {
    KFd events, childEvents;     // kavanti-events.so's lines
    KFd password, childPassword; // the passwordfd plugin's pipe, when the dial sets the account
    KFd output, childOutput;     // pppd's own output, while the kavanti.ppp log is on

    // 0 or the errno.
    int Open(bool withPassword, bool withOutput)
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return errno;
        events.Reset(sv[0]);
        childEvents.Reset(sv[1]);
        shutdown(events.Get(), SHUT_WR);
        if (withPassword)
            if (const int err = KProcess::OpenPipe(childPassword, password))
                return err;
        // The log is best effort: without its pipe pppd's output goes with our errors.
        if (withOutput && KProcess::OpenPipe(output, childOutput) != 0) {
            output.Reset();
            childOutput.Reset();
        }
        return 0;
    }

    // pppd logs to its standard output with nodetach: into the kavanti.ppp log when that is on,
    // otherwise with the application's errors as always. The pipes sit at the numbers its
    // options name; nothing else of ours reaches it (a stray descriptor at 3 would otherwise
    // pass for the password pipe).
    std::vector<KProcess::ChildFd> ChildFds() const
    {
        std::vector<KProcess::ChildFd> fds{{STDIN_FILENO, KProcess::kNullDevice}};
        if (childOutput) {
            fds.push_back({STDOUT_FILENO, childOutput.Get()});
            fds.push_back({STDERR_FILENO, childOutput.Get()});
        } else {
            fds.push_back({STDOUT_FILENO, STDERR_FILENO});
        }
        if (childPassword)
            fds.push_back({kPppdPasswordFd, childPassword.Get()});
        fds.push_back({kPppdEventsFd, childEvents.Get()});
        return fds;
    }

    void CloseChildEnds()
    {
        childEvents.Reset();
        childPassword.Reset();
        childOutput.Reset();
    }
};

class PppdEndpoint final : public Endpoint {
public:
    PppdEndpoint() : mContext(std::make_unique<QObject>()) {}
    ~PppdEndpoint() override
    {
        *mAlive = false;
        StopNow();
        // The endpoint may be closed from inside its own event delivery (the notifier dials
        // again): the context object outlives this call, with its queued calls dropped.
        QObject* context = mContext.release();
        if (QCoreApplication::instance()) {
            QCoreApplication::removePostedEvents(context);
            context->deleteLater();
        } else {
            delete context;
        }
    }

    OSStatus InstallNotifier(Notifier notifier, void* context) override
    {
        mNotifier = notifier;
        mNotifierContext = context;
        return kStatusOK;
    }
    void RemoveNotifier() override
    {
        mNotifier = nullptr;
        mNotifierContext = nullptr;
    }
    OSStatus SetAsynchronous() override { return kStatusOK; } // every call returns at once
    OSStatus SetNonBlocking() override { return kStatusOK; }
    OSStatus SetProgressEvents(bool on) override
    {
        mProgress = on;
        return kStatusOK;
    }

    OSStatus OptionManagement(OptionRequest& request) override { return ApplyOption(request, mAccount); }

    OSStatus Dial() override
    {
        if (mChild.Running())
            return kStatusOutState;
        if (!QCoreApplication::instance())
            return kStatusOutState; // events need the main event loop
        mTranslator = PppdTranslator();
        mHangUpAsked = false;

        const PppdDialSettings settings = DialSettings(mAccount);
        DialPipes pipes;
        // pppd's own output is read always: its lines tell what the exit status cannot (a
        // connect script whose chat is missing); into the kavanti.ppp log when that is on.
        mChatMissing = false;
        mRemoteMessage.clear();
        if (const int err = pipes.Open(settings.setAccount, true))
            return PostOpenFailure(err);
        KProcess::SpawnOptions options;
        options.argv = PppdArguments(PppdProgram(), settings);
        options.fds = pipes.ChildFds();
        options.defaultSignals = true;
        // Stopping pppd stops its connect script with it, and a signal meant for Kavanti's own
        // group (a terminal's Ctrl+C) does not reach the link.
        options.ownProcessGroup = true;
        if (const int err = mChild.Spawn(options))
            return PostOpenFailure(err);
        pipes.CloseChildEnds();
        qCDebug(lcPPP) << "started" << QString::fromStdString(options.argv[0]) << "pid" << mChild.Pid();

        if (pipes.password)
            SendPassword(pipes.password);
        Watch(pipes);
        return kStatusOK;
    }

    OSStatus HangUp() override { return StopWithin(HangUpBoundMs()); }

    OSStatus Abort() override { return StopWithin(std::min(kAbortBoundMs, HangUpBoundMs())); }

    bool Running() const override { return mChild.Running(); }
    bool ChatMissing() const override { return mChatMissing; }
    std::string RemoteMessage() const override { return mRemoteMessage; }
    LinkCounters Counters() const override { return mTranslator.Counters(); }

    OSStatus Adopt(int pid) override
    {
        if (mChild.Running() || pid <= 0)
            return kStatusOutState;
        if (!QCoreApplication::instance())
            return kStatusOutState; // events need the main event loop
        Forget();
        // Its end is seen on a pidfd: it is not our child, so there is no wait status.
        if (const int err = mChild.Adopt(pid))
            return StatusFromErrno(err);
        mTranslator.AdoptRunningLink();
        mWatcher = std::make_unique<KChildWatcher>(mChild, [this] { OnEnded(); });
        qCDebug(lcPPP) << "took over the running pppd" << pid;
        return kStatusOK;
    }

private:
    static constexpr int kAbortBoundMs = 1000;

    // The pipe holds far more than a password: the write cannot block. pppd reads until end of
    // file, so the write end is closed at once. A program that ended already (a refused
    // option, a busy device) gives EPIPE: its exit reports the rest.
    void SendPassword(KFd& pipe)
    {
        KProcess::WriteAll(pipe.Get(), mAccount.password);
        pipe.Reset();
    }

    // From now on the program's lines and its end arrive on the event loop.
    void Watch(DialPipes& pipes)
    {
        mEventLines = std::make_unique<KPipeLines>(
            std::move(pipes.events), [this](std::string_view text) { OnEventLine(text); }, false);
        if (pipes.output)
            mOutputLines = std::make_unique<KPipeLines>(
                std::move(pipes.output),
                [this](std::string_view text) {
                    // The shell's words for a program it cannot find ("sh: 1: exec: /usr/sbin/chat:
                    // not found"), or the kernel's when the connect line names chat directly.
                    if (text.find("chat: not found") != std::string_view::npos ||
                        (text.find("chat") != std::string_view::npos &&
                         text.find("No such file or directory") != std::string_view::npos))
                        mChatMissing = true;
                    // The service's own words on the end of the link (a locked account, no credit).
                    constexpr std::string_view kRemote = "Remote message:";
                    if (const size_t at = text.find(kRemote); at != std::string_view::npos) {
                        std::string_view said = text.substr(at + kRemote.size());
                        while (!said.empty() && (said.front() == ' ' || said.front() == '\t')) said.remove_prefix(1);
                        while (!said.empty() && (said.back() == '\r' || said.back() == ' ')) said.remove_suffix(1);
                        mRemoteMessage.assign(said.substr(0, 200));
                    }
                    qCDebug(lcPPP).noquote() << "pppd:" << QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
                },
                true);
        mWatcher = std::make_unique<KChildWatcher>(mChild, [this] { OnEnded(); });
    }

    // SIGTERM now, SIGKILL once `boundMs` has passed without the program's end.
    OSStatus StopWithin(int boundMs)
    {
        if (!mChild.Running())
            return kStatusOK; // no link: nothing to hang up
        mHangUpAsked = true;
        mWatcher->StopWithin(boundMs);
        return kStatusOK;
    }

    OSStatus PostOpenFailure(int err)
    {
        Post({kEventOpenComplete, StatusFromErrno(err), 0});
        return kStatusOK;
    }

    void Post(const Event& e)
    {
        mQueue.push_back(e);
        if (!mDrainScheduled) {
            mDrainScheduled = true;
            QMetaObject::invokeMethod(mContext.get(), [this] { Drain(); }, Qt::QueuedConnection);
        }
    }

    // Hands the queued events to the notifier one at a time. The notifier may dial again or
    // close this endpoint; a nested event loop inside it must not deliver the next event early.
    void Drain()
    {
        mDrainScheduled = false;
        if (mDelivering)
            return;
        auto alive = mAlive;
        mDelivering = true;
        while (!mQueue.empty()) {
            Event e = mQueue.front();
            mQueue.pop_front();
            if (IsProgressEvent(e.code) && !mProgress)
                continue;
            if (mNotifier)
                mNotifier(mNotifierContext, e.code, e.result, e.cookie);
            if (!*alive)
                return;
        }
        mDelivering = false;
    }

    void OnEventLine(std::string_view text)
    {
        EventLine line;
        if (ParseEventLine(text, line))
            for (const Event& e : mTranslator.OnLine(line))
                Post(e);
    }

    void OnEnded()
    {
        const bool ownChild = mChild.IsOwnChild();
        int waitStatus = -1;
        if (!mChild.TryReap(&waitStatus))
            return;
        // A link taken over is not our child: its status is not ours to know, and a link that
        // ends is a link down.
        int exitStatus = 0;
        if (ownChild)
            exitStatus = waitStatus != -1 ? PppdExitStatus(waitStatus, mHangUpAsked) : kPppdExitFatal;
        // Lines written before the exit are all in the pipes now.
        if (mEventLines)
            mEventLines->ReadAvailable();
        if (mOutputLines)
            mOutputLines->ReadAvailable();
        qCDebug(lcPPP, "pppd ended: %d, %s", exitStatus, ExitStatusText(exitStatus).c_str());
        const bool asked = mHangUpAsked;
        Forget();
        for (const Event& e : mTranslator.OnExit(exitStatus, asked))
            Post(e);
    }

    void Forget()
    {
        mHangUpAsked = false;
        mWatcher.reset();
        mEventLines.reset();
        mOutputLines.reset();
    }

    // Closing the endpoint ends its pppd: SIGTERM, a bounded wait, then SIGKILL; always reaped.
    void StopNow()
    {
        if (!mChild.Running())
            return;
        mChild.Stop(HangUpBoundMs());
        Forget();
    }

    std::unique_ptr<QObject> mContext;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    Notifier mNotifier = nullptr;
    void* mNotifierContext = nullptr;
    bool mProgress = false;
    PppdAccount mAccount;

    KChildProcess mChild; // our pppd, or one an earlier run left up
    bool mHangUpAsked = false;
    bool mChatMissing = false; // the last dial's output said chat could not be found
    std::string mRemoteMessage; // the service's "Remote message:" of the last dial
    std::unique_ptr<KChildWatcher> mWatcher;
    std::unique_ptr<KPipeLines> mEventLines, mOutputLines;
    PppdTranslator mTranslator;

    std::deque<Event> mQueue;
    bool mDrainScheduled = false;
    bool mDelivering = false;
};

class PppdTransportImpl final : public Transport {
public:
    OSStatus Init() override
    {
        // Events travel through the Qt event loop of the main thread.
        if (!QCoreApplication::instance())
            return kStatusOutState;
        mOpen = true;
        return kStatusOK;
    }
    void Close() override
    {
        mEndpoints.clear();
        mOpen = false;
    }
    Endpoint* OpenEndpoint(OSStatus* error) override
    {
        if (!mOpen) {
            if (error)
                *error = kStatusOutState;
            return nullptr;
        }
        mEndpoints.push_back(std::make_unique<PppdEndpoint>());
        if (error)
            *error = kStatusOK;
        return mEndpoints.back().get();
    }
    bool GetIndexedPort(PortRecord& record, uint32_t index) override
    {
        // A walk starts at index 0: read the ports once per walk, so the indexes of one walk
        // all refer to the same reading.
        if (index == 0 || mPorts.empty()) {
            mPorts.clear();
            if (KPorts::ListPorts(mPorts) != kStatusOK)
                mPorts.clear();
        }
        if (index >= mPorts.size())
            return false;
        record = mPorts[index];
        record.ref = index + 1;
        return true;
    }
    uint16_t GetDeviceType(uint32_t portRef) override
    {
        if (portRef == 0 || portRef > mPorts.size())
            return 0;
        return mPorts[portRef - 1].deviceType;
    }

private:
    std::vector<PortRecord> mPorts;
    bool mOpen = false;
    std::vector<std::unique_ptr<PppdEndpoint>> mEndpoints;
};

Transport* gTransport = nullptr;

} // namespace

Transport& PppdTransport()
{
    // Never destroyed: the link outlives the application's end as the endpoint is not closed
    // then, and nothing of Qt may run after the application object is gone.
    static PppdTransportImpl* transport = new PppdTransportImpl;
    return *transport;
}

Transport& CurrentTransport()
{
    return gTransport ? *gTransport : PppdTransport();
}

void SetTransport(Transport* transport)
{
    gTransport = transport;
}

} // namespace KPPP

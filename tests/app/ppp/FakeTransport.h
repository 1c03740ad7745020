// A transport that records what the controller asks of the endpoint, for the controller's
// tables of cases; events are fed to CPPPControl::EndpointNotifier by the test.
#pragma once

#include "platform/ppp/KPPPEndpoint.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One log is shared by the transport and every endpoint it opens, since each FakeEndpoint keeps a
// reference to it, so transport and endpoint calls land in a single list in the order they
// happened.
struct FakeEndpointLog {
    std::vector<std::string> calls;            // "open", "options:<name>", "dial", "hangup", "close", ...
    // Each option name keeps only the last value sent, so an option sent twice shows its second
    // value here while calls shows both sends.
    std::map<uint32_t, std::string> options;   // option name -> value as text (alerts: "0")
    // Counts only opens that succeeded; a failed open is still logged as "open" in calls.
    int endpointsOpened = 0;
};

// The test, or the transport's configure callback, sets the public fields below before the
// controller first uses the endpoint; OptionManagement and Dial read them on every call.
class FakeEndpoint final : public KPPP::Endpoint {
public:
    explicit FakeEndpoint(FakeEndpointLog& log) : mLog(log) {}
    // An option missing from verdicts gets kOptionSuccess written into the header it returns.
    std::map<uint32_t, uint32_t> verdicts; // option name -> status written back (default success)
    // Checked before verdicts: a listed option returns this result and its buffer is not written
    // back, so the controller sees the status it sent.
    std::map<uint32_t, OSStatus> errors;   // option name -> OptionManagement's result
    // Each OptionManagement call first decrements this while it is above zero and returns
    // kStatusStateChange without reading the buffer; with 2, the first two calls log "busy" and
    // the third is handled.
    int stateChanges = 0;                  // answers -3168 this many times first
    OSStatus dialResult = 0;

    // Keeps the notifier and its context so the test can feed events through them later; only the
    // latest pair is kept.
    OSStatus InstallNotifier(KPPP::Notifier n, void* c) override
    {
        notifier = n;
        context = c;
        mLog.calls.push_back("notifier");
        return 0;
    }
    void RemoveNotifier() override
    {
        // Clears only the notifier, so context keeps its old value.
        notifier = nullptr;
        mLog.calls.push_back("remove-notifier");
    }
    OSStatus SetAsynchronous() override { return 0; }
    OSStatus SetNonBlocking() override { return 0; }
    OSStatus SetProgressEvents(bool on) override
    {
        mLog.calls.push_back(on ? "progress-on" : "progress-off");
        return 0;
    }
    // Logs the option, records its value and declared length, then answers with the configured
    // error or writes back a status.
    OSStatus OptionManagement(KPPP::OptionRequest& r) override
    {
        if (stateChanges > 0) {
            --stateChanges;
            mLog.calls.push_back("busy");
            return KPPP::kStatusStateChange;
        }
        KPPP::OptionHeader h;
        // The header is copied out and, at the end, copied back with memcpy rather than reached
        // through a cast, so the buffer need not be aligned for OptionHeader.
        std::memcpy(&h, r.buffer, sizeof h);
        const char* value = reinterpret_cast<const char*>(r.buffer + KPPP::kOptionHeaderSize);
        // Alerts and idle seconds carry a 32-bit number after the header and are logged in
        // decimal. Any other option is read as text up to its first NUL or h.length - 16 bytes, so
        // a length of 20 gives at most four characters.
        std::string text = h.name == KPPP::kOptionAlerts || h.name == KPPP::kOptionIdleSeconds ? std::to_string(*reinterpret_cast<const uint32_t*>(value))
                                                         : std::string(value, strnlen(value, h.length - 16));
        mLog.calls.push_back("option:" + std::to_string(h.name));
        mLog.options[h.name] = text;
        // Kept so a test can check the length the controller put in each header.
        lengths[h.name] = h.length;
        if (auto e = errors.find(h.name); e != errors.end())
            return e->second;
        auto v = verdicts.find(h.name);
        // Only the status field changes; the rest of the header goes back as the controller sent
        // it.
        h.status = v != verdicts.end() ? v->second : KPPP::kOptionSuccess;
        std::memcpy(r.buffer, &h, sizeof h);
        return 0;
    }
    OSStatus Dial() override
    {
        mLog.calls.push_back("dial");
        return dialResult;
    }
    OSStatus HangUp() override
    {
        mLog.calls.push_back("hangup");
        return 0;
    }

    // Returns a copy of the counters field, so a test sets what the link reports by assigning that
    // field.
    KPPP::LinkCounters Counters() const override { return counters; }

    KPPP::Notifier notifier = nullptr;
    void* context = nullptr;
    std::map<uint32_t, uint32_t> lengths;
    KPPP::LinkCounters counters; // what the link has reported so far

private:
    FakeEndpointLog& mLog;
};

class FakeTransport final : public KPPP::Transport {
public:
    FakeEndpointLog log;
    OSStatus initResult = 0;
    OSStatus openResult = 0;
    // The record at index i is handed out with ref i + 100, and GetDeviceType maps the ref back to
    // the same entry.
    std::vector<std::pair<KPPP::PortRecord, uint16_t>> ports; // record, device type
    // Applied to every endpoint the transport opens.
    std::function<void(FakeEndpoint&)> configure;

    OSStatus Init() override
    {
        log.calls.push_back("init");
        return initResult;
    }
    // Destroys the endpoint, so a pointer the controller got from OpenEndpoint no longer refers to
    // a live object after Close.
    void Close() override
    {
        log.calls.push_back("close");
        endpoint.reset();
    }
    // On failure it stores openResult, returns null and leaves any earlier endpoint in place. On
    // success it replaces and destroys the earlier endpoint.
    KPPP::Endpoint* OpenEndpoint(OSStatus* error) override
    {
        log.calls.push_back("open");
        *error = openResult;
        if (openResult != 0)
            return nullptr;
        endpoint = std::make_unique<FakeEndpoint>(log);
        ++log.endpointsOpened;
        // Runs before the pointer is returned, so the endpoint's settings are in place before the
        // controller's first call on it.
        if (configure)
            configure(*endpoint);
        return endpoint.get();
    }
    bool GetIndexedPort(KPPP::PortRecord& record, uint32_t index) override
    {
        if (index >= ports.size())
            return false;
        record = ports[index].first;
        // For example, index 2 gives ref 102, and GetDeviceType(102) reads ports[2]. A ref below
        // 100 or past the list makes at() throw.
        record.ref = index + 100;
        return true;
    }
    uint16_t GetDeviceType(uint32_t ref) override { return ports.at(ref - 100).second; }

    std::unique_ptr<FakeEndpoint> endpoint;
};

// Installs the fake for the life of the object.
struct ScopedTransport {
    // The transport is installed on construction and cleared on destruction, so it must outlive
    // this object.
    explicit ScopedTransport(KPPP::Transport& t) { KPPP::SetTransport(&t); }
    ~ScopedTransport() { KPPP::SetTransport(nullptr); }
};

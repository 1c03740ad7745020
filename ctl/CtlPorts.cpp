// kavanti-ctl ports: the network ports as set creation sees them, and the card's port as the
// PPP controller's discovery finds it.
#include "ctl/Commands.h"
#include "platform/shell/KSay.h"

#include "NetSCF/NetSCFPortScanner.h"
#include "platform/ports/KPortHolder.h"
#include "platform/ports/KPorts.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// These dictionary keys are copied in this order into each port's JSON object and printed in this
// order. A key that is absent, or holds neither a string nor a number, is left out.
const char* const kKeys[] = {"UserDefinedName", "DeviceName", "Hardware", "Type",
                             "SubType", "MACAddress", "HardwareVariant", "SortOrder"};

} // namespace

// Reads the ports and discovers the card, builds one JSON document, and then prints it either as
// JSON or as text. Exit status 1 means the port scan failed.
int CtlPorts(const std::vector<std::string>& args)
{
    bool json = false;
    if (const int exit = CtlParseJsonOnly(args, "usage: kavanti-ctl ports [--json]",
                                          "Lists the machine's network ports in the order a new location gets its services,\n"
                                          "and the card's port as discovery finds it, with what holds it when\n"
                                          "something does (a process, a lock file in /var/lock, a stale lock),\n"
                                          "or why this user cannot open it (its group, a missing device node).\n",
                                          json);
        exit >= 0)
        return exit;
    PRef<PArray> ports;
    if (OSStatus st = NetSCCreatePortArray(ports)) {
        KLog::Say("ports: the ports could not be read (status %d)", static_cast<int>(st));
        return 1;
    }
    KPorts::PortRecord card;
    // Discovery runs before the document is built, and haveCard gates both cardPort and the holder
    // lookup.
    const bool haveCard = KPorts::FindCardPort(card);

    nlohmann::ordered_json j;
    j["ports"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < ports->Count(); ++i) {
        const PDictionary* d = ports->AtAs<PDictionary>(i);
        // An entry that is not a dictionary is skipped, not added as an empty object.
        if (!d) continue;
        nlohmann::ordered_json p = nlohmann::ordered_json::object();
        for (const char* key : kKeys) {
            // A string value wins over a number under the same key. Numbers are stored as 64-bit
            // integers.
            if (const PString* s = d->GetAs<PString>(key)) p[key] = s->UTF8();
            else if (const PNumber* n = d->GetAs<PNumber>(key)) p[key] = n->Int64();
        }
        j["ports"].push_back(p);
    }
    // cardPort is null when discovery found no card, so heldBy and cannotOpen never appear then.
    j["cardPort"] = haveCard ? nlohmann::ordered_json{{"path", card.portName}, {"deviceName", card.moduleName}}
                             : nlohmann::ordered_json();
    // When pppd could not lock or open the port, this says who has it, or why it cannot be opened.
    KPortHolder::Holder holder;
    if (haveCard) {
        holder = KPortHolder::Find(card.portName);
        nlohmann::ordered_json h;
        // kFree yields a "stale-lock" entry only when a stale pid was recorded, and otherwise
        // nothing. kOurLink and kOther report the pid, with kavantiLink added for kOurLink.
        // kUnseen yields "unseen", and any other kind leaves h null.
        switch (holder.kind) {
        case KPortHolder::Kind::kFree:
            if (holder.stalePid > 0) h = {{"kind", "stale-lock"}, {"pid", holder.stalePid}};
            break;
        case KPortHolder::Kind::kOurLink:
        case KPortHolder::Kind::kOther:
            h = {{"kind", holder.byLockFile ? "lock-file" : "process"}, {"pid", holder.pid}};
            if (!holder.program.empty()) h["command"] = holder.program;
            if (holder.kind == KPortHolder::Kind::kOurLink) h["kavantiLink"] = true;
            break;
        case KPortHolder::Kind::kUnseen: h = {{"kind", "unseen"}}; break;
        default: break;
        }
        // heldBy and cannotOpen exclude each other: cannotOpen is built only when no holder entry
        // was made and the holder reports the port as unusable.
        if (!h.is_null()) {
            if (!holder.lockFile.empty()) h["lockFile"] = holder.lockFile;
            h["text"] = KPortHolder::Describe(holder);
            h["mend"] = KPortHolder::Mend(holder, card.portName);
            j["cardPort"]["heldBy"] = h;
        } else if (holder.Unusable()) {
            // Only kDenied is reported as "denied"; every other unusable kind is reported as
            // "missing".
            nlohmann::ordered_json c = {{"kind", holder.kind == KPortHolder::Kind::kDenied ? "denied" : "missing"}};
            if (!holder.nodeGroup.empty()) c["group"] = holder.nodeGroup;
            c["text"] = KPortHolder::Describe(holder);
            c["mend"] = KPortHolder::Mend(holder, card.portName);
            j["cardPort"]["cannotOpen"] = c;
        }
    }

    if (json) {
        std::printf("%s\n", CtlDump(j).c_str());
        return 0;
    }
    for (const auto& p : j["ports"]) {
        // Each port's heading is its UserDefinedName, or "?" when the entry had none.
        std::printf("%s\n", p.value("UserDefinedName", std::string("?")).c_str());
        for (const char* key : kKeys) {
            // The heading key and any key this port lacks are skipped; numbers are printed through
            // dump.
            if (std::string(key) == "UserDefinedName" || !p.contains(key)) continue;
            const auto& v = p[key];
            std::printf("  %-16s %s\n", key, v.is_string() ? v.get<std::string>().c_str() : v.dump().c_str());
        }
    }
    if (haveCard) std::printf("Card port: %s (%s)\n", card.portName.c_str(), card.moduleName.c_str());
    else std::printf("Card port: none found\n");
    // The text is produced again from the holder rather than read from the JSON, so it matches the
    // heldBy entry's text and mend fields.
    if (haveCard && j["cardPort"].contains("heldBy"))
        std::printf("  Held by: %s. Mend: %s\n", KPortHolder::Describe(holder).c_str(),
                    KPortHolder::Mend(holder, card.portName).c_str());
    if (haveCard && j["cardPort"].contains("cannotOpen"))
        std::printf("  Cannot be opened: %s. Mend: %s\n", KPortHolder::Describe(holder).c_str(),
                    KPortHolder::Mend(holder, card.portName).c_str());
    return 0;
}

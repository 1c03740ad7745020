// One dial attempt as the ledger keeps it, and the totals of a run of attempts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct LedgerRow {
    int64_t id = 0;
    int64_t start = 0;                 // Unix seconds
    std::optional<int64_t> end;        // none while the attempt runs
    int64_t seconds = 0;               // time connected
    uint64_t bytesIn = 0, bytesOut = 0;
    std::string cause;                 // an end cause's name; "" while the attempt runs
    int exitStatus = -1;               // pppd's, or -1 when there was none
    std::optional<int32_t> remainingBefore, remainingAfter; // prepaid minutes, when known
    std::string accessPoint;           // the number dialled
    std::string remoteMessage;         // the service's message, if any (UTF-8)
};

struct LedgerTotals {
    int64_t seconds = 0;
    uint64_t bytesIn = 0, bytesOut = 0;
    int64_t attempts = 0;
    int64_t failures = 0; // attempts that ended with a failure cause

    void Add(const LedgerRow& row);
};

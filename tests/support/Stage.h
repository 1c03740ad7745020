// Where a test or a benchmark finds what the build staged (programs, shipped resources, the pppd
// plugin): KAVANTI_STAGE, which tests/support/TestEnv.cpp sets for every test and benchmark
// program unless a developer points it at another build.
#pragma once

#include <cstdlib>
#include <string>

inline std::string StagePath(const std::string& rel)
{
    const char* stage = std::getenv("KAVANTI_STAGE");
    return std::string(stage ? stage : "") + "/" + rel;
}

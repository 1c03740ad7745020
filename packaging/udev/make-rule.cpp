// Writes the package's ModemManager rule (77-kavanti.rules) from the port reader's table of
// cards, so the two cannot drift apart.
#include "platform/ports/KPorts.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string rule = KPorts::ModemManagerIgnoreRule();
    const bool ok = std::fwrite(rule.data(), 1, rule.size(), f) == rule.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

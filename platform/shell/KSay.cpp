#include "platform/shell/KSay.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace KLog {

namespace {
const char* gProgram = nullptr;
NoteRoute gStoreRoute;

std::string Format(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(length > 0 ? size_t(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data());
}
} // namespace

void RouteStoreNotes(NoteRoute route)
{
    gStoreRoute = route;
}

bool StoreNotes()
{
    return gStoreRoute.enabled && gStoreRoute.write && gStoreRoute.enabled();
}

void StoreNote(const char* format, ...)
{
    if (!StoreNotes()) return;
    const int saved = errno;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    gStoreRoute.write(text.c_str());
    errno = saved;
}

void SetProgram(const char* name)
{
    gProgram = name;
}

const char* Program()
{
    if (gProgram && *gProgram) return gProgram;
    return program_invocation_short_name;
}

std::string Line(const char* text)
{
    std::string line = Program();
    line += ": ";
    line += text;
    if (line.empty() || line.back() != '\n') line += '\n';
    return line;
}

void Say(const char* format, ...)
{
    const int saved = errno;  // callers often say strerror(errno) after this
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    const std::string line = Line(text.c_str());
    // One write keeps the line whole when the helper tool and the window write at once.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    errno = saved;
}

}  // namespace KLog

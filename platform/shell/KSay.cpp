/*
 * Provides the shared note and message output. Store and library notes go through NoteRoute
 * callbacks when routed. An unrouted library note falls back to stderr. Say writes "program:
 * text\n" to stderr in a single write. Every writer keeps errno unchanged for the caller.
 */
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
NoteRoute gLibraryRoute;

std::string Format(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // The first call only measures, using a copy, because formatting consumes a va_list. For "%d"
    // with 42, length is 2 and the buffer holds 3.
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
    // Both callbacks must be set, and enabled() is only asked once both exist.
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

void RouteLibraryNotes(NoteRoute route)
{
    gLibraryRoute = route;
}

void LibraryNote(const char* format, ...)
{
    const int saved = errno;
    const bool routed = gLibraryRoute.enabled && gLibraryRoute.write;
    // A routed note whose category is off is not even formatted.
    if (routed && !gLibraryRoute.enabled()) return;
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    if (routed) {
        gLibraryRoute.write(text.c_str());
    } else {
        if (text.empty() || text.back() != '\n') text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    errno = saved;
}

void SetProgram(const char* name)
{
    gProgram = name;
}

const char* Program()
{
    if (gProgram && *gProgram) return gProgram;
    // Without a name set, the glibc short invocation name is used.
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
    const int saved = errno; // callers often say strerror(errno) after this
    // On the stack first: the helper tool says "out of memory" through here too.
    char small[2048];
    int prefix = std::snprintf(small, sizeof small, "%s: ", Program());
    // A prefix that does not fit is dropped rather than cutting into the message.
    if (prefix < 0 || size_t(prefix) >= sizeof small) prefix = 0;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(small + prefix, sizeof small - size_t(prefix), format, copy);
    va_end(copy);
    std::string big;
    const char* text = small;
    size_t size = size_t(prefix) + (length > 0 ? size_t(length) : 0);
    // Taken when the text was truncated or leaves no room for an added newline. For example, an
    // 8-byte prefix plus 2040 bytes gives size 2048, so the text moves to the heap.
    if (size + 1 >= sizeof small) {
        try {
            big.assign(small, size_t(prefix));
            big.resize(size + 1);
            std::vsnprintf(big.data() + prefix, big.size() - size_t(prefix), format, args);
            big.resize(size);
            if (big.empty() || big.back() != '\n') big += '\n';
            text = big.c_str();
            size = big.size();
        } catch (...) {
            // If allocation fails, the truncated stack text is used. Its first 2046 bytes plus a
            // newline are written as 2047 bytes.
            size = sizeof small - 2; // cut short rather than lost
            small[size++] = '\n';
        }
    } else if (size == 0 || small[size - 1] != '\n') {
        // There is room here, since size + 1 is below the buffer size.
        small[size++] = '\n';
    }
    va_end(args);
    // One write keeps the line whole when the helper tool and the window write at once.
    std::fwrite(text, 1, size, stderr);
    std::fflush(stderr);
    errno = saved;
}

}  // namespace KLog

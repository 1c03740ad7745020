#pragma once
// Messages for people on standard error, one line each, "<program>: <text>", so every line a
// program writes carries the same prefix. No Qt here: KavantiTool and the store use it too.

#include <string>

namespace KLog {

// The prefix; main sets it once before anything is said. Until then it is the name the program
// was started under.
void SetProgram(const char* name);
const char* Program();

// Writes "<program>: <formatted text>\n" to standard error in one write. A trailing newline in the
// text is not doubled.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug lines of the network-preferences store, which has no Qt because the helper tool shares
// it. They go nowhere until a program with Qt's log categories routes them to kavanti.store
// (KLog.cpp does so wherever it is linked in).
struct NoteRoute {
    bool (*enabled)() = nullptr;
    void (*write)(const char* text) = nullptr;
};
void RouteStoreNotes(NoteRoute route);
bool StoreNotes();
void StoreNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lines of the network-preferences library (its invariant checks, the port scanner's notes).
// A program with Qt routes them to kavanti.netscf, where they are off unless turned on; without
// a route (KavantiTool run by hand) they go to standard error as written.
void RouteLibraryNotes(NoteRoute route);
void LibraryNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same line as a string, for the callers and tests that want it rather than the write.
std::string Line(const char* text);

}  // namespace KLog

// Console output: standard output and standard error.
//
// Standard output goes out in the console's narrow encoding: on Windows the
// ANSI code page; on POSIX the character set of the user's locale (LC_ALL,
// LC_CTYPE, LANG), so a UTF-8 locale prints UTF-8 and the C locale ASCII.
// A character the encoding cannot represent becomes '?' on POSIX; on Windows
// it becomes what the system's conversion makes of it, a similar character
// where the code page has one (L for Ł in 1252), else '?'. Standard error
// keeps every character of every name instead (see WriteErr). Output errors (a
// closed pipe, a full disk) never end the run: the first one on standard
// output is reported once on standard error, as "Cannot write standard
// output: <reason>", and later ones pass in silence.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` converted to the console's narrow encoding: on POSIX '?' stands
// for each character it cannot represent, on Windows the system's similar
// character or '?'. On POSIX with a UTF-8 locale, units that stand for bytes
// of a non-UTF-8 file name turn back into those bytes. Safe on several
// threads at once.
std::string ToConsoleEncoding(std::u16string_view text);

// Writes wide text to standard output, converted by ToConsoleEncoding.
void WriteOut(std::u16string_view text);

// Writes bytes to standard output unchanged. A failed write is reported as
// the header says.
void WriteOutBytes(std::string_view bytes);

// Writes wide text to standard error at once, keeping every character of
// it, so that each name it holds stays traceable to its file: where
// standard error is a pipe or a file, as UTF-8 (on POSIX the lossless form,
// so that a name that is no UTF-8 keeps its bytes); on a Windows console
// through the console's wide output; on a POSIX terminal converted by
// ToConsoleEncoding (the locale's character set).
void WriteErr(std::u16string_view text);

// The same as WriteErr, named for what must stay traceable to its file (the
// records of a log that could not be written).
void WriteErrExact(std::u16string_view text);

// Hands buffered standard output to the system; a failure is reported as
// the header says. The program ends through it, so that an error of the
// last buffer is not lost.
void FlushOut();

// The system's text for the error of a failed write to a standard stream,
// given the run-time's errno right after it. On Windows the system's own
// error of that write is described when the run-time kept one.
std::u16string StreamErrorText(int crtErrno);

// True when standard error is a terminal (a console window on Windows), not
// a pipe or a file.
bool IsErrorTerminal();

}  // namespace platform

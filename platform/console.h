// Console output: standard output and standard error.
//
// Wide text goes out in the console's narrow encoding: on Windows the ANSI
// code page; on POSIX the character set of the user's locale (LC_ALL,
// LC_CTYPE, LANG), so a UTF-8 locale prints UTF-8 and the C locale ASCII.
// A character the encoding cannot represent becomes '?' on POSIX; on Windows
// it becomes what the system's conversion makes of it, a similar character
// where the code page has one (L for Ł in 1252), else '?'. Output errors (a
// closed pipe, a full disk) are ignored: they never end the run.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` converted to the console's narrow encoding: on POSIX '?' stands
// for each character it cannot represent, on Windows the system's similar
// character or '?'. On POSIX with a UTF-8 locale, units that stand for bytes
// of a non-UTF-8 file name turn back into those bytes.
std::string ToConsoleEncoding(std::u16string_view text);

// Writes wide text to standard output, converted by ToConsoleEncoding.
void WriteOut(std::u16string_view text);

// Writes bytes to standard output unchanged.
void WriteOutBytes(std::string_view bytes);

// Writes wide text to standard error, converted by ToConsoleEncoding, at once.
void WriteErr(std::u16string_view text);

// Hands buffered standard output to the system.
void FlushOut();

// True when standard error is a terminal (a console window on Windows), not
// a pipe or a file.
bool IsErrorTerminal();

}  // namespace platform

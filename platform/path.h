// Path tests and path division.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True when `path` names an existing directory; links are followed, and a
// relative path is taken against the current directory.
bool IsDirectory(std::u16string_view path);

// True when `path` names anything that exists (file, directory, other).
bool PathExists(std::u16string_view path);

// True when the text has the form of a network path: it begins with two
// backslashes (as a name in the \\?\ form does too). A test of the text
// alone.
bool IsUncPath(std::u16string_view path);

// The length of `path` in UTF-16 units as the 260-unit limit of a path
// counts it: on Windows without a leading "\\?\" (and "\\?\UNC\" counts as
// the two backslashes of the plain form), so that a name reaches as far
// with the prefix as without it; on POSIX its size.
size_t PathLengthForLimit(std::u16string_view path);

// True when a command-line argument is a switch argument. On Windows: its
// first character is '-' or '/'. On POSIX, where every absolute path begins
// with '/', an argument that begins with '/' is a switch only when it holds
// no further '/' and names nothing that exists; one that begins with '-' is
// always a switch.
bool IsSwitchArgument(std::u16string_view arg);

// True when a command-line argument holds a double quote that the rules for
// dividing the command line left in it: on Windows, where a backslash
// before a closing quote keeps that quote, and what follows it up to the
// next quote, in the argument (no file name holds a quote there); never on
// POSIX, whose shell takes its quotes away and where a name may hold one.
bool HoldsSwallowedQuote(std::u16string_view arg);

// Removes the double quote at each end when the text both begins and ends
// with one (a lone '"' is both, and goes); otherwise leaves it alone.
void UnquoteSpaces(std::u16string& path);

// Appends `more` to `path` with exactly one separator between the two ('/'
// on POSIX, a backslash on Windows): separators at the end of `path` and at
// the start of `more` are dropped first. An empty `path` becomes what is
// left of `more`; a `path` of separators alone (the root) keeps one.
void AppendPath(std::u16string& path, std::u16string_view more);

// The four parts of a path, as the path division gives them.
struct PathParts {
  std::u16string drive;      // "C:" or empty
  std::u16string directory;  // up to and including the last '\' or '/'
  std::u16string fileName;   // up to the last '.' after the directory
  std::u16string extension;  // from that '.' to the end
};

// Divides `path` into drive, directory, file name and extension. The drive is
// the first two characters when the second is ':'; the directory runs to the
// last '\' or '/' (both count alike, on every platform); the extension starts
// at the last '.' that follows the directory. The parts have fixed
// capacities, terminator included: drive 3, directory 260, file name 256,
// extension 256. When a part does not fit, every part comes back empty and
// the result is false.
bool SplitPath(std::u16string_view path, PathParts& parts);

}  // namespace platform

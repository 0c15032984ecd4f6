// Hints on standard error: one line that says what a run did not use or
// could not do, where standard output alone would leave the user guessing.
// Standard output, the exit code and the log are never touched by them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"

namespace app {

// The lines, each ending in "\n", for what a completed scan of `args`
// recorded in `scan`, in the order of the arguments:
//   "Ignored '<arg>': not a folder, drawing, wildcard, log file name or code
//   page", with its likely cause in parentheses where one is known: a
//   quote that a backslash kept in the argument (Windows), a name that ends
//   in ".znf" in another case (and the wildcard that reaches it), a log
//   file name whose ".log" or ".txt" is in another case;
//   "Ignored '<arg>': a code page was already selected";
//   "Ignored '<arg>': only one <drawing|folder|wildcard|log file> per run
//   (quote a wildcard to convert several drawings)" (without the advice
//   when a folder with a log file's name took its place);
//   "Taken '<arg>' as the folder to search, not as a log file name: a
//   folder of that name exists", for the folder that the run searches when
//   its name holds ".txt" or ".log";
//   three or more of one of these kinds (for "only one", of one kind of
//   argument) make one line at the first one's place instead: "Ignored <n>
//   <arguments|code pages|drawings|folders|wildcards|log files>, from
//   '<first>' to '<last>': <reason>", the reason of many drawings naming
//   the likely cause, a wildcard without quotes that the shell expanded;
//   and, when the folder stayed empty because a wildcard needed the current
//   folder, "Cannot read the current folder: <reason>" at that wildcard's
//   place. Arguments and reasons are shown with their control characters
//   escaped.
std::vector<std::u16string> ScanHints(const std::vector<std::u16string>& args, const ScanResult& scan,
                                      const RunState& state);

// "No code page selected\n".
std::u16string NoSelectionHint();

// "No folder, drawing or wildcard named: the current folder '<dir>' was not
// searched (name "." to search it)\n", for a run that names nothing to
// search or convert; without the folder's name when it cannot be read.
std::u16string NothingNamedHint();

// "No drawings found for '<arg>'\n", for a search that listed nothing.
std::u16string NothingFoundHint(const std::u16string& arg);

// "Cannot search '<folder>': <reason>\n", for a folder the search could not
// enter.
std::u16string CannotSearchHint(const std::u16string& folder, const std::u16string& reason);

// "Following the link '<link>' to '<target>', outside the folder
// searched\n", for a subfolder that the search enters through a link that
// leads out of the folder it started in.
std::u16string LeavesStartHint(const std::u16string& link, const std::u16string& target);

// "Not entering '<folder>': its listing repeats that of '<ancestor>', a
// folder it is inside\n", for a subfolder that a share shows again under a
// new name (a link to a folder above it, followed by the server).
std::u16string RepeatsAncestorHint(const std::u16string& folder, const std::u16string& ancestor);

// "Cannot convert '<path>': <reason>\n", for a drawing that failed, the path
// shown with its control characters escaped; an empty reason stands for
// "out of memory".
std::u16string CannotConvertHint(std::u16string_view path, std::u16string_view reason);

// "Changed '<path>', but the system reported: <reason>\n", for a drawing
// whose change was made and recorded while the system reported an error (a
// write that was done and then failed, a close that failed after it).
std::u16string ChangedWithErrorHint(std::u16string_view path, std::u16string_view reason);

// "Cannot restore '<path>': <reason>\n", for a drawing an undo left alone,
// as CannotConvertHint.
std::u16string CannotRestoreHint(std::u16string_view path, std::u16string_view reason);

// "<failed> of <total> drawings could not be converted\n" ("restored" in an
// undo).
std::u16string FailedDrawingsHint(size_t failed, size_t total, bool undo = false);

// "Nothing to undo: name the log file of the run to undo\n".
std::u16string NothingToUndoHint();

// "Cannot undo '<log>': line <line>: <what>\n" for a log that does not read
// as one; without "line <line>: " when `line` is 0 (the file itself cannot
// be read, `what` the system's reason).
std::u16string UndoLogHint(const std::u16string& log, size_t line, const std::u16string& what);

// "Cannot undo '<log>': it would be the undo's own log too (name another
// log file for the undo)\n".
std::u16string UndoOwnLogHint(const std::u16string& log);

// "<count> of <total> records name ANSI_1252 as the original code page,
// which the log writes for a mark outside the table too: they cannot be
// told apart, and those drawings are restored to ANSI_1252\n".
std::u16string Ansi1252RecordsHint(size_t count, size_t total);

// The reason why the current folder cannot be read now: the system's text
// for the error (a name too long for one of 260 characters or more);
// "unknown error" when it can be read after all.
std::u16string CurrentDirFailureReason();

}  // namespace app

// The command line: the run state, the classification of each argument and
// the switch tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// What the arguments have said so far.
struct RunState {
  std::u16string strFolder;
  std::u16string strPattern;
  std::u16string strDrawingFile;
  std::u16string strLogFile;
  bool bSubfolders = false;
  bool bPreview = false;  // switch token "n": show what the run would change, write nothing
  // Switch token "u": the run undoes the log strUndoLog (the first log name
  // given), and strLogFile is the second log name, or empty.
  bool bUndo = false;
  std::u16string strUndoLog;
  bool bSelectionFound = false;
  int32_t nCodePageIndex = 0;  // 0: no selection recognised (every selectable row is 28 or higher)
};

// What the classification asks of the system; tests and fuzzers supply
// their own.
class ArgumentProbe {
 public:
  virtual ~ArgumentProbe() = default;
  virtual bool IsSwitchArgument(const std::u16string& arg) = 0;
  virtual bool IsDirectory(const std::u16string& arg) = 0;
  virtual bool IsUncPath(const std::u16string& arg) = 0;
  // The current directory; false when it cannot be read (260 characters or more).
  virtual bool GetCurrentDir(std::u16string& dir) = 0;
};

// The real system, through platform/.
ArgumentProbe& RealArgumentProbe();

// How the argument scan ended.
enum class ScanEnd {
  Completed,        // every argument was read
  Help,             // a help token: print the usage text, exit code 0
  InvalidSwitch,    // `detail` holds the token: message, usage text, exit code 2
  WildcardTooLong,  // `detail` holds the argument: message, exit code 2
};

// What an argument that counted for a while was, before a later one took
// its place.
enum class ArgumentKind { Drawing, Folder, Wildcard, LogFile };

// Why an argument plays no part in the run.
enum class IgnoredWhy {
  NoKind,           // not a switch, folder, wildcard, drawing, log name or recognised selection
  SecondSelection,  // a recognised selection after the first
  Replaced,         // a later argument of the same kind took its place, or a drawing beside a folder or wildcard
  NotInUndo,        // in an undo: a folder, wildcard, drawing, code page or other word
  ExtraUndoLog,     // in an undo: a log name after the first two
};

struct IgnoredArgument {
  size_t position = 0;  // index into the scanned arguments
  IgnoredWhy why = IgnoredWhy::NoKind;
  ArgumentKind kind = ArgumentKind::Drawing;  // for Replaced
  int64_t by = -1;                            // for Replaced: the index of the argument that took its place
};

struct ScanResult {
  ScanEnd end = ScanEnd::Completed;
  std::u16string detail;
  // The arguments that the run does not use, in the order given. Complete
  // only when the scan ended Completed.
  std::vector<IgnoredArgument> ignored;
  // The index of the wildcard argument whose pattern the search uses, or
  // else of the folder argument that the folder holds; -1 for none.
  int64_t searchArgument = -1;
  // The index of a wildcard argument that needed the current directory and
  // could not read it; -1 for none.
  int64_t unreadableCurrentDir = -1;
  // The index of the folder argument that the run's folder comes from when
  // its name holds ".txt" or ".log" (in any case), as a log name would; -1
  // for none.
  int64_t logLikeFolder = -1;
};

// Reads the arguments (without the program name) from left to right into
// `state`, classifying each: switch, folder, wildcard, drawing file, log
// name or code-page selection. Stops at a help token, an invalid switch
// token or a wildcard that cannot be divided. Records, for the hints of a
// completed scan, which arguments the run ignores and why, which argument
// the search stands for, and a current directory that could not be read.
// In an undo every argument but the switches and the first two log names
// is ignored (NotInUndo, ExtraUndoLog), and neither the search argument nor
// the current directory is told.
ScanResult ScanArguments(const std::vector<std::u16string>& args, RunState& state,
                         ArgumentProbe& probe = RealArgumentProbe());

// Splits a switch argument into its tokens, '-' being the only delimiter:
// "-s-c" gives "s" and "c", "/s" gives "/s", "-" gives none.
std::vector<std::u16string> SplitSwitchTokens(const std::u16string& arg);

}  // namespace app

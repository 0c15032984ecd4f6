/*
 * Composes the texts that tell the user what a run ignored, could not search, could not convert or
 * could not undo. The functions return text and print nothing; names go through control-character
 * escaping, so an odd file name cannot break a line in two. ScanHints walks the ignored arguments
 * in order, folds three or more alike into one line unless they belong to an undo, and slips in
 * the notices about a log-like folder and an unreadable current directory where those arguments
 * stood.
 */
#include "app/hints.h"

#include "platform/ascii_case.h"
#include "platform/current_dir.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/utf.h"

namespace app {

namespace {

// `text` in single quotes, its control characters escaped. Built by
// appending: GCC 12 at -O3 reports a false -Wrestrict on a literal put before
// a temporary string with operator+.
std::u16string Quoted(const std::u16string& text) {
  std::u16string quoted = u"'";
  quoted += platform::EscapeControlCharacters(text);
  quoted += u'\'';
  return quoted;
}

// True when `arg` ends in ".znf" with the letters in any case.
bool EndsInZnfAnyCase(const std::u16string& arg) {
  // Without this test size() - 4 would wrap around for a shorter argument, and substr would throw
  // for a start beyond the end.
  if (arg.size() < 4) return false;
  return platform::EqualsIgnoringAsciiCase(std::u16string_view(arg).substr(arg.size() - 4), u".znf");
}

// The part of `arg` before its first quote, without the backslashes at its
// end: the name that swallowed its closing quote.
std::u16string BeforeSwallowedQuote(const std::u16string& arg) {
  std::u16string name = arg.substr(0, arg.find(u'"'));
  while (!name.empty() && name.back() == u'\\') name.pop_back();
  return name;
}

// The likely cause of an argument of no kind, in parentheses after a space;
// empty when none is known.
std::u16string NoKindCause(const std::u16string& arg) {
  // The first match decides. The swallowed quote is tested first, since the text it swallowed may
  // itself end in .ZNF or hold .LOG. The scan has already taken lower-case names as drawings or
  // logs, so a match in the later branches points to capital letters.
  std::u16string cause;
  if (platform::HoldsSwallowedQuote(arg)) {
    cause =
        u" (a backslash before a closing quote keeps the quote and what follows in one argument: end the name "
        u"without it, as in \"";
    cause += platform::EscapeControlCharacters(BeforeSwallowedQuote(arg));
    cause += u"\")";
  } else if (EndsInZnfAnyCase(arg)) {
    // For "A.ZNF" the advice is "A.ZNF*": the added '*' makes the scan treat it as a wildcard,
    // whatever the case of its letters.
    cause = u" (a drawing name must end in .znf; the wildcard \"";
    cause += platform::EscapeControlCharacters(arg);
    cause += u"*\" reaches this one)";
  } else if (platform::ContainsIgnoringAsciiCase(arg, u".log") || platform::ContainsIgnoringAsciiCase(arg, u".txt")) {
    cause = u" (a log file name holds \".log\" or \".txt\" in lower case)";
  }
  return cause;
}

const char16_t* KindName(ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::Drawing:
      return u"drawing";
    case ArgumentKind::Folder:
      return u"folder";
    case ArgumentKind::Wildcard:
      return u"wildcard";
    case ArgumentKind::LogFile:
      return u"log file";
  }
  return u"";
}

// Ignored arguments of the same kind, for the same reason, make one hint
// from this many on.
constexpr size_t kManyIgnored = 3;

// The kind counts only for Replaced, where the text names it. Two replaced drawings and one
// replaced folder therefore do not add up to a group of three.
bool SameGroup(const IgnoredArgument& a, const IgnoredArgument& b) {
  return a.why == b.why && (a.why != IgnoredWhy::Replaced || a.kind == b.kind);
}

// "Ignored <n> <kinds>, from '<first>' to '<last>': <reason>", for `count`
// ignored arguments of one group.
std::u16string ManyIgnoredHint(const std::u16string& first, const std::u16string& last, size_t count,
                               const IgnoredArgument& ignored) {
  // Four drawings a.znf to d.znf leave d.znf in use and give "Ignored 3 drawings, from 'a.znf' to
  // 'c.znf': only one drawing per run", followed by the advice. The first switch supplies the
  // counted noun, the second the reason; the undo reasons add nothing in either, because ScanHints
  // does not group them.
  std::u16string line = u"Ignored ";
  line += platform::DecimalToUtf16(static_cast<long long>(count));
  switch (ignored.why) {
    case IgnoredWhy::NoKind:
      line += u" arguments";
      break;
    case IgnoredWhy::SecondSelection:
      line += u" code pages";
      break;
    case IgnoredWhy::Replaced:
      line += u' ';
      line += KindName(ignored.kind);
      line += u's';
      break;
    case IgnoredWhy::NotInUndo:
    case IgnoredWhy::ExtraUndoLog:
      break;  // named one by one
  }
  line += u", from ";
  line += Quoted(first);
  line += u" to ";
  line += Quoted(last);
  line += u": ";
  switch (ignored.why) {
    case IgnoredWhy::NoKind:
      line += u"not folders, drawings, wildcards, log file names or code pages";
      break;
    case IgnoredWhy::SecondSelection:
      line += u"a code page was already selected";
      break;
    case IgnoredWhy::Replaced:
      line += u"only one ";
      line += KindName(ignored.kind);
      // A shell that expands an unquoted wildcard passes each drawing as an argument of its own,
      // and only the last would count, so drawings get the longer advice.
      line += ignored.kind == ArgumentKind::Drawing
                  ? u" per run (the shell gives each drawing of a wildcard without quotes: quote the wildcard to "
                    u"convert several drawings)"
                  : u" per run (quote a wildcard to convert several drawings)";
      break;
    case IgnoredWhy::NotInUndo:
    case IgnoredWhy::ExtraUndoLog:
      break;  // named one by one
  }
  line += u'\n';
  return line;
}

// `byLogLikeFolder`: the argument was replaced by a folder with a log
// file's name, whose own line tells it, so the advice about wildcards does
// not apply.
std::u16string IgnoredHint(const std::u16string& arg, const IgnoredArgument& ignored, bool byLogLikeFolder) {
  std::u16string line = u"Ignored " + Quoted(arg) + u": ";
  switch (ignored.why) {
    case IgnoredWhy::NoKind:
      line += u"not a folder, drawing, wildcard, log file name or code page";
      line += NoKindCause(arg);
      break;
    case IgnoredWhy::SecondSelection:
      line += u"a code page was already selected";
      break;
    case IgnoredWhy::Replaced:
      line += u"only one ";
      line += KindName(ignored.kind);
      line += byLogLikeFolder ? u" per run" : u" per run (quote a wildcard to convert several drawings)";
      break;
    case IgnoredWhy::NotInUndo:
      line += u"an undo takes its drawings from the log";
      break;
    case IgnoredWhy::ExtraUndoLog:
      line += u"an undo takes two log files, the log to undo and its own";
      break;
  }
  return line + u"\n";
}

}  // namespace

// Relies on `scan.ignored` being sorted by position, as the scan leaves it: the two notices
// compare against the current position, and the last member of a group is taken as its last
// argument. `args` must be the list that was scanned, because the records hold indexes into it.
std::vector<std::u16string> ScanHints(const std::vector<std::u16string>& args, const ScanResult& scan,
                                      const RunState& state) {
  std::vector<std::u16string> lines;
  // The failure matters only while no folder is known. In "*.znf", "plans" the later folder fills
  // strFolder, so the notice is dropped.
  const bool showCurrentDir = scan.unreadableCurrentDir >= 0 && state.strFolder.empty();
  bool currentDirShown = false;
  // For "x", "*.znf", "a.znf" with the wildcard at 1, the call for position 0 does nothing and the
  // call for 2 puts the notice ahead of the hint about "a.znf".
  const auto showCurrentDirBefore = [&](size_t position) {
    if (!showCurrentDir || currentDirShown || static_cast<size_t>(scan.unreadableCurrentDir) > position) return;
    lines.push_back(u"Cannot read the current folder: " + CurrentDirFailureReason() + u"\n");
    currentDirShown = true;
  };
  // Starting as shown when there is no such folder, or when its index lies outside `args`, keeps
  // the lambda from indexing with it.
  bool logLikeFolderShown = scan.logLikeFolder < 0 || static_cast<size_t>(scan.logLikeFolder) >= args.size();
  const auto showLogLikeFolderBefore = [&](size_t position) {
    if (logLikeFolderShown || static_cast<size_t>(scan.logLikeFolder) > position) return;
    lines.push_back(u"Taken " + Quoted(args[static_cast<size_t>(scan.logLikeFolder)]) +
                    u" as the folder to search, not as a log file name: a folder of that name exists\n");
    logLikeFolderShown = true;
  };
  std::vector<bool> told(scan.ignored.size(), false);
  for (size_t i = 0; i < scan.ignored.size(); ++i) {
    const IgnoredArgument& ignored = scan.ignored[i];
    if (told[i] || ignored.position >= args.size()) continue;
    showLogLikeFolderBefore(ignored.position);
    showCurrentDirBefore(ignored.position);
    // The others of its group, told with it when there are many.
    std::vector<size_t> group = {i};
    // Starting after i is enough, as earlier entries have had their turn. Members need not be
    // neighbours: hints for arguments between them follow after the group's line.
    for (size_t j = i + 1; j < scan.ignored.size(); ++j)
      if (!told[j] && scan.ignored[j].position < args.size() && SameGroup(ignored, scan.ignored[j])) group.push_back(j);
    // An undo names each argument it ignores.
    const bool undo = ignored.why == IgnoredWhy::NotInUndo || ignored.why == IgnoredWhy::ExtraUndoLog;
    // Marking the whole group stops its members from being told again. In a smaller group only
    // entry i is told now, and the others get a line each when the loop reaches them.
    if (group.size() >= kManyIgnored && !undo) {
      for (const size_t j : group) told[j] = true;
      lines.push_back(
          ManyIgnoredHint(args[ignored.position], args[scan.ignored[group.back()].position], group.size(), ignored));
    } else {
      told[i] = true;
      // The test for a non-negative index matters because -1 means none in both fields, and two
      // missing values must not count as a match.
      const bool byLogLikeFolder =
          ignored.why == IgnoredWhy::Replaced && scan.logLikeFolder >= 0 && ignored.by == scan.logLikeFolder;
      lines.push_back(IgnoredHint(args[ignored.position], ignored, byLogLikeFolder));
    }
  }
  // args.size() is past every index, so a notice that no ignored argument brought out still
  // appears at the end, as for "logdir.log", "*.znf" with nothing ignored.
  showLogLikeFolderBefore(args.size());
  showCurrentDirBefore(args.size());
  return lines;
}

std::u16string NoSelectionHint() { return u"No code page selected\n"; }

std::u16string NothingNamedHint() {
  std::u16string dir;
  long osError = 0;
  if (!platform::GetCurrentDir(dir, osError))
    return u"No folder, drawing or wildcard named: the current folder was not searched\n";
  return u"No folder, drawing or wildcard named: the current folder " + Quoted(dir) +
         u" was not searched (name \".\" to search it)\n";
}

std::u16string NothingFoundHint(const std::u16string& arg) { return u"No drawings found for " + Quoted(arg) + u"\n"; }

std::u16string CannotSearchHint(const std::u16string& folder, const std::u16string& reason) {
  return u"Cannot search " + Quoted(folder) + u": " + platform::EscapeControlCharacters(reason) + u"\n";
}

std::u16string LeavesStartHint(const std::u16string& link, const std::u16string& target) {
  std::u16string line = u"Following the link ";
  line += Quoted(link);
  line += u" to ";
  line += Quoted(target);
  line += u", outside the folder searched\n";
  return line;
}

std::u16string RepeatsAncestorHint(const std::u16string& folder, const std::u16string& ancestor) {
  std::u16string line = u"Not entering ";
  line += Quoted(folder);
  line += u": its listing repeats that of ";
  line += Quoted(ancestor);
  line += u", a folder it is inside\n";
  return line;
}

namespace {

// "<before>'<path>'<after><reason>\n", the path's control characters
// escaped, an empty reason standing for "out of memory".
std::u16string DrawingHint(std::u16string_view before, std::u16string_view path, std::u16string_view after,
                           std::u16string_view reason) {
  // `before` and `after` bring their own spaces and punctuation; only the quotes are added between
  // the pieces.
  std::u16string line(before);
  line += u'\'';
  platform::AppendEscapedControlCharacters(line, path);
  line += u'\'';
  line += after;
  line += reason.empty() ? std::u16string_view(u"out of memory") : reason;
  line += u'\n';
  return line;
}

}  // namespace

std::u16string CannotConvertHint(std::u16string_view path, std::u16string_view reason) {
  return DrawingHint(u"Cannot convert ", path, u": ", reason);
}

std::u16string CannotRestoreHint(std::u16string_view path, std::u16string_view reason) {
  return DrawingHint(u"Cannot restore ", path, u": ", reason);
}

std::u16string ChangedWithErrorHint(std::u16string_view path, std::u16string_view reason) {
  return DrawingHint(u"Changed ", path, u", but the system reported: ", reason);
}

std::u16string FailedDrawingsHint(size_t failed, size_t total, bool undo) {
  return platform::DecimalToUtf16(static_cast<long long>(failed)) + u" of " +
         platform::DecimalToUtf16(static_cast<long long>(total)) +
         (undo ? u" drawings could not be restored\n" : u" drawings could not be converted\n");
}

std::u16string NothingToUndoHint() { return u"Nothing to undo: name the log file of the run to undo\n"; }

std::u16string UndoLogHint(const std::u16string& log, size_t line, const std::u16string& what) {
  std::u16string text = u"Cannot undo ";
  text += Quoted(log);
  text += u": ";
  if (line > 0) {
    text += u"line ";
    text += platform::DecimalToUtf16(static_cast<long long>(line));
    text += u": ";
  }
  text += platform::EscapeControlCharacters(what);
  text += u'\n';
  return text;
}

// The scan does not compare the two log names, so "-u run.log run.log" puts the same name into
// strUndoLog and strLogFile.
std::u16string UndoOwnLogHint(const std::u16string& log) {
  std::u16string text = u"Cannot undo ";
  text += Quoted(log);
  text += u": it would be the undo's own log too (name another log file for the undo)\n";
  return text;
}

std::u16string Ansi1252RecordsHint(size_t count, size_t total) {
  return platform::DecimalToUtf16(static_cast<long long>(count)) + u" of " +
         platform::DecimalToUtf16(static_cast<long long>(total)) +
         u" records name ANSI_1252 as the original code page, which the log writes for a mark outside the table "
         u"too: they cannot be told apart, and those drawings are restored to ANSI_1252\n";
}

std::u16string CurrentDirFailureReason() {
  std::u16string dir;
  long osError = 0;
  // The scan keeps only the fact of the failure, not its error number, so the directory is read
  // again here. If it can be read by now, no cause is left to report.
  if (platform::GetCurrentDir(dir, osError)) return u"unknown error";
  return platform::EscapeControlCharacters(platform::SystemErrorText(osError));
}

}  // namespace app

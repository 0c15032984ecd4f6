#include "app/hints.h"

#include "platform/ascii_case.h"
#include "platform/current_dir.h"
#include "platform/file.h"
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
  if (arg.size() < 4) return false;
  return platform::EqualsIgnoringAsciiCase(std::u16string_view(arg).substr(arg.size() - 4), u".znf");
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

bool SameGroup(const IgnoredArgument& a, const IgnoredArgument& b) {
  return a.why == b.why && (a.why != IgnoredWhy::Replaced || a.kind == b.kind);
}

// "Ignored <n> <kinds>, from '<first>' to '<last>': <reason>", for `count`
// ignored arguments of one group.
std::u16string ManyIgnoredHint(const std::u16string& first, const std::u16string& last, size_t count,
                               const IgnoredArgument& ignored) {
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
      line += ignored.kind == ArgumentKind::Drawing
                  ? u" per run (the shell gives each drawing of a wildcard without quotes: quote the wildcard to "
                    u"convert several drawings)"
                  : u" per run (quote a wildcard to convert several drawings)";
      break;
  }
  line += u'\n';
  return line;
}

std::u16string IgnoredHint(const std::u16string& arg, const IgnoredArgument& ignored) {
  std::u16string line = u"Ignored " + Quoted(arg) + u": ";
  switch (ignored.why) {
    case IgnoredWhy::NoKind:
      line += u"not a folder, drawing, wildcard, log file name or code page";
      if (EndsInZnfAnyCase(arg)) line += u" (a drawing name must end in .znf)";
      break;
    case IgnoredWhy::SecondSelection:
      line += u"a code page was already selected";
      break;
    case IgnoredWhy::Replaced:
      line += u"only one ";
      line += KindName(ignored.kind);
      line += u" per run (quote a wildcard to convert several drawings)";
      break;
  }
  return line + u"\n";
}

}  // namespace

std::vector<std::u16string> ScanHints(const std::vector<std::u16string>& args, const ScanResult& scan,
                                      const RunState& state) {
  std::vector<std::u16string> lines;
  const bool showCurrentDir = scan.unreadableCurrentDir >= 0 && state.strFolder.empty();
  bool currentDirShown = false;
  const auto showCurrentDirBefore = [&](size_t position) {
    if (!showCurrentDir || currentDirShown || static_cast<size_t>(scan.unreadableCurrentDir) > position) return;
    lines.push_back(u"Cannot read the current folder: " + CurrentDirFailureReason() + u"\n");
    currentDirShown = true;
  };
  std::vector<bool> told(scan.ignored.size(), false);
  for (size_t i = 0; i < scan.ignored.size(); ++i) {
    const IgnoredArgument& ignored = scan.ignored[i];
    if (told[i] || ignored.position >= args.size()) continue;
    showCurrentDirBefore(ignored.position);
    // The others of its group, told with it when there are many.
    std::vector<size_t> group = {i};
    for (size_t j = i + 1; j < scan.ignored.size(); ++j)
      if (!told[j] && scan.ignored[j].position < args.size() && SameGroup(ignored, scan.ignored[j])) group.push_back(j);
    if (group.size() >= kManyIgnored) {
      for (const size_t j : group) told[j] = true;
      lines.push_back(
          ManyIgnoredHint(args[ignored.position], args[scan.ignored[group.back()].position], group.size(), ignored));
    } else {
      told[i] = true;
      lines.push_back(IgnoredHint(args[ignored.position], ignored));
    }
  }
  showCurrentDirBefore(args.size());
  return lines;
}

std::u16string NoSelectionHint() { return u"No code page selected\n"; }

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

std::u16string CannotConvertHint(std::u16string_view path, std::u16string_view reason) {
  std::u16string line = u"Cannot convert '";
  platform::AppendEscapedControlCharacters(line, path);
  line += u"': ";
  line += reason.empty() ? std::u16string_view(u"out of memory") : reason;
  line += u'\n';
  return line;
}

std::u16string ChangedWithErrorHint(std::u16string_view path, std::u16string_view reason) {
  std::u16string line = u"Changed '";
  platform::AppendEscapedControlCharacters(line, path);
  line += u"', but the system reported: ";
  line += reason.empty() ? std::u16string_view(u"out of memory") : reason;
  line += u'\n';
  return line;
}

std::u16string FailedDrawingsHint(size_t failed, size_t total) {
  return platform::DecimalToUtf16(static_cast<long long>(failed)) + u" of " +
         platform::DecimalToUtf16(static_cast<long long>(total)) + u" drawings could not be converted\n";
}

std::u16string CurrentDirFailureReason() {
  std::u16string dir;
  long osError = 0;
  if (platform::GetCurrentDir(dir, osError)) return u"unknown error";
  return platform::EscapeControlCharacters(platform::SystemErrorText(osError));
}

}  // namespace app

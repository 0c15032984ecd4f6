// End-to-end: every kind of line on standard error keeps every character of
// the names it holds. Standard error is a pipe here, so each line comes as
// UTF-8, whatever the locale (POSIX) or the ANSI code page (Windows, whose
// console conversion would make '?' or a look-alike of these names).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::kLogHeader;
using e2e::LogTotals;
using e2e::RunTool;
using e2e::Sep;
using e2e::ToolPath;
using testsupport::MakeDrawing;
using testsupport::TempDir;
using testsupport::Utf8Path;
using testsupport::WriteBytes;

// What one kind of line needs: the arguments, the folder to run in and the
// expected standard error, in which "<reason>" stands for the system's text
// of an error (any text on one line).
struct LineRun {
  std::vector<std::string> args;
  fs::path cwd;
  std::string err;
  int exitCode = 0;
};

// The UTF-16 units of UTF-8 text: one per character, two for one beyond the
// Basic Multilingual Plane.
size_t Utf16Units(const std::string& utf8) {
  size_t units = 0;
  for (const unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

// True when `err` reads as `expected`, each "<reason>" matching one line's
// worth of text.
bool Matches(const std::string& err, const std::string& expected) {
  const std::string placeholder = "<reason>";
  size_t at = 0, from = 0;
  while (true) {
    const size_t hole = expected.find(placeholder, from);
    const std::string piece = expected.substr(from, hole == std::string::npos ? std::string::npos : hole - from);
    if (err.compare(at, piece.size(), piece) != 0) return false;
    at += piece.size();
    if (hole == std::string::npos) return at == err.size();
    const size_t end = err.find(ConsoleText("\n"), at);
    if (end == std::string::npos || end == at) return false;
    at = end;
    from = hole + placeholder.size();
  }
}

const std::string kOriginal = MakeDrawing("QV1018", 30);

// Each kind of line, made for the name `stem` in the folder `dir`.
const std::vector<std::pair<const char*, std::function<LineRun(const TempDir&, const std::string&)>>> kKinds = {
    {"Cannot convert",
     [](const TempDir& dir, const std::string& stem) {
       WriteBytes(dir.path() / Utf8Path(stem + ".znf"), kOriginal.substr(0, 12));
       return LineRun{{stem + ".znf", "Greek", "x.log"},
                      dir.path(),
                      "Cannot convert '" + stem + ".znf': file too short\n1 of 1 drawings could not be converted\n"};
     }},
    {"Cannot restore",
     [](const TempDir& dir, const std::string& stem) {
       WriteBytes(dir.path() / Utf8Path(stem + ".znf"), MakeDrawing("QV1018", 40));
       WriteBytes(dir.path() / "run.log", kLogHeader + stem + ".znf,Cedar,ANSI_1253,ANSI_1250\r\n" + LogTotals(1, 1));
       return LineRun{{"-u", "run.log", "undo.log"},
                      dir.path(),
                      "Cannot restore '" + stem +
                          ".znf': changed since the log (now Cedar, ANSI_949)\n1 of 1 drawings could not be "
                          "restored\n1 drawing: changed since the log\n"};
     }},
    {"Cannot undo",
     [](const TempDir& dir, const std::string& stem) {
       WriteBytes(dir.path() / Utf8Path(stem + ".log"), "no log\r\n");
       return LineRun{{"-u", stem + ".log", "undo.log"}, dir.path(), "Cannot undo '" + stem + ".log': <reason>\n", 2};
     }},
    {"Ignored, only one",
     [](const TempDir& dir, const std::string& stem) {
       WriteBytes(dir.path() / "a.znf", kOriginal);
       return LineRun{
           {stem + ".znf", "a.znf", "Greek", "x.log"},
           dir.path(),
           "Ignored '" + stem + ".znf': only one drawing per run (quote a wildcard to convert several drawings)\n"};
     }},
    {"Ignored, another case",
     [](const TempDir& dir, const std::string& stem) {
       return LineRun{
           {stem + ".ZNF", "Greek"},
           dir.path(),
           "Ignored '" + stem +
               ".ZNF': not a folder, drawing, wildcard, log file name or code page (a drawing name must end in "
               ".znf; the wildcard \"" +
               stem + ".ZNF*\" reaches this one)\nNo folder, drawing or wildcard named: the current folder '" +
               ToolPath(dir.path()) + "' was not searched (name \".\" to search it)\n"};
     }},
    {"No folder named",
     [](const TempDir& dir, const std::string& stem) {
       fs::create_directories(dir.path() / Utf8Path(stem));
       return LineRun{{"Greek"},
                      dir.path() / Utf8Path(stem),
                      "No folder, drawing or wildcard named: the current folder '" + ToolPath(dir.path()) + Sep() +
                          stem + "' was not searched (name \".\" to search it)\n"};
     }},
    {"Taken as the folder",
     [](const TempDir& dir, const std::string& stem) {
       fs::create_directories(dir.path() / Utf8Path(stem + ".log"));
       WriteBytes(dir.path() / Utf8Path(stem + ".log") / "a.znf", kOriginal);
       return LineRun{
           {stem + ".log", "Greek", "x.log"},
           dir.path(),
           "Taken '" + stem + ".log' as the folder to search, not as a log file name: a folder of that name exists\n"};
     }},
    {"No drawings found",
     [](const TempDir& dir, const std::string& stem) {
       fs::create_directories(dir.path() / Utf8Path(stem + ".znf"));
       return LineRun{{stem + ".znf", "Greek", "x.log"}, dir.path(), "No drawings found for '" + stem + ".znf'\n"};
     }},
    {"Cannot write log file",
     [](const TempDir& dir, const std::string& stem) {
       WriteBytes(dir.path() / Utf8Path(stem + ".znf"), kOriginal);
       const std::string log = stem + Sep() + "run.log";
       return LineRun{{stem + ".znf", "Greek", log},
                      dir.path(),
                      "Cannot write log file '" + e2e::ToolPath(dir.path() / Utf8Path(log)) + "': <reason>\n" + stem +
                          ".znf,Cedar,ANSI_1252,ANSI_1253\n"};
     }},
    {"Cannot search",
     [](const TempDir& dir, const std::string& stem) {
       // A folder named `stem` whose search spec (its path, a separator and
       // "*.*") has 260 units, in a folder whose own spec fits.
       WriteBytes(dir.path() / "tree" / "a.znf", kOriginal);
       fs::path chain = dir.path() / "tree";
       const size_t n = Utf16Units(stem);
       while (Utf16Units(ToolPath(chain)) + 41 <= 253 - n) chain /= std::string(40, 'd');
       const fs::path parent = chain / std::string(254 - n - Utf16Units(ToolPath(chain)), 'p');
       const fs::path tooDeep = parent / Utf8Path(stem);
       WriteBytes(tooDeep / "lost.znf", kOriginal);
       return LineRun{
           {"tree", "-s", "Greek", "x.log"}, dir.path(), "Cannot search '" + ToolPath(tooDeep) + "': <reason>\n"};
     }},
    {"Following the link",
     [](const TempDir& dir, const std::string& stem) {
       // Windows has junctions instead: this kind is the POSIX program's.
       WriteBytes(dir.path() / Utf8Path(stem + "-elsewhere") / "a.znf", kOriginal);
       fs::create_directories(dir.path() / "plans");
       fs::create_directory_symlink(Utf8Path("../" + stem + "-elsewhere"), dir.path() / "plans" / Utf8Path(stem));
       return LineRun{{(dir.path() / "plans").string(), "-s", "Greek", "x.log"},
                      dir.path(),
                      "Following the link '" + (dir.path() / "plans").string() + "/" + stem + "' to '" +
                          fs::canonical(dir.path()).string() + "/" + stem +
                          "-elsewhere', outside the folder searched\n"};
     }},
};

TEST(StandardErrorNames, EveryKindOfLineKeepsEveryCharacterOfItsNames) {
  // A Greek letter, two CJK letters and an emoji (a surrogate pair in UTF-16).
  const std::vector<std::string> stems = {"\xCE\xA3", "\xE5\x9B\xB3\xE9\x9D\xA2", "\xF0\x9F\x98\x80"};
  // The Windows program under Wine gets UTF-8 arguments whole only in a
  // UTF-8 locale; the POSIX program writes UTF-8 to a pipe in any locale.
  std::vector<std::string> locales = {"C.UTF-8"};
  if (!e2e::IsWindowsProgram()) locales.push_back("C");
  for (const auto& [kind, make] : kKinds) {
    if (e2e::IsWindowsProgram() && std::string(kind) == "Following the link") continue;
    for (const std::string& stem : stems) {
      for (const std::string& locale : locales) {
        TempDir dir;
        const LineRun run = make(dir, stem);
        const auto r = RunTool(run.args, run.cwd, {{"LC_ALL", locale}});
        EXPECT_TRUE(Matches(r.err, ConsoleText(run.err))) << kind << ", " << stem << ", " << locale << ":\n" << r.err;
        EXPECT_EQ(r.exitCode, run.exitCode) << kind << ", " << stem << ", " << locale;
      }
    }
  }
}

}  // namespace

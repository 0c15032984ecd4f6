// Path tests on Windows. Unlike POSIX, where an absolute path begins with
// '/', every argument that begins with '/' is a switch here.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/current_dir.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteBytes;

// wchar_t holds 16 bits on Windows, so copying unit by unit keeps the name exactly.
std::u16string U16(const fs::path& path) {
  const std::wstring wide = path.wstring();
  return std::u16string(wide.begin(), wide.end());
}

// The first character alone decides: "/windows" is a switch whatever the disk holds, and "s-" is
// none. The temporary folder serves as a real absolute path, which does not begin with '/' here.
TEST(PathWin32, SlashOrDashFirstMakesASwitch) {
  TempDir dir;
  const struct {
    std::u16string arg;
    bool isSwitch;
    // clang-format off
  } cases[] = {
      {u"-s", true},  {u"/s", true},         {u"/?", true},     {u"-", true},
      {u"/", true},   {u"/windows", true},   {u"s-", false},    {u"", false},
      {u"C:/", false}, {u"\\\\srv\\x", false}, {U16(dir.path()), false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(IsSwitchArgument(c.arg), c.isSwitch) << fs::path(c.arg).string();
}

// Both characters must be backslashes, so "//server/share" and the mixed "\/server" fail. Only the
// text counts: two bare backslashes pass, and so does the long form of a path on a local drive.
TEST(PathWin32, UncNotationIsTwoBackslashesFirst) {
  const struct {
    std::u16string path;
    bool isUnc;
    // clang-format off
  } cases[] = {
      {u"\\\\server\\share", true}, {u"\\\\server\\share\\a.znf", true}, {u"\\\\x*", true},
      {u"\\\\", true},              {u"\\server", false},                {u"//server/share", false},
      {u"\\/server", false},        {u"C:\\plans", false},              {u"", false},
      {u"\\\\?\\C:\\d\\a.znf", true},   {u"\\\\?\\UNC\\server\\share", true},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(IsUncPath(c.path), c.isUnc) << fs::path(c.path).string();
}

// The expected length is that of the ordinary spelling. The long UNC name has 26 units and its
// prefix 8, of which two stand for the leading backslashes: 26 - (8 - 2) = 20, the same as the
// plain share name. "\\?" is too short to be a prefix and counts in full.
TEST(PathWin32, TheLimitCountsANameWithoutItsLongPrefix) {
  const struct {
    std::u16string path;
    size_t length;
    // clang-format off
  } cases[] = {
      {u"C:\\d\\a.znf", 10},               {u"\\\\?\\C:\\d\\a.znf", 10},
      {u"\\\\server\\share\\a.znf", 20},   {u"\\\\?\\UNC\\server\\share\\a.znf", 20},
      {u"\\\\?\\", 0},                     {u"\\\\?", 3},  {u"", 0},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(PathLengthForLimit(c.path), c.length) << fs::path(c.path).string();
}

// The file "a.znf" is the case that separates the two functions: it exists but is no directory.
// Trailing separators and '/' are accepted, and an empty path is neither, rather than the current
// folder.
TEST(PathWin32, DirectoriesAreTestedOnTheDisk) {
  TempDir dir;
  fs::create_directory(dir.path() / "932");
  WriteBytes(dir.path() / "a.znf", "x");
  const std::u16string base = U16(dir.path());
  const struct {
    std::u16string path;
    bool isDirectory, exists;
  } cases[] = {
      {base, true, true},
      {base + u"\\", true, true},
      {base + u"\\932", true, true},
      {base + u"/932/", true, true},
      {base + u"\\a.znf", false, true},
      {base + u"\\missing", false, false},
      {u"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDirectory(c.path), c.isDirectory) << fs::path(c.path).string();
    EXPECT_EQ(PathExists(c.path), c.exists) << fs::path(c.path).string();
  }
}

// The current folder belongs to the whole process, so the answers are collected while it is
// changed and checked once the old one is back.
TEST(PathWin32, RelativeNamesAreTakenAgainstTheCurrentDirectory) {
  TempDir dir;
  fs::create_directory(dir.path() / "plans");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // No absolute path has this text, so a call that left the string unwritten would fail the
  // comparison below.
  std::u16string cwd = u"unchanged";
  const bool read = GetCurrentDir(cwd);
  const bool plans = IsDirectory(u"plans");
  const bool dot = IsDirectory(u".");
  const bool missing = IsDirectory(u"other");
  // This must come before `dir` goes out of scope, since Windows does not delete a folder that is
  // a process's current one.
  fs::current_path(before);

  EXPECT_TRUE(read);
  EXPECT_EQ(cwd, U16(dir.path()));
  EXPECT_TRUE(plans);
  EXPECT_TRUE(dot);
  EXPECT_FALSE(missing);
}

// PathUnquoteSpacesW: a pair of quotes around the whole text goes.
TEST(PathWin32, UnquoteRemovesAPairOfQuotesOnly) {
  // Quotes count only at the very ends, and one pair goes at a time: a leading space protects the
  // text, and a doubly quoted x keeps its inner pair.
  const struct {
    std::u16string in, out;
    // clang-format off
  } cases[] = {
      {u"\"C:\\my plans\"", u"C:\\my plans"}, {u"\"\"", u""},
      {u"\"C:\\plans", u"\"C:\\plans"},   {u"C:\\plans\"", u"C:\\plans\""},
      {u" \"x\"", u" \"x\""},               {u"\"\"x\"\"", u"\"x\""},
      {u"\"", u""},  // a lone quote is at both ends
      {u"", u""},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::u16string path = c.in;
    // Works in place, hence the copy: the case's own input stays whole for the failure message.
    UnquoteSpaces(path);
    EXPECT_EQ(path, c.out) << fs::path(c.in).string();
  }
}

// Both '\' and '/' separate; the join is one backslash. "." and ".." stay
// as they are, where PathAppendW would fold them.
TEST(PathWin32, AppendPathPutsOneBackslashBetween) {
  // Separators are trimmed only where the parts meet, so the inner '/' of "C:/plans//" survives. A
  // root such as "C:\" loses its backslash and gets it back from the join. An empty path gets
  // none, so the result stays relative.
  const struct {
    std::u16string path, more, out;
  } cases[] = {
      {u"C:\\plans", u"*.*", u"C:\\plans\\*.*"},
      {u"C:\\plans\\", u"*.*", u"C:\\plans\\*.*"},
      {u"C:/plans//", u"\\*.*", u"C:/plans\\*.*"},
      {u"C:\\", u"*.*", u"C:\\*.*"},
      {u"\\\\srv\\share", u"*.*", u"\\\\srv\\share\\*.*"},
      {u"plans\\..\\x", u"a.znf", u"plans\\..\\x\\a.znf"},
      {u"\\", u"*.*", u"\\*.*"},
      {u"", u"/*.*", u"*.*"},
  };
  for (const auto& c : cases) {
    std::u16string path = c.path;
    AppendPath(path, c.more);
    EXPECT_EQ(path, c.out) << fs::path(c.path).string();
  }
}

}  // namespace
}  // namespace platform

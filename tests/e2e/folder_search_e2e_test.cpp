// End-to-end: folders, wildcards and whole trees, checked by the drawings'
// bytes after the run and by the exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

using e2e::RunTool;
using e2e::ToolPath;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr unsigned char kJapanese = 38;  // "ANSI_932"
constexpr unsigned char kGreek = 32;     // "ANSI_1253"

struct Drawing {
  std::string path;  // below the temporary folder
  std::string tag;
  unsigned char codePage;
  bool converted;  // whether the run is to rewrite it
};

void WriteDrawings(const TempDir& tmp, const std::vector<Drawing>& drawings) {
  for (const Drawing& d : drawings) WriteBytes(tmp.Join(d.path), MakeDrawing(d.tag, d.codePage));
}

void ExpectDrawings(const TempDir& tmp, const std::vector<Drawing>& drawings, unsigned char selected) {
  for (const Drawing& d : drawings)
    EXPECT_EQ(ReadBytes(tmp.Join(d.path)), MakeDrawing(d.tag, d.converted ? selected : d.codePage)) << d.path;
}

TEST(FolderSearchRun, SubfolderSwitchConvertsTheWholeTree) {
  const struct { bool subfolders; } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    TempDir tmp;
    const bool s = c.subfolders;
    const std::vector<Drawing> drawings = {
        {"plans/a.znf", "QV1014", 30, true},
        {"plans/.hidden.znf", "QV1015", 2, true},
        {"plans/sub/B.ZNF", "QV1021", 2, s},
        {"plans/sub/deep/c.znf", "QV1018", 30, s},
        {"plans/sub/old.znf/d.znf", "QV1014", 0, s},  // a folder named like a drawing is searched
        {"plans/sub/readme.txt", "QV1014", 30, false},
        {"plans/sub/x.znf", "XX9999", 30, false},  // not a supported version
        {"elsewhere/e.znf", "QV1014", 30, false},
    };
    WriteDrawings(tmp, drawings);
    std::vector<std::string> args = {ToolPath(tmp.path() / "plans")};
    if (s) args.push_back("-s");
    args.push_back("Japanese");
    const auto r = RunTool(args, tmp.path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    ExpectDrawings(tmp, drawings, kJapanese);
  }
}

TEST(FolderSearchRun, WildcardWithTwoPatternsInAFolder) {
  TempDir tmp;
  // clang-format off
  const std::vector<Drawing> drawings = {
      {"plans/a1.znf", "QV1014", 30, true}, {"plans/B1.ZNF", "QV1015", 38, true},
      {"plans/c1.znf", "QV1018", 30, false}, {"plans/sub/a2.znf", "QV1014", 30, false},
      {"a3.znf", "QV1014", 30, false},
  };
  // clang-format on
  WriteDrawings(tmp, drawings);
  const auto r = RunTool({ToolPath(tmp.path() / "plans") + e2e::Sep() + "a*.znf;b*.znf", "Greek"}, tmp.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectDrawings(tmp, drawings, kGreek);
}

TEST(FolderSearchRun, WildcardAloneSearchesTheCurrentFolder) {
  TempDir tmp;
  const std::vector<Drawing> drawings = {
      {"a.znf", "QV1014", 30, true},
      {"Plan B.znf", "QV1021", 0, true},
      {"notes.txt", "QV1014", 30, false},
      {"sub/b.znf", "QV1014", 30, false},
  };
  WriteDrawings(tmp, drawings);
  const auto r = RunTool({"*.znf", "932"}, tmp.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectDrawings(tmp, drawings, kJapanese);
}

// A wildcard's folder part extends the folder named before it, with one
// separator between the two: plans and g0/*.znf search plans/g0, not plansg0.
TEST(FolderSearchRun, AWildcardsFolderExtendsAnEarlierFolder) {
  TempDir tmp;
  const std::vector<Drawing> drawings = {
      {"plans/g0/a.znf", "QV1014", 30, true},
      {"plansg0/b.znf", "QV1014", 30, false},
      {"plans/c.znf", "QV1014", 30, false},
  };
  WriteDrawings(tmp, drawings);
  const auto r = RunTool({"plans", "g0/*.znf", "Korean"}, tmp.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Total Drawing files\t\t\t\t\t: 1 files"), std::string::npos) << r.out;
  ExpectDrawings(tmp, drawings, 40);  // "ANSI_949"
}

// A link that takes the search out of the folder named is said once on
// standard error, where it leads, at its place among the other lines (before
// the failure of a drawing it reaches), and the search goes on through it;
// links inside the tree, and links to folders that are not entered (the
// root, the parent, /proc), say nothing. Standard output and the exit code
// are those of any run.
TEST(FolderSearchRun, ALinkOutOfTheFolderNamedIsSaidOnceWhereItLeads) {
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "POSIX links; Windows has junctions";
  namespace fs = std::filesystem;
  TempDir tmp;
  const std::vector<Drawing> drawings = {
      {"plans/a.znf", "QV1014", 30, true},
      {"plans/sub/b.znf", "QV1018", 30, true},
      {"sibling/c.znf", "QV1021", 30, true},  // reached through plans/sib
      {"above.znf", "QV1015", 30, false},     // in the parent of plans: never reached
  };
  WriteDrawings(tmp, drawings);
  WriteBytes(tmp.path() / "sibling" / "ro.znf", MakeDrawing("QV1015", 30));
  fs::permissions(tmp.path() / "sibling" / "ro.znf", fs::perms::owner_read | fs::perms::group_read);
  const fs::path plans = tmp.path() / "plans";
  fs::create_directory_symlink("../sibling", plans / "sib");
  fs::create_directory_symlink("sub", plans / "inner");
  fs::create_directory_symlink("/", plans / "root");
  fs::create_directory_symlink("..", plans / "up");
  if (fs::exists("/proc/self")) fs::create_directory_symlink("/proc/self", plans / "p");

  const auto r = RunTool({plans.string(), "-s", "Japanese", "run.log"}, tmp.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, testsupport::Concat({"Following the link '", plans.string(), "/sib' to '",
                                        fs::canonical(tmp.path() / "sibling").string(),
                                        "', outside the folder searched\nCannot convert '", plans.string(),
                                        "/sib/ro.znf': Permission denied\n1 of 5 drawings could not be converted\n"}));
  ExpectDrawings(tmp, drawings, kJapanese);
}

// A drawing reached through a link that leads out of the folder searched
// is said once, where it stands in the file list, and converted; a drawing
// link that stays inside says nothing.
TEST(FolderSearchRun, ADrawingLinkOutOfTheFolderNamedIsSaidOnce) {
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "POSIX links";
  namespace fs = std::filesystem;
  TempDir tmp;
  const std::vector<Drawing> drawings = {
      {"plans/a.znf", "QV1014", 30, true},
      {"plans/sub/b.znf", "QV1018", 30, true},
      {"elsewhere/c.znf", "QV1021", 30, true},  // reached through plans/sub/out.znf
  };
  WriteDrawings(tmp, drawings);
  const fs::path plans = tmp.path() / "plans";
  fs::create_symlink("../../elsewhere/c.znf", plans / "sub" / "out.znf");
  fs::create_symlink("sub/b.znf", plans / "in.znf");  // b.znf a second time: no change then

  const auto r = RunTool({plans.string(), "-s", "Japanese", "run.log"}, tmp.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, testsupport::Concat({"Following the link '", plans.string(), "/sub/out.znf' to '",
                                        fs::canonical(tmp.path() / "elsewhere" / "c.znf").string(),
                                        "', outside the folder searched\n"}));
  ExpectDrawings(tmp, drawings, kJapanese);
  const std::string log = ReadBytes(tmp.path() / "run.log");
  EXPECT_NE(log.find(plans.string() + "/sub/out.znf,Larch,ANSI_1252,ANSI_932\r\n"), std::string::npos) << log;
}

}  // namespace

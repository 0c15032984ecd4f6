/*
 * Checks the division of a path by a table of whole paths, then by parts at and just past their
 * capacities.
 */
#include <gtest/gtest.h>

#include "platform/path.h"

namespace platform {
namespace {

TEST(SplitPath, DividesIntoFourParts) {
  const struct {
    std::u16string path, drive, directory, fileName, extension;
  } cases[] = {
      {u"C:/plans/*.znf", u"C:", u"/plans/", u"*", u".znf"},
      {u"C:\\plans\\a*.znf;b*.znf", u"C:", u"\\plans\\", u"a*.znf;b*", u".znf"},
      {u"*.znf", u"", u"", u"*", u".znf"},
      {u"/srv/a.b/c*", u"", u"/srv/a.b/", u"c*", u""},
      {u"x:*", u"x:", u"", u"*", u""},
      {u"dir\\sub/*.", u"", u"dir\\sub/", u"*", u"."},
      {u".*", u"", u"", u"", u".*"},
      {u"a:b:/c*.d.e", u"a:", u"b:/", u"c*.d", u".e"},
  };
  // The paths need not exist: the division reads only the text, so wildcards and ';' pass through
  // as ordinary characters.
  for (const auto& c : cases) {
    PathParts parts;
    EXPECT_TRUE(SplitPath(c.path, parts));
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.fileName, c.fileName);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(SplitPath, APartThatDoesNotFitEmptiesAll) {
  // Each of these is the longest that fits with its terminator: 258 + 1 = 259 units of 260, then
  // 254 + 1 = 255 of 256 twice.
  const std::u16string dir259 = std::u16string(258, u'd') + u"/";
  const std::u16string name255 = std::u16string(254, u'n') + u"*";
  const std::u16string ext255 = u"." + std::u16string(254, u'e');
  PathParts parts;
  EXPECT_TRUE(SplitPath(dir259 + name255 + ext255, parts));
  EXPECT_EQ(parts.directory, dir259);
  // One unit too many in one part each: directory 260, file name 256, extension 256. The stale
  // drive shows that a failure clears old contents too.
  for (const std::u16string& path : {u"d" + dir259 + u"*", name255 + u"n", u"*." + std::u16string(255, u'e')}) {
    parts.drive = u"stale";
    EXPECT_FALSE(SplitPath(path, parts));
    EXPECT_EQ(parts.drive, u"");
    EXPECT_EQ(parts.directory, u"");
    EXPECT_EQ(parts.fileName, u"");
    EXPECT_EQ(parts.extension, u"");
  }
}

}  // namespace
}  // namespace platform

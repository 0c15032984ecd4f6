#include "discover/folder_listing.h"

#include <gtest/gtest.h>

namespace discover {
namespace {

struct Listed {
  const char16_t* name;
  bool isDirectory;
  uint64_t size;
  int64_t time;
};

ListingPrint PrintOf(std::initializer_list<Listed> entries) {
  ListingPrint print;
  for (const Listed& e : entries) AddToPrint(print, e.name, e.isDirectory, {e.size, e.time});
  return print;
}

// A folder's listing against the folders above it: the one it repeats
// (entries in any order), or none when a name, a type, a size or a time
// differs, when the print is unknown, or when the folder is empty.
TEST(RepeatedAncestor, FindsTheFolderAboveWhoseListingRepeats) {
  const std::vector<PrintedFolder> above = {
      {PrintOf({{u"e", true, 4096, 7}, {u"a.znf", false, 40, 0}}), u"/s/plans"},
      {PrintOf({{u"d0.znf", false, 40, 0}, {u"up", true, 4096, 9}}), u"/s/plans/e"},
  };
  struct Case {
    const char* what;
    ListingPrint print;
    const char16_t* repeats;  // null: none
  };
  ListingPrint unknown = PrintOf({{u"e", true, 4096, 7}, {u"a.znf", false, 40, 0}});
  unknown.known = false;
  const Case cases[] = {
      {"the parent again", PrintOf({{u"a.znf", false, 40, 0}, {u"e", true, 4096, 7}}), u"/s/plans"},
      {"the folder above that", PrintOf({{u"up", true, 4096, 9}, {u"d0.znf", false, 40, 0}}), u"/s/plans/e"},
      {"another name", PrintOf({{u"e", true, 4096, 7}, {u"b.znf", false, 40, 0}}), nullptr},
      {"another type", PrintOf({{u"e", false, 4096, 7}, {u"a.znf", false, 40, 0}}), nullptr},
      {"another size", PrintOf({{u"e", true, 4096, 7}, {u"a.znf", false, 41, 0}}), nullptr},
      {"another time", PrintOf({{u"e", true, 4096, 8}, {u"a.znf", false, 40, 0}}), nullptr},
      {"an entry more", PrintOf({{u"e", true, 4096, 7}, {u"a.znf", false, 40, 0}, {u"x", true, 1, 1}}), nullptr},
      {"identities told", unknown, nullptr},
      {"empty", ListingPrint(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrintedFolder* found = RepeatedAncestor(c.print, above);
    if (!c.repeats) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->path, c.repeats);
    }
  }
}

}  // namespace
}  // namespace discover

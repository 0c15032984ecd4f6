// The worker run against the serial pass on trees whose entries name the
// same drawing more than once: hard links, a link to a drawing, a folder
// reached again through a link to a sibling, a link back up the tree, and a
// drawing held by another holder throughout; on a real FUSE share of each
// kind without identities, too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/fuse_share.h"
#include "tests/support/serial_reference.h"

namespace run {
namespace {

namespace fs = std::filesystem;
using differential::ExpectSame;
using differential::ParallelRun;
using differential::SerialRun;
using differential::U16;
using testsupport::TempDir;

using differential::kGreek;
using differential::MakeDrawings;

struct AliasShape {
  const char* name;
  std::function<void(const fs::path& root)> make;
  size_t total;           // entries of the serial file list
  size_t searchLines;     // and its lines of the search (links out of the start folder)
  bool onShare = true;    // also made on the FUSE share (its server passes every name through)
  bool sameTime = false;  // every drawing of one last write, also after each restore
};

// Sets every drawing below `root` to one last write, so that they all look
// alike where the listing gives no identity.
void SameTime(const fs::path& root) {
  const auto time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink()) fs::last_write_time(e.path(), time);
}

const AliasShape kAliasShapes[] = {
    {"hard links in one folder and across folders",
     [](const fs::path& root) {
       MakeDrawings(root / "a", 150);
       MakeDrawings(root / "b", 150);
       for (int i = 0; i < 150; i += 3) {
         fs::create_hard_link(root / "a" / (testsupport::Numbered("d", i, ".znf")),
                              root / "a" / (testsupport::Numbered("h", i, ".znf")));
         fs::create_hard_link(root / "a" / (testsupport::Numbered("d", i, ".znf")),
                              root / "b" / (testsupport::Numbered("h", i, ".znf")));
       }
     },
     300 + 50 + 50, 0},
    {"a link to a sibling folder, links to drawings",
     [](const fs::path& root) {
       MakeDrawings(root / "a", 200);
       MakeDrawings(root / "c", 50);
       fs::create_directory_symlink("a", root / "b");
       for (int i = 0; i < 50; i += 5)
         fs::create_symlink(testsupport::Numbered("../a/d", i, ".znf"),
                            root / "c" / (testsupport::Numbered("l", i, ".znf")));
       fs::create_symlink("../a/missing.znf", root / "c" / "dangling.znf");
     },
     200 + 200 + 50 + 10 + 1, 0},
    // A link listed beside its target, before or after it as the folder's
    // order has it.
    {"links beside their targets",
     [](const fs::path& root) {
       MakeDrawings(root / "d", 300);
       for (int i = 0; i < 300; i += 7)
         fs::create_symlink(testsupport::Numbered("d", i, ".znf"),
                            root / "d" / (testsupport::Numbered("l", i, ".znf")));
     },
     300 + 43, 0},
    {"links back up the tree",
     [](const fs::path& root) {
       MakeDrawings(root / "a" / "b", 100);
       MakeDrawings(root, 40);
       fs::create_directory_symlink("..", root / "a" / "b" / "up");
       fs::create_directory_symlink(".", root / "a" / "here");
       fs::create_directory_symlink("../..", root / "a" / "b" / "top");
       // Folders that contain the start: the root, the start's parent.
       fs::create_directory_symlink("/", root / "a" / "slash");
       fs::create_directory_symlink("../..", root / "a" / "parent");
     },
     140, 0},
    // Links out of the start folder, told at their place: one inside it
    // reaches the same way out again. The drawings outside already hold the
    // byte, so that no run changes what the next one finds there.
    {"links out of the start folder",
     [](const fs::path& root) {
       MakeDrawings(root / "a", 120);
       MakeDrawings(root.parent_path() / "outside" / "x", 80, kGreek);
       fs::create_directory_symlink("../../outside", root / "a" / "out");
       fs::create_directory_symlink("a", root / "b");
       fs::create_directory_symlink("/", root / "a" / "slash");
       fs::create_directory_symlink(root / "a", root.parent_path() / "outside" / "x" / "back");
     },
     400, 2, false},
    // Drawing links out of the start folder, each told at its place; links
    // that stay inside say nothing.
    {"drawing links out of the start folder",
     [](const fs::path& root) {
       MakeDrawings(root / "a", 100);
       MakeDrawings(root.parent_path() / "outside" / "y", 10, kGreek);
       for (int i = 0; i < 10; ++i) {
         fs::create_symlink(testsupport::Numbered("../../outside/y/d", i, ".znf"),
                            root / "a" / (testsupport::Numbered("out", i, ".znf")));
         fs::create_symlink(testsupport::Numbered("d", i * 9, ".znf"),
                            root / "a" / (testsupport::Numbered("in", i, ".znf")));
       }
     },
     120, 10},
    // What the listing already shows to be no regular file is refused as
    // the open would refuse it; a link is opened and refused there.
    {"no regular files",
     [](const fs::path& root) {
       MakeDrawings(root / "a", 100);
       mkfifo((root / "a" / "fifo.znf").c_str(), 0666);
       fs::create_symlink("/dev/null", root / "a" / "null.znf");
       fs::create_directories(root / "b" / "folder.znf");
       MakeDrawings(root / "b", 100);
     },
     202, 0, false},
    // Distinct drawings with the same size, time and header, beside hard
    // links of some: each file is converted and recorded once.
    {"distinct drawings that look alike",
     [](const fs::path& root) {
       MakeDrawings(root / "a", 60);
       MakeDrawings(root / "b", 60);
       for (int i = 0; i < 60; i += 4)
         fs::create_hard_link(root / "a" / (testsupport::Numbered("d", i, ".znf")),
                              root / "b" / (testsupport::Numbered("h", i, ".znf")));
       SameTime(root);
     },
     120 + 15, 0, true, true},
    // Drawings of one size and time whose bodies differ, as real ones do,
    // with hard links in one folder and across folders; pairs of distinct
    // drawings with the same bytes, and ones with the same bytes but for the
    // code page (one converted already): each file is converted and
    // recorded once, as in one serial pass.
    {"look-alikes whose bodies differ",
     [](const fs::path& root) {
       for (int i = 0; i < 150; ++i) {
         testsupport::WriteBytes(root / "a" / (testsupport::Numbered("d", i, ".znf")),
                                 testsupport::MakeDrawingWithBody("QV1021", 30, 1 + i / 2));
         testsupport::WriteBytes(
             root / "b" / (testsupport::Numbered("d", i, ".znf")),
             testsupport::MakeDrawingWithBody("QV1021", i % 10 == 0 ? static_cast<unsigned char>(kGreek) : 30, 1 + i));
       }
       for (int i = 0; i < 150; i += 3) {
         fs::create_hard_link(root / "a" / (testsupport::Numbered("d", i, ".znf")),
                              root / "a" / (testsupport::Numbered("h", i, ".znf")));
         fs::create_hard_link(root / "b" / (testsupport::Numbered("d", i, ".znf")),
                              root / "a" / (testsupport::Numbered("k", i, ".znf")));
       }
       SameTime(root);
     },
     300 + 50 + 50, 0, true, true},
};

// The listings as they come (identities and types told), with no
// identities (each learned when the drawing is opened, as on Windows or a
// share without inode numbers), and with neither identities nor types.
struct Listing {
  const char* name;
  bool untold;
  bool hideTypes;
};
const Listing kListings[] = {{"as listed", false, false}, {"no identities", true, false}, {"no types", true, true}};

TEST(ParallelRunAliases, GivesTheSerialResultWhereEntriesNameOneDrawing) {
  for (const AliasShape& shape : kAliasShapes) {
    for (const auto& [listingName, untold, hideTypes] : kListings) {
      for (const unsigned workers : {2u, 16u, 64u}) {
        SCOPED_TRACE(
            testsupport::Numbered(testsupport::Concat({shape.name, ", ", listingName, ", workers "}), workers));
        differential::UntoldDisk untoldDisk(hideTypes);
        discover::SearchDisk* disk = untold ? &untoldDisk : nullptr;
        TempDir dir;
        const fs::path tree = dir.path() / "plans";
        fs::create_directories(tree);
        shape.make(tree);
        const auto original = differential::Snapshot(tree);
        SearchRequest request;
        request.folder = U16(tree);
        request.patternList = u"*.znf";
        request.recurse = true;
        const auto serial = SerialRun(request, kGreek, tree, dir.path());
        ASSERT_EQ(serial.total, shape.total);
        ASSERT_EQ(serial.searchLines.size(), shape.searchLines);

        RunSettings settings;
        settings.workers = workers;
        settings.startEntries = 0;
        // The same result on every run, whichever thread comes first.
        for (int run = 0; run < 3; ++run) {
          differential::Restore(original);
          ExpectSame(serial, ParallelRun(request, kGreek, settings, tree, dir.path(), nullptr, false, disk));
        }

        // A preview shows the same records, failures and reports, and leaves
        // every drawing alone.
        differential::Restore(original);
        auto preview = SerialRun(request, kGreek, tree, dir.path(), true);
        EXPECT_EQ(preview.files, original);
        ExpectSame(preview, ParallelRun(request, kGreek, settings, tree, dir.path(), nullptr, true, disk));
        preview.files = serial.files;
        ExpectSame(serial, preview);
      }
    }
  }
}

// A share without identities, mounted afresh for each run on the same
// folder (so that no name's attributes are left in the client's cache from
// a run before): what real SFTP and SMB clients show (a number per name, a
// link count of 1), and the FUSE library's kinds without inode numbers.
struct ShareListing {
  const char* name;
  testsupport::ShareKind kind;
};
const ShareListing kShareListings[] = {{"share: a number per name, link count 1", testsupport::ShareKind::names},
                                       {"share: no inode numbers", testsupport::ShareKind::noInodes},
                                       {"share: no inode numbers nor types", testsupport::ShareKind::noTypes}};

TEST(ParallelRunAliases, GivesTheSerialResultOnSharesWithoutIdentities) {
  for (const AliasShape& shape : kAliasShapes) {
    if (!shape.onShare) continue;
    for (const auto& [listingName, kind] : kShareListings) {
      TempDir dir;
      const fs::path backing = dir.path() / "backing";
      fs::create_directories(backing / "plans");
      shape.make(backing / "plans");
      const auto original = differential::Snapshot(backing);
      const fs::path mount = dir.path() / "mount";
      fs::create_directories(mount);
      testsupport::ShareOptions options;
      options.kind = kind;
      options.at = mount;
      const fs::path tree = mount / "plans";
      SearchRequest request;
      request.folder = U16(tree);
      request.patternList = u"*.znf";
      request.recurse = true;
      differential::RunResult serial;
      {
        testsupport::FuseShare share(backing, options);
        if (!share.mounted()) GTEST_SKIP() << "no FUSE share: " << share.whyNot();
        serial = SerialRun(request, kGreek, tree, dir.path());
      }
      for (const unsigned workers : {2u, 16u, 64u}) {
        SCOPED_TRACE(
            testsupport::Numbered(testsupport::Concat({shape.name, ", ", listingName, ", workers "}), workers));
        ASSERT_EQ(serial.total, shape.total);
        RunSettings settings;
        settings.workers = workers;
        settings.slowWorkers = workers;
        settings.startEntries = 0;
        for (int run = 0; run < 3; ++run) {
          differential::Restore(original);
          if (shape.sameTime) SameTime(backing);
          testsupport::FuseShare share(backing, options);
          ASSERT_TRUE(share.mounted()) << share.whyNot();
          ExpectSame(serial, ParallelRun(request, kGreek, settings, tree, dir.path()));
        }
      }
    }
  }
}

// A drawing that another holder keeps open fails once in each run, with the
// same report, and nothing else changes.
TEST(ParallelRunAliases, ReportsADrawingHeldOutsideTheRunOnce) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  MakeDrawings(tree, 300);
  platform::CFile holder;
  ASSERT_TRUE(holder.Open(U16(tree / "d17.znf"), platform::CFile::modeReadWrite | platform::CFile::shareDenyWrite));
  const auto original = differential::Snapshot(tree);
  SearchRequest request;
  request.folder = U16(tree);
  request.patternList = u"*.znf;d17*";
  const auto serial = SerialRun(request, kGreek, tree, dir.path());
  ASSERT_EQ(serial.failures.size(), 2u);
  differential::Restore(original);
  RunSettings settings;
  settings.workers = 16;
  settings.startEntries = 0;
  ExpectSame(serial, ParallelRun(request, kGreek, settings, tree, dir.path()));
}

}  // namespace
}  // namespace run

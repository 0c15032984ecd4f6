// What a run tells its front end beyond the records: when the search has
// ended, and what each entry's header showed.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "run/engine.h"
#include "tests/support/test_support.h"

namespace run {
namespace {

namespace fs = std::filesystem;
using testsupport::MakeDrawing;
using testsupport::TempDir;
using testsupport::WriteBytes;

struct ProgressCall {
  size_t committed, listed;
  bool searchDone;
};

// Keeps every Progress call and, by path, each entry's header mark.
class WatchingFront final : public RunFront {
 public:
  void FormatRecord(const std::u16string&, const convert::Decision&, std::string&) override {}
  void Commit(std::u16string_view, const EntryOutcome& entry, std::string_view) override {
    ASSERT_TRUE(entry.begun);
    ++committed;
    marks.emplace_back(entry.mark);
  }
  void CannotSearch(const std::u16string&, const std::u16string&) override {}
  void LeavesStart(const std::u16string&, const std::u16string&) override {}
  void Progress(size_t c, size_t listed, bool searchDone) override { calls.push_back({c, listed, searchDone}); }

  size_t committed = 0;
  std::vector<convert::HeaderMark> marks;
  std::vector<ProgressCall> calls;
};

class SearchEndTest : public ::testing::TestWithParam<unsigned> {};

// The search ends once the last folder is listed, long before the last
// entry is committed: from then on every call says so, with the final count.
TEST_P(SearchEndTest, IsToldOnceEveryFolderIsListed) {
  TempDir dir;
  for (int f = 0; f < 4; ++f)
    for (int i = 0; i < 300; ++i)
      WriteBytes(dir.path() / testsupport::Numbered("f", f) / testsupport::Numbered("d", i, ".znf"),
                 MakeDrawing("QV1018", 30));
  SearchRequest request;
  request.folder = dir.path().u16string();
  request.patternList = u"*.znf";
  request.recurse = true;
  RunSettings settings;
  settings.workers = GetParam();
  convert::ConversionRun conversion;
  conversion.nCodePageIndex = 30;  // every drawing holds it already
  WatchingFront front;
  EXPECT_EQ(SearchAndConvert(request, conversion, discover::RealSearchDisk(), settings, front), 1200u);

  ASSERT_FALSE(front.calls.empty());
  bool ended = false, endedEarly = false;
  for (const ProgressCall& call : front.calls) {
    if (ended) {
      EXPECT_TRUE(call.searchDone) << "the search's end is taken back";
    }
    ended = call.searchDone;
    if (ended) {
      EXPECT_EQ(call.listed, 1200u);
    }
    if (ended && call.committed <= 1000) endedEarly = true;  // the last folder has 300
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(endedEarly) << "the end was told only with the last folder's entries";
}

INSTANTIATE_TEST_SUITE_P(Workers, SearchEndTest, ::testing::Values(1u, 8u));

class HeaderMarkTest : public ::testing::TestWithParam<unsigned> {};

// Every entry's mark, in list order: the byte found (also where it holds the
// selection already, and in a preview), a file of no known version, and
// nothing for a drawing too short to hold the byte.
TEST_P(HeaderMarkTest, EachEntryCarriesWhatItsHeaderShowed) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) {
    const std::string name = testsupport::Numbered("d", i, ".znf");
    const std::string bytes = i % 7 == 3 ? testsupport::Concat({"QV0900", std::string(30, 'x')})
                              : i % 11 == 5
                                  ? std::string("QV1014short")
                                  : MakeDrawing("QV1021", static_cast<unsigned char>(i % 4 == 0 ? 38 : 200 + i % 3));
    WriteBytes(dir.path() / name, bytes);
  }
  SearchRequest request;
  request.folder = dir.path().u16string();
  request.patternList = u"*.znf";
  RunSettings settings;
  settings.workers = GetParam();
  settings.startEntries = 8;
  settings.maxChunk = 4;
  convert::ConversionRun conversion;
  conversion.nCodePageIndex = 38;
  conversion.bPreview = true;
  WatchingFront front;
  ASSERT_EQ(SearchAndConvert(request, conversion, discover::RealSearchDisk(), settings, front), 200u);
  ASSERT_EQ(front.marks.size(), 200u);
  std::vector<fs::path> list;  // the file list's order
  testsupport::ListSerially(dir.path(), list);
  ASSERT_EQ(list.size(), 200u);
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].string());
    const std::string bytes = testsupport::ReadBytes(list[i]);
    const convert::HeaderMark mark = front.marks[i];
    if (bytes.compare(0, 6, "QV0900") == 0) {
      EXPECT_EQ(mark.kind, convert::HeaderMark::Kind::unknownVersion);
    } else if (bytes.size() < 20) {
      EXPECT_EQ(mark.kind, convert::HeaderMark::Kind::notRead);
    } else {
      EXPECT_EQ(mark.kind, convert::HeaderMark::Kind::drawing);
      EXPECT_EQ(mark.byte, static_cast<unsigned char>(bytes[19]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, HeaderMarkTest, ::testing::Values(1u, 8u));

}  // namespace
}  // namespace run

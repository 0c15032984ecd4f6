/*
 * Provides scratch folders, whole-file reads and writes, made-up drawings and string building for
 * tests. Failures to create, write or read are reported to GoogleTest at the spot, and the calling
 * test goes on. The drawing makers are layered: the one with a body overwrites part of what
 * MakeDrawing() filled in.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    // The counter tells apart objects of one process; the random number and the clock tell apart
    // processes running at the same time.
    name << "tessaro-test-" << rd() << "-" << stamp << "-" << counter++;
    fs::path candidate = fs::temp_directory_path() / name.str();
    std::error_code ec;
    // False also when the name already exists, so a folder somebody else made is not taken over;
    // the next attempt uses a new name.
    if (fs::create_directory(candidate, ec)) {
      // Links are resolved, so that paths built from path_ match the real paths a test may compare
      // them with.
      path_ = fs::canonical(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder";
}

TempDir::~TempDir() {
  // Empty when no folder could be made; there is nothing to remove then.
  if (path_.empty()) return;
  std::error_code ec;
  // Restore write permission first, so that read-only test files go too.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& relative) const { return (path_ / Utf8Path(relative)).string(); }

void WriteBytes(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void ListSerially(const fs::path& folder, std::vector<fs::path>& list) {
  // Held back until the listing ends: entries b/, x.znf, c/ give x.znf first, then b's drawings,
  // then c's.
  std::vector<fs::path> subfolders;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      subfolders.push_back(entry.path());
    } else if (entry.path().extension() == ".znf") {
      list.push_back(entry.path());
    }
  }
  for (const fs::path& sub : subfolders) ListSerially(sub, list);
}

std::string MakeDrawing(const std::string& tag, unsigned char codePage, size_t length) {
  std::string bytes = tag;
  bytes.resize(length < 20 ? 20 : length, '\0');
  for (size_t i = tag.size(); i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  // Set after the filler, which would otherwise overwrite it. The size is at least 20, so offset
  // 19 exists even for a `length` of 0.
  bytes[19] = static_cast<char>(codePage);
  return bytes;
}

std::string MakeDrawingWithBody(const std::string& tag, unsigned char codePage, uint64_t body, size_t length) {
  std::string bytes = MakeDrawing(tag, codePage, length);
  // Digits go in lowest first: 123 puts '3', '2', '1' at offsets 20 to 22 and leaves the filler
  // after them. 0 changes nothing, and digits past the end are dropped.
  for (size_t i = 20; i < bytes.size() && body != 0; ++i, body /= 10) bytes[i] = static_cast<char>('0' + body % 10);
  return bytes;
}

// char8_t text is taken as UTF-8 on every system, whereas plain char would be read in the system's
// own encoding on Windows.
fs::path Utf8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string PathUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Concat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string joined;
  joined.reserve(size);
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

std::string Numbered(std::string_view prefix, long long number, std::string_view suffix) {
  return Concat({prefix, std::to_string(number), suffix});
}

}  // namespace testsupport

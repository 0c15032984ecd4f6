// Small helpers for tests: temporary folders and whole-file bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / relative, as a string of the system's form.
  std::string Join(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Makes `dir` the current directory for the object's lifetime.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() { std::filesystem::current_path(saved_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path saved_;
};

// Writes `bytes` to `path`, creating missing parent folders.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// The whole content of `path`; fails the test (and returns "") when it
// cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// A drawing of `length` bytes (at least 20): the version tag, filler bytes,
// the code-page byte at offset 19, then more filler.
std::string MakeDrawing(const std::string& tag, unsigned char codePage, size_t length = 64);

// A drawing as MakeDrawing makes it, of the same size, whose body (the
// bytes after the header) tells `body` apart, as real drawings' do.
std::string MakeDrawingWithBody(const std::string& tag, unsigned char codePage, uint64_t body, size_t length = 64);

// The pieces one after the other, as one string. Tests build names with it
// rather than with a literal put before a temporary string through
// operator+, on which GCC 12 at -O3 reports a false -Wrestrict.
std::string Concat(std::initializer_list<std::string_view> pieces);

// `prefix`, the decimal digits of `number`, then `suffix` ("d", 7, ".znf"
// gives "d7.znf").
std::string Numbered(std::string_view prefix, long long number, std::string_view suffix = {});

// Appends to `list` the drawings (".znf" files) of one serial pass over
// `folder`, as the folder search lists them: the folder's own drawings in
// the order the file system lists them, then each subfolder's (a link to a
// folder is one), depth first.
void ListSerially(const std::filesystem::path& folder, std::vector<std::filesystem::path>& list);

// UTF-8 bytes as a path (on Windows the path is converted to UTF-16).
std::filesystem::path Utf8Path(const std::string& utf8);

// The text of `path` in UTF-8, as the log writes a path.
std::string PathUtf8(const std::filesystem::path& path);

}  // namespace testsupport

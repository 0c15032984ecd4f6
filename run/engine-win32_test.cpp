// The worker run against the serial pass on Windows trees whose entries
// name the same drawing more than once: hard links, a folder reached again
// through a link, and a name with a trailing dot beside the plain name,
// which the system opens as the plain name. Windows lists no identities, so
// each one is learned when the drawing is opened.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "tests/support/serial_reference.h"

namespace run {
namespace {

namespace fs = std::filesystem;
using differential::ExpectSame;
using differential::ParallelRun;
using differential::SerialRun;
using differential::U16;
using testsupport::MakeDrawing;
using testsupport::TempDir;

using differential::kGreek;
using differential::MakeDrawings;

std::wstring Exact(const fs::path& path);

// Writes a drawing under `name` in `folder` as the system stores it, a
// trailing dot included (the \\?\ form takes the name as it stands).
bool WriteExactName(const fs::path& folder, const std::wstring& name, const std::string& bytes) {
  const std::wstring path = Exact(folder / name);
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
  CloseHandle(h);
  return ok && written == bytes.size();
}

// The form of `path` that the system takes as it stands (no trailing dot
// dropped).
std::wstring Exact(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).wstring(); }

// Every regular file of the tree by its exact name, read as it stands.
std::map<fs::path, std::string> ExactSnapshot(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || it->is_directory()) continue;
    const HANDLE h = CreateFileW(Exact(it->path()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << it->path();
    if (h == INVALID_HANDLE_VALUE) continue;
    std::string bytes(4096, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    CloseHandle(h);
    bytes.resize(got);
    files[it->path()] = bytes;
  }
  return files;
}

// Puts the bytes back under the exact names.
void ExactRestore(const std::map<fs::path, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    const HANDLE h =
        CreateFileW(Exact(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
  }
}

struct AliasShape {
  const char* name;
  // Makes the tree; false (with the reason) when this system cannot.
  std::function<bool(const fs::path& root, std::string& whyNot)> make;
};

const AliasShape kAliasShapes[] = {
    {"hard links in one folder and across folders",
     [](const fs::path& root, std::string&) {
       MakeDrawings(root / "a", 150);
       MakeDrawings(root / "b", 150);
       for (int i = 0; i < 150; i += 3) {
         fs::create_hard_link(root / "a" / (testsupport::Numbered("d", i, ".znf")),
                              root / "a" / (testsupport::Numbered("h", i, ".znf")));
         fs::create_hard_link(root / "a" / (testsupport::Numbered("d", i, ".znf")),
                              root / "b" / (testsupport::Numbered("h", i, ".znf")));
       }
       return true;
     }},
    {"a folder reached again through a link",
     [](const fs::path& root, std::string& whyNot) {
       MakeDrawings(root / "a", 200);
       std::error_code error;
       fs::create_directory_symlink(root / "a", root / "b", error);
       if (error) whyNot = "no directory link: " + error.message();
       return !error;
     }},
    {"names with a trailing dot beside the plain names",
     [](const fs::path& root, std::string& whyNot) {
       // Wine makes such names, but its lookup of them can run without end
       // (seen in NtQueryFullAttributesFile, reading the folder again and
       // again): the shape is for Windows itself.
       if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
         whyNot = "Wine";
         return false;
       }
       MakeDrawings(root / "a", 200);
       for (int i = 0; i < 200; i += 4) {
         const std::wstring name = fs::path(testsupport::Numbered("d", i, ".znf.")).wstring();
         if (!WriteExactName(root / "a", name, MakeDrawing("QV1015", 31))) {
           whyNot = "no name with a trailing dot";
           return false;
         }
       }
       return true;
     }},
};

TEST(ParallelRunAliasesWin32, GivesTheSerialResultWhereEntriesNameOneDrawing) {
  for (const AliasShape& shape : kAliasShapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const fs::path tree = dir.path() / "plans";
    fs::create_directories(tree);
    std::string whyNot;
    if (!shape.make(tree, whyNot)) {
      std::printf("[ SKIPPED  ] %s: %s\n", shape.name, whyNot.c_str());
      continue;
    }
    const auto original = ExactSnapshot(tree);
    SearchRequest request;
    request.folder = U16(tree);
    request.patternList = u"*.znf*";
    request.recurse = true;
    auto serial = SerialRun(request, kGreek, tree, dir.path());
    serial.files = ExactSnapshot(tree);
    // The shape names some drawings twice: fewer records than entries.
    EXPECT_LT(serial.records, serial.total);
    for (const unsigned workers : {2u, 16u}) {
      SCOPED_TRACE(testsupport::Numbered("workers ", workers));
      RunSettings settings;
      settings.workers = workers;
      settings.startEntries = 0;
      for (int run = 0; run < 2; ++run) {
        ExactRestore(original);
        auto parallel = ParallelRun(request, kGreek, settings, tree, dir.path());
        parallel.files = ExactSnapshot(tree);
        ExpectSame(serial, parallel);
      }
    }
  }
}

}  // namespace
}  // namespace run

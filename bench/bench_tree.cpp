// Synthetic drawing trees for the benchmarks, and a check of their bytes.
//
//   tessaro_bench_tree make DIR DRAWINGS FOLDERS [options]
//     Writes DRAWINGS drawings spread evenly over FOLDERS folders below DIR
//     (two levels: DIR/gNN/fNNNN, so a search must recurse), plus one file
//     per folder that is not a drawing. Options:
//       --tags QV1014,QV1015,QV1018,QV1021  version tags, used in turn
//       --bytes 30                          code-page bytes, used in turn
//       --size 1024                         bytes per drawing
//       --upper N                           every Nth drawing is named *.ZNF
//       --bodies 1                          every drawing's body (the bytes
//                                           after the header) its own, as real
//                                           drawings' are (0: all alike)
//   tessaro_bench_tree check DIR BYTE
//     Counts the drawings (*.znf, any case) below DIR and those whose byte
//     at 19 is not BYTE; exits 1 when there are any such, or no drawings.
//   tessaro_bench_tree paths DIR
//     Prints the total length of the drawings' paths (for the memory bound).
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = text.find(',', pos);
    const std::string item = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!item.empty()) items.push_back(item);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return items;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

bool IsDrawingName(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".znf") == 0;
}

// Calls `visit` with the path of every drawing below `folder`.
void Walk(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Walk(path, visit);
    } else if (S_ISREG(st.st_mode) && IsDrawingName(e->d_name)) {
      visit(path);
    }
  }
  ::closedir(dir);
}

// Gives the bytes of `content` after the header a pattern of drawing
// `number`'s own (the same size for every drawing).
void FillBody(std::string& content, uint64_t number) {
  uint64_t x = number * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  for (size_t i = 20; i < content.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    content[i] = static_cast<char>(x >> 56);
  }
}

int Make(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string root = argv[2];
  const long drawings = std::atol(argv[3]);
  const long folders = std::atol(argv[4]);
  std::vector<std::string> tags = {"QV1014", "QV1015", "QV1018", "QV1021"};
  std::vector<int> bytes = {30};
  size_t size = 1024;
  long upper = 0;
  bool bodies = false;
  for (int i = 5; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--tags") {
      tags = SplitList(value);
    } else if (option == "--bytes") {
      bytes.clear();
      for (const std::string& b : SplitList(value)) bytes.push_back(std::atoi(b.c_str()));
    } else if (option == "--size") {
      size = static_cast<size_t>(std::atol(value.c_str()));
    } else if (option == "--upper") {
      upper = std::atol(value.c_str());
    } else if (option == "--bodies") {
      bodies = value != "0";
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (drawings < 0 || folders < 1 || tags.empty() || bytes.empty() || size < 20) return 2;

  ::mkdir(root.c_str(), 0755);
  const long groups = folders < 32 ? 1 : folders / 32;
  std::string filler(size, '\0');
  for (size_t i = 0; i < size; ++i) filler[i] = static_cast<char>('a' + i % 26);
  long made = 0;
  for (long f = 0; f < folders; ++f) {
    char group[32], leaf[32];
    std::snprintf(group, sizeof group, "/g%03ld", f % groups);
    std::snprintf(leaf, sizeof leaf, "/f%05ld", f);
    const std::string folder = root + group + leaf;
    ::mkdir((root + group).c_str(), 0755);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(folder.c_str());
      return 1;
    }
    if (!WriteFile(folder + "/notes.txt", "not a drawing\n")) return 1;
    const long here = drawings / folders + (f < drawings % folders ? 1 : 0);
    for (long d = 0; d < here; ++d, ++made) {
      std::string content = filler;
      if (bodies) FillBody(content, static_cast<uint64_t>(made));
      const std::string& tag = tags[static_cast<size_t>(made) % tags.size()];
      content.replace(0, tag.size() < 6 ? tag.size() : 6, tag.substr(0, 6));
      content[19] = static_cast<char>(bytes[static_cast<size_t>(made) % bytes.size()]);
      char name[40];
      std::snprintf(name, sizeof name, "/drawing%07ld.%s", made, upper && made % upper == 0 ? "ZNF" : "znf");
      if (!WriteFile(folder + name, content)) {
        std::perror((folder + name).c_str());
        return 1;
      }
    }
  }
  std::printf("%ld drawings in %ld folders below %s\n", made, folders, root.c_str());
  return 0;
}

int Check(int argc, char** argv) {
  if (argc != 4) return 2;
  const unsigned char want = static_cast<unsigned char>(std::atoi(argv[3]));
  long count = 0, other = 0;
  Walk(argv[2], [&](const std::string& path) {
    ++count;
    unsigned char byte = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, &byte, 1, 19) != 1 || byte != want) ++other;
    if (fd >= 0) ::close(fd);
  });
  std::printf("%ld drawings, %ld without byte %u\n", count, other, want);
  return count > 0 && other == 0 ? 0 : 1;
}

int Paths(int argc, char** argv) {
  if (argc != 3) return 2;
  unsigned long long total = 0;
  Walk(argv[2], [&](const std::string& path) { total += path.size(); });
  std::printf("%llu\n", total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  int code = 2;
  if (command == "make") code = Make(argc, argv);
  if (command == "check") code = Check(argc, argv);
  if (command == "paths") code = Paths(argc, argv);
  if (code == 2) std::fprintf(stderr, "usage: tessaro_bench_tree make|check|paths ... (see bench/README.md)\n");
  return code;
}

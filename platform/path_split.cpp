/*
 * Cuts the path from front to back with views, and copies the pieces into the result only once all
 * four fit, so a failure leaves the parts cleared at the start.
 */
#include "platform/path.h"

namespace platform {

bool SplitPath(std::u16string_view path, PathParts& parts) {
  parts = PathParts();
  std::u16string_view rest = path;
  std::u16string_view drive;
  if (rest.size() >= 2 && rest[1] == u':') {
    drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  const size_t slash = rest.find_last_of(u"\\/");
  const size_t dirLength = slash == std::u16string_view::npos ? 0 : slash + 1;
  std::u16string_view directory = rest.substr(0, dirLength);
  rest.remove_prefix(dirLength);
  // Searched after the directory is cut off, so the dot in "/srv/a.b/c*" starts no extension; npos
  // then makes the whole rest the file name.
  const size_t dot = rest.rfind(u'.');
  std::u16string_view fileName = rest.substr(0, dot);
  std::u16string_view extension = dot == std::u16string_view::npos ? std::u16string_view() : rest.substr(dot);

  // Capacities include the terminator.
  if (drive.size() >= 3 || directory.size() >= 260 || fileName.size() >= 256 || extension.size() >= 256) return false;
  parts.drive = drive;
  parts.directory = directory;
  parts.fileName = fileName;
  parts.extension = extension;
  return true;
}

}  // namespace platform

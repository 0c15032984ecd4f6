// What a preview tells of the archive it read: how the drawings found are
// marked today, counted by their code-page byte.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "convert/drawing_conversion.h"

namespace app {

class ArchiveSurvey {
 public:
  // Counts one entry of the file list by what its header showed; an entry
  // that was not read counts nowhere.
  void Count(const convert::HeaderMark& mark);

  // One line per byte found, "<code page>: <n> drawings" ("1 drawing"), the
  // count with a comma between thousands; a byte outside the table of code
  // pages (above 44) as "byte <value> (outside the table)". The most
  // frequent first; equal counts by the byte, lowest first. Then "no known
  // version: <n> files" ("1 file") when any file had no known version tag.
  // Each line ends in "\n"; none when nothing was read.
  std::vector<std::u16string> Lines() const;

 private:
  std::array<size_t, 256> drawings_{};
  size_t unknownVersion_ = 0;
};

}  // namespace app

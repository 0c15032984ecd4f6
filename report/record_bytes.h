// The bytes a run keeps of one change, made straight from the decision that
// makes it: the log line and the console summary's row, in one pass.
#pragma once

#include <string>
#include <string_view>

#include "convert/drawing_decision.h"

namespace report {

// Which of a record's bytes are made: the log line (AppendLogLine's bytes),
// the summary row (AppendSummaryRow's), or the log line and then the row.
enum class RecordParts { logLine, summaryRow, both };

// Appends to `out` the `parts` of the record of the change `decision` makes
// to the drawing at `path`: byte for byte what AppendLogLine and
// AppendSummaryRow make of MakeRecord(path, decision), without making it.
// Safe on several threads at once.
void AppendRecordBytes(std::string& out, std::u16string_view path, const convert::Decision& decision,
                       RecordParts parts);

}  // namespace report

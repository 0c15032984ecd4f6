// The console summary: the table of changed drawings with two totals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "convert/drawing_conversion.h"

namespace report {

// Receives the summary's bytes, in order.
using ByteSink = std::function<void(std::string_view bytes)>;

// Writes the summary of `records` to `sink` (standard output by default):
// the header, one row per record ("<name>, <version>, <original>,
// <converted>"), the number of drawings tried (`totalFiles`) and the number
// of changes. The file name goes out in the console's narrow encoding, its
// control characters as escapes (\U+001B for an escape character) and what
// the encoding cannot represent as it says (platform/console.h); the rest
// is ASCII.
void PrintSummary(const convert::ChangeRecords& records, int32_t totalFiles, const ByteSink& sink = {});

// The row that PrintSummary writes for `record`, appended to `rows`.
void AppendSummaryRow(std::string& rows, const convert::ZNFCODEPAGEINFO& record);

// The most bytes that AppendSummaryRow adds for a file name of `nameUnits`
// UTF-16 units (seven for each unit: an escape; the rest of the row fits in
// 64).
constexpr size_t MaxSummaryRowBytes(size_t nameUnits) { return 7 * nameUnits + 64; }

// Writes the summary whose `count` rows `rows` holds, as PrintSummary
// writes it for the records of those rows.
void PrintSummaryRows(std::string_view rows, size_t count, int32_t totalFiles, const ByteSink& sink = {});

}  // namespace report

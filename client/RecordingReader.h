#pragma once
// Reads back a recording: the CSV that the monitor and vexo-cli monitor --csv write
// (Readings.h), with the utc column or from a version before it. A row that does not parse is
// named by its line and left out; the rest is read. No GUI toolkit.
#include "client/Readings.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vexo {

struct TBadRow {
    uint64_t Line = 0; // counted from 1, the header being line 1
    std::string Why;
};

struct TRecording {
    std::vector<TReading> Readings; // in the order of the file, failed reads among them
    std::vector<TBadRow> BadRows;
    bool HasUtc = false; // each reading's UtcMs is from the file; else 0
    // Set when nothing could be read: a file that cannot be opened, or no header of a recording.
    std::string Error;
};

TRecording ReadRecording(std::istream& In);
TRecording ReadRecordingFile(const std::string& Path);

// "line 7: 'x' is not a decimal number"
std::string DescribeBadRow(const TBadRow& Row);

} // namespace vexo

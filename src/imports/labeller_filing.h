#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "core/prompt.h"

namespace veltrano {

// LOG/<year>.TCH: the labeller's reports of one year.
std::string LabellerYearFilePath(const Folders& folders, int year);

struct LabellerFiling {
    std::size_t added = 0;    // records appended
    std::size_t present = 0;  // records found already filed
};

// Files the records into the year files of their DATMOV: for each year the
// file's marker is held across the lookup and the append, the file is read once
// and written once. Raises IoError (nothing of that year written) when a file
// cannot be read or written; every record counted is in its file on return, and
// a year file another workstation keeps busy counts none of its records.
// A marker still taken after the wait is offered for override through
// askOverride, when given.
LabellerFiling FileLabellerRecords(const Folders& folders, const std::vector<MovementRecord>& recs,
                                   Prompt* askOverride = nullptr);

// The single-byte copy of the report in the temporary folder.
inline constexpr const char* kLabellerTextFile = "TEMP.TXT";
// The attachment as it came, in the temporary folder.
inline constexpr const char* kLabellerAttachmentFile = "EXP_DATA.CSV";

struct LabellerExchange {
    std::size_t taken = 0;    // lines that gave a record
    std::size_t skipped = 0;  // lines with a digit first whose date is unreadable
    LabellerFiling filing;
};

// TEMP.TXT of the temporary folder (Windows-1252) into the `.TCH` year files; a
// missing TEMP.TXT files nothing.
LabellerExchange ReadLabellerExchange(const Folders& folders, Prompt* askOverride = nullptr);

}  // namespace veltrano

#include "imports/labeller_filing.h"

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "imports/labeller_text.h"
#include "imports/machine_files.h"

namespace veltrano {

std::string LabellerYearFilePath(const Folders& folders, int year) {
    return JoinPath(folders.log, std::to_string(year) + ".TCH");
}

LabellerFiling FileLabellerRecords(const Folders& folders, const std::vector<MovementRecord>& recs,
                                   Prompt* askOverride) {
    // The machine data files' filing, with the labeller's key; a year file that
    // another workstation keeps busy leaves its records for the next check.
    // The key is compared on trimmed records, as the stored ones are read.
    std::vector<MovementRecord> trimmed = recs;
    for (MovementRecord& r : trimmed)
        MovementTrim(r);
    const FilingOutcome f = FileMachineRecords(folders.log, "TCH", trimmed, KeyByDocumentAndDate(),
                                               kMachineLockWait, askOverride);
    LabellerFiling out;
    out.added = static_cast<std::size_t>(f.filed);
    out.present = static_cast<std::size_t>(f.alreadyThere);
    return out;
}

LabellerExchange ReadLabellerExchange(const Folders& folders, Prompt* askOverride) {
    LabellerExchange out;
    const auto bytes = ReadWholeFile(JoinPath(folders.temp, kLabellerTextFile));
    if (!bytes) return out;
    const std::string text =
        Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    LabellerLines lines = ReadLabellerLines(text);
    out.taken = lines.records.size();
    out.skipped = lines.skipped;
    out.filing = FileLabellerRecords(folders, lines.records, askOverride);
    return out;
}

}  // namespace veltrano

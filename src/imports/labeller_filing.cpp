#include "imports/labeller_filing.h"

#include <cmath>
#include <map>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "imports/labeller_text.h"

namespace veltrano {

std::string LabellerYearFilePath(const Folders& folders, int year) {
    return JoinPath(folders.log, std::to_string(year) + ".TCH");
}

bool SameLabellerReport(const MovementRecord& a, const MovementRecord& b) {
    return TrimText(a.NUMDOC) == TrimText(b.NUMDOC) && std::fabs(a.DATMOV - b.DATMOV) < 0.1;
}

LabellerFiling FileLabellerRecords(const Folders& folders, const std::vector<MovementRecord>& recs,
                                   Prompt& prompt) {
    std::map<int, std::vector<const MovementRecord*>> byYear;
    for (const MovementRecord& r : recs)
        byYear[YearOf(r.DATMOV)].push_back(&r);
    LabellerFiling out;
    for (const auto& entry : byYear) {
        const std::string path = LabellerYearFilePath(folders, entry.first);
        FileLock lock(path, prompt);
        RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
        // Read under the marker, once: the lookup also sees what this run appends.
        std::vector<MovementRecord> known = ReadTrimmedMovements(file);
        LabellerFiling year;
        for (const MovementRecord* r : entry.second) {
            bool found = false;
            for (const MovementRecord& k : known) {
                if (SameLabellerReport(k, *r)) {
                    found = true;
                    break;
                }
            }
            if (found) {
                ++year.present;
                continue;
            }
            MovementRecord padded = *r;
            MovementPad(padded);
            file.append(padded.encode());
            MovementRecord trimmed = padded;
            MovementTrim(trimmed);
            known.push_back(std::move(trimmed));
            ++year.added;
        }
        file.commit();
        lock.release();
        out.added += year.added;
        out.present += year.present;
    }
    return out;
}

LabellerExchange ReadLabellerExchange(const Folders& folders, Prompt& prompt) {
    LabellerExchange out;
    const auto bytes = ReadWholeFile(JoinPath(folders.temp, kLabellerTextFile));
    if (!bytes) return out;
    const std::string text =
        Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    LabellerLines lines = ReadLabellerLines(text);
    out.taken = lines.records.size();
    out.skipped = lines.skipped;
    out.filing = FileLabellerRecords(folders, lines.records, prompt);
    return out;
}

}  // namespace veltrano

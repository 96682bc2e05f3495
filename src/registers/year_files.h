#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "core/movement_view.h"
#include "core/record_file.h"

namespace veltrano {

enum class YearFileKind { Wort, RawMaterials, Conditioned, Preventive, Other };

// Recognised from the file name: it contains ".CTT", ".MPR", ".CND" or ".PRV".
YearFileKind YearFileKindOf(const std::string& path);

// The year file of a movement dated `date` (its DATMOV).
std::string YearFilePathFor(const Folders& folders, double date, const std::string& extension);

// The raw-materials file of the same year as a wort file: ".CTT" becomes ".MPR".
std::string CompanionRawMaterialsPath(const std::string& wortPath);

// The records of a year file, trimmed, in file order; empty when the file is
// missing. Readers neither lock nor create the file.
std::vector<MovementRecord> LoadYearRecords(const Folders& folders, int year,
                                            const std::string& extension);

// The same for the register prints: a missing file is still empty and never
// created, but a file that is there and cannot be read raises IoError instead of
// reading as empty, so that a book is not printed as if it had no movements. A
// damaged file raises DamagedFile, as with every reader.
std::vector<MovementRecord> ReadYearRecordsForPrint(const Folders& folders, int year,
                                                    const std::string& extension);

// The same records read in place, in file order, under the same rules: the scans
// of whole registers test and decode only what they use. The file is read once.
template <class Fn>
void ScanYearRecordsForPrint(const Folders& folders, int year, const std::string& extension,
                             Fn&& fn) {
    RecordScan file;
    if (!file.open(YearFilePath(folders, year, extension), MovementRecord::kSize)) return;
    const std::size_t n = file.count();
    for (std::size_t k = 0; k < n; ++k)
        fn(MovementView(file.record(k)));
}

// One of the year files a scan goes through.
struct YearFileName {
    int year;
    const char* extension;
};

// The records of several year files, file after file, in file order:
// fn(file, view) with the file's index in `files`, under the rules of
// ScanYearRecordsForPrint.
template <class Fn>
void ScanYearFilesForPrint(const Folders& folders, const std::vector<YearFileName>& files,
                           Fn&& fn) {
    for (std::size_t k = 0; k < files.size(); ++k) {
        ScanYearRecordsForPrint(folders, files[k].year, files[k].extension,
                                [&fn, k](const MovementView& m) { fn(k, m); });
    }
}

}  // namespace veltrano

#include "registers/year_files.h"

#include "core/dates.h"
#include "core/folders.h"
#include "core/record_file.h"

namespace veltrano {

YearFileKind YearFileKindOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.find(".CTT") != std::string::npos) return YearFileKind::Wort;
    if (name.find(".MPR") != std::string::npos) return YearFileKind::RawMaterials;
    if (name.find(".CND") != std::string::npos) return YearFileKind::Conditioned;
    if (name.find(".PRV") != std::string::npos) return YearFileKind::Preventive;
    return YearFileKind::Other;
}

std::string YearFilePathFor(const Folders& folders, double date, const std::string& extension) {
    return YearFilePath(folders, YearOf(date), extension);
}

std::string CompanionRawMaterialsPath(const std::string& wortPath) {
    std::string p = wortPath;
    const auto at = p.rfind(".CTT");
    if (at != std::string::npos) p.replace(at, 4, ".MPR");
    return p;
}

std::vector<MovementRecord> LoadYearRecords(const Folders& folders, int year,
                                            const std::string& extension) {
    return ReadTrimmedMovements(
        RecordFile::OpenIfPresent(YearFilePath(folders, year, extension), MovementRecord::kSize));
}

std::vector<MovementRecord> ReadYearRecordsForPrint(const Folders& folders, int year,
                                                    const std::string& extension) {
    const auto file =
        RecordFile::OpenExisting(YearFilePath(folders, year, extension), MovementRecord::kSize);
    if (!file) return {};
    return ReadTrimmedMovements(*file);
}

}  // namespace veltrano

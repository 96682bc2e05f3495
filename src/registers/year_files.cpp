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

const RecordScan* SharedYearFiles::file(int year, const std::string& extension) {
    auto at = files_.find({year, extension});
    if (at == files_.end()) {
        ++reads_;
        auto read = std::make_unique<RecordScan>();
        if (!read->open(YearFilePath(folders_, year, extension), MovementRecord::kSize))
            read.reset();
        at = files_.emplace(std::make_pair(year, extension), std::move(read)).first;
    }
    return at->second.get();
}

std::vector<MovementRecord> LoadYearRecords(SharedYearFiles& shared, int year,
                                            const std::string& extension) {
    std::vector<MovementRecord> out;
    const RecordScan* file = shared.file(year, extension);
    if (file == nullptr) return out;
    out.reserve(file->count());
    for (std::size_t k = 0; k < file->count(); ++k)
        out.push_back(MovementRecord::decodeTrimmed(file->record(k)));
    return out;
}

}  // namespace veltrano

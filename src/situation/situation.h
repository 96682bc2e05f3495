#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/past_years.h"
#include "registers/year_files.h"

namespace veltrano {

// The brewery at a glance on a day: each block is the figure the window behind
// it gives for that day, taken from that window's own computation.

// A wort lot still waiting to be packaged (the wort situation from 1 January of
// the year before).
struct SituationWortLot {
    std::string lot, beer;
    double firstBatch = 0;  // the day of the lot's first batch in that span
    double litres = 0, hlg = 0;
};

// A line of the packaged stock at the day.
struct SituationPackage {
    std::string lot, beer;
    double plato = 0;
    std::string container;
    double unitLitres = 0;
    std::int64_t containers = 0;
    double litres = 0, hlg = 0;
};

// The duty period containing the day, its duty as the record E window sums it,
// and the state of its record E.
struct SituationPeriod {
    std::string code;  // "01" ... "11", "21", "22"
    std::string name;
    double duty = 0;
    std::string record;  // "missing", "present" (not sent) or "sent"
};

struct SituationFlow {
    std::string name;  // CODUTE + MMDD + ".Cnn"
    double date = 0;
    std::string outcome;  // as the outcome file read on this workstation says; empty: unknown
};

struct SituationEad {
    std::string document;  // the ARC
    double date = 0;
};

struct SituationCommunication {
    std::int32_t number = 0;  // the batch number it announced
    double day = 0;           // the brewing day
};

struct SituationMaterial {
    std::string material;
    double stock = 0;
    bool isShort = false;  // below the quantity of one batch of a recipe using it
};

struct SituationBeerLitres {
    std::string beer;
    double litres = 0;
};

struct SituationMonth {
    int month = 0;  // 1..12
    double wort = 0, conditioned = 0, sold = 0;
    double wortPrevious = 0, conditionedPrevious = 0, soldPrevious = 0;
};

struct Situation {
    double date = 0;
    std::string folder;
    std::vector<SituationWortLot> wortLots;
    std::vector<SituationPackage> packaged;
    double packagedLitres = 0, packagedHlg = 0;
    double dutyAtStake = 0;  // under the suspended regime only
    SituationPeriod period;
    int unsentTaxRecords = 0;
    std::optional<SituationFlow> lastFlow;
    std::vector<SituationEad> openEads;
    std::vector<SituationCommunication> unbrewedCommunications;
    std::vector<SituationMaterial> rawMaterials;
    std::vector<SituationBeerLitres> packagedByBeer;
    std::vector<SituationMonth> months;  // always twelve
};

// The first and last year a situation can be computed for (those of the
// enquiries it is made of).
inline constexpr int kFirstSituationYear = 2019;
inline constexpr int kLastSituationYear = 2060;

// Reads the folder without locking and changes nothing in it. A day outside the
// years above raises std::invalid_argument; a file that is there and cannot be
// read raises IoError (DamagedFile when damaged).
Situation ComputeSituation(const Folders& folders, double today);
// The same over year files already read: every block takes its year files from
// `files`, so that each is read once for the whole situation.
Situation ComputeSituation(SharedYearFiles& files, double today);

// What last year contributes to the blocks that look back (each lot's first
// batch, the wort situation's lines, the e-ADs it left open, its monthly sums)
// is kept on the workstation (core/past_years.h) while last year's wort and
// conditioned files are unchanged: the name of its cache, its use for the
// situation of `year`, and every entry whose files are unchanged compared with
// the same read from the files alone (one line per entry that differs).
std::string SituationLastYearComputation();
PastYearStates SituationLastYearStates(const Folders& folders, int year,
                                       const FolderListing* registers = nullptr);
PastYearStates SituationLastYearStates(const Folders& folders, int year, FileStamps& stamps);
std::vector<std::string> CheckSituationCaches(const Folders& folders);

// What the situation depends on, looked at without reading: the size and
// modification time of every register and table file. The window computes again
// only when these changed, so that an idle refresh on a shared folder costs one
// look at each file.
struct SituationFileStamp {
    std::string name;  // relative to the working folder
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // nanoseconds of the file clock
    friend bool operator==(const SituationFileStamp&, const SituationFileStamp&) = default;
};
std::vector<SituationFileStamp> SituationFileStamps(const Folders& folders);

}  // namespace veltrano

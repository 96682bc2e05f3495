#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "prints/register_frame.h"

namespace veltrano {

// The raw-materials register ("REGISTRO DELLE MATERIE PRIME") on the printing
// frame, from <year>.MPR: loads and unloads in two columns. Printed by material
// (one section per raw material, with its totals and stock) or for all
// materials together; per day (TFSTAREGCARSCAMP) or per period
// (TFSTAREG_MP_PERIODO), which the request tells.
//
// The old program kept the section counters in a working copy of the raw
// materials table in the temporary folder; here they live in memory (the
// frame's running totals and progressive numbers), with the same results.
class RawMaterialsRegisterBook : public RegisterBook {
public:
    // `byMaterial`: menu tag 1. `materials`: the sections in printing order
    // (per day every raw material of the table; per period the chosen one);
    // ignored for all materials together.
    RawMaterialsRegisterBook(bool byMaterial, std::vector<std::string> materials);
    // The years before the printed one are those of `folders` (the frame's
    // loader reads them there): their balances are kept per workstation.
    void keepPastYears(const Folders& folders) { folders_ = folders; }

    std::string yearExtension() const override { return "MPR"; }
    std::string firstTitle() const override;
    std::string secondTitle() const override;
    std::string coverTitle() const override;
    std::string coverFirstTitle() const override;

    double baseFontSize() const override { return 8; }
    double halfWidth() const override { return 80; }
    double leftHalfWidth() const override { return 79; }
    double rightHalfWidth() const override { return 80; }
    double firstRowPosition(RegisterFrame& f) const override;
    double headingBoxTop(RegisterFrame& f) const override;
    FitRange fitRange(double /*rowSize*/) const override { return {9, 4.5}; }

    void printTitles(RegisterFrame& f) override;
    bool numbersPlainSheets() const override { return false; }
    void printColumnHeadings(RegisterFrame& f) override;
    void printHeadingExtras(RegisterFrame& f, double day) override;
    std::vector<double> columnSeparators() const override;
    void printManualGrid(RegisterFrame& f) override;

    std::size_t quantityCount() const override { return 2; }  // loads, unloads
    std::vector<std::string> sections() const override;
    bool inSection(const MovementRecord& rec, const std::string& section) const override;

    void begin(RegisterFrame& f, const std::vector<MovementRecord>& year) override;
    Totals openingBalance(RegisterFrame& f, const std::string& section,
                          const std::vector<MovementRecord>& year) override;
    void addToOpening(const MovementRecord& rec, Totals& opening) override;
    void printRow(RegisterFrame& f, const MovementRecord& rec, int progressive,
                  Totals& page) override;

    void printDayClose(RegisterFrame& f, const Totals& day, const Totals& before,
                       const Totals& after, double date) override;

    bool carryIn() const override { return byMaterial_; }
    bool carryOutAtBreak() const override { return false; }
    bool printsEmptyPeriod() const override { return true; }
    void printCarryIn(RegisterFrame& f, const Totals& running) override;
    void printPeriodClose(RegisterFrame& f, const Totals& running, double lastDate) override;

private:
    std::string sectionOf(const MovementRecord& rec) const;

    bool byMaterial_;
    std::vector<std::string> materials_;
    std::optional<Folders> folders_;
    // Opening balances of every section, computed once per print in begin().
    std::map<std::string, Totals> opening_;
    // The rule under the carry-in line of the page being drawn (0 when none).
    double carryInRule_ = 0;
};

// The balances of every raw material brought forward to the day `from`, by
// material: per day the loads and the unloads (the stock at each year's start
// becoming its opening load), per period the stock and 0. `year` is the file of
// `from`'s year as read; `load` reads an earlier one. With `folders`, what the
// years before `from`'s contribute is kept per workstation (core/past_years.h)
// and used while their files are as they were.
std::map<std::string, Totals> RawMaterialsBroughtForward(
    const std::function<std::vector<MovementRecord>(int)>& load,
    const std::vector<MovementRecord>& year, double from, bool perDay, const Folders* folders);
// The name of the kept balances' cache file.
std::string RawMaterialsBroughtForwardComputation();
// Each kept balance compared with the same computed from the files: one line per
// entry that differs.
std::vector<std::string> CheckRawMaterialsBroughtForwardCaches(const Folders& folders);

// Quantities of the register: Italian notation, as many decimals as they have.
std::string RawMaterialNumber(double x);

// The raw materials of DATI_GEN/MATPRIME.TAB in the file's order, trimmed.
std::vector<std::string> RawMaterialNames(const Folders& folders);

}  // namespace veltrano

#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "prints/register_frame.h"

namespace veltrano {

// The two layouts of the conditioned-beer register: the standard one
// (TFSTAREG_CONDIZIONATO) and the one with the guarantee account and the
// transfers in duty suspension on the right (TFSTAREG_CONDII).
enum class ConditionedLayout { Standard, WithDeposits };

struct ConditionedColumns;

// The conditioned-beer register of <year>.CND on the printing frame. Its
// running quantities are litres, hectolitre-degrees, waste litres, duty and
// the remaining guarantee (the last printed only with deposits).
class ConditionedRegisterBook : public RegisterBook {
public:
    enum Quantity : std::size_t { Litres, Degrees, Waste, Duty, Guarantee, kQuantities };

    // `regime` is the company's TIPOIN ("A" duty paid, "S" suspended).
    ConditionedRegisterBook(ConditionedLayout layout, std::string regime);

    bool withDeposits() const { return layout_ == ConditionedLayout::WithDeposits; }
    // The years before the printed one are those of `folders` (the frame's
    // loader reads them there): what they carry is kept per workstation.
    void keepPastYears(const Folders& folders) { folders_ = folders; }

    std::string yearExtension() const override { return "CND"; }
    std::string firstTitle() const override;
    std::string secondTitle() const override;
    std::string coverTitle() const override;

    double baseFontSize() const override { return withDeposits() ? 6 : 9; }
    double rowFontSize() const override { return withDeposits() ? 7 : 9; }
    double halfWidth() const override { return withDeposits() ? 103 : 65; }
    double firstRowPosition(RegisterFrame& f) const override;
    double headingBoxTop(RegisterFrame& f) const override;
    void drawRowRule(RegisterFrame& f, double y) override;

    void printTitles(RegisterFrame& f) override;
    void printColumnHeadings(RegisterFrame& f) override;
    void printHeadingExtras(RegisterFrame& f, double day) override;
    std::vector<double> columnSeparators() const override;
    void printManualGrid(RegisterFrame& f) override;

    std::size_t quantityCount() const override { return kQuantities; }
    void begin(RegisterFrame& f, const std::vector<MovementRecord>& year) override;
    Totals openingBalance(RegisterFrame& f, const std::string& section,
                          const std::vector<MovementRecord>& year) override;
    void addToOpening(const MovementRecord& rec, Totals& opening) override;
    void printRow(RegisterFrame& f, const MovementRecord& rec, int progressive,
                  Totals& page) override;

    void printDayTotal(RegisterFrame& f, const Totals& day) override;
    void printPreviousDayTotal(RegisterFrame& f, const Totals& running) override;
    void printAtDayTotal(RegisterFrame& f, const Totals& running, double day) override;
    void printDayExtra(RegisterFrame& f, double day) override;
    void printCarryIn(RegisterFrame& f, const Totals& running) override;
    void printCarryOut(RegisterFrame& f, const Totals& running) override;
    void printClosingLines(RegisterFrame& f, double lastDate) override;

    // Duty of the months January to November, then the two halves of December,
    // accumulated up to the last row printed.
    const std::array<double, 13>& monthlyDuty() const { return monthly_; }

private:
    const ConditionedColumns& columns() const;
    void addDuty(const MovementRecord& rec);
    void quantityCells(RegisterFrame& f, const Totals& t);
    void monthlyLine(RegisterFrame& f, double day);

    ConditionedLayout layout_;
    std::string regime_;
    std::optional<Folders> folders_;
    std::array<double, 13> monthly_{};
};

// What the years from the register's first to `year` - 1 carry into `year`:
// the litres, hectolitre-degrees and guarantee of every record of their files
// (whatever its date), the other quantities 0. `load` reads a year's file. With
// `folders`, what those years contribute is kept per workstation
// (core/past_years.h) and used while their files are as they were.
Totals ConditionedCarriedTotals(const std::function<std::vector<MovementRecord>(int)>& load,
                                int year, const Folders* folders);
// The name of the kept totals' cache file.
std::string ConditionedCarriedComputation();
// Each kept total compared with the same computed from the files: one line per
// entry that differs.
std::vector<std::string> CheckConditionedCarriedCaches(const Folders& folders);

// Slot of a date among the 13 duty periods (0 January ... 10 November, 11 and
// 12 the first and second half of December) and its name on the register.
std::size_t DutyPeriodOf(double day);
std::string DutyPeriodName(std::size_t slot);

// The letter printed for a stored kind: loads as "C", unloads as "S", and with
// deposits the guarantee movements as "-".
std::string ConditionedKindLetter(const std::string& kind, bool withDeposits);

}  // namespace veltrano

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/table_record.h"
#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

inline constexpr const char* kBatchAboveStock = "Quantità superiore alla giacenza";
inline constexpr const char* kNoRawMaterials = "Non sono state indicate le materie prime";
inline constexpr const char* kPecNotBefore =
    "ATTENZIONE LA DATA DELLA PEC DEVE ESSERE PRECEDENTE A QUELLA DELLA PRODUZIONE";
inline constexpr const char* kCheckPlato = "CONTROLLA IL VALORE DEL GRADO PLATO";
inline constexpr const char* kPlatoMax = "valore MASSIMO: 99,99999";
inline constexpr const char* kLotRequired = "Lotto obbligatorio";
inline constexpr const char* kLitresOffEstimate =
    "I litri ottenuti differiscono +10% rispetto quelli preventivati";
inline constexpr const char* kBatchExists = "ATTENZIONE PRODUZIONE GIA` IN MEMORIA !";
inline constexpr const char* kLotOfAnotherBeer =
    "Il lotto è già attribuito ad un altro tipo di birra";
// Followed by the number: another batch of the year has it.
inline constexpr const char* kBatchNumberUsed = "ATTENZIONE NUMERO DI COTTA GIA` USATO NELL'ANNO: ";

// One raw material of the batch: its name, the stock on the batch's date and
// the quantity this batch uses.
struct BatchGridRow {
    std::string material;
    double available = 0;
    double quantity = 0;
};

// TFPRODUZIONE, "Produzione Propria": a brewing batch (kind C of the wort
// register) and, saved with it as one change, one unload of kind S per raw
// material it used in the raw-materials register, linked to it. New, or in mode
// "M" the current movement modified (batch and unloads replaced).
//
// The raw-materials grid STGRID lives in this model: other windows (the beer
// types' list and form) cannot disturb it.
class BatchForm : public FormModel {
public:
    BatchForm(Session& session, UserDialogs& dialogs);

    bool modifying() const { return modifying_; }
    // The records written by the last save.
    const MovementRecord& saved() const { return saved_; }
    const std::vector<MovementRecord>& savedUnloads() const { return savedUnloads_; }

    const std::vector<BatchGridRow>& grid() const { return grid_; }
    // A quantity as the grid shows it: blank below 0.0009, decimal comma, no
    // thousands separator (the cell's input takes only digits and ",").
    static std::string QuantityText(double quantity);
    // The user committed the cell of row `row` (text as typed, decimal comma):
    // parsed with 5 decimals; above the row's available + 0.00001 it shows
    // kBatchAboveStock and the stored quantity stays (and is what the view shows
    // again). Answers whether it was taken.
    bool commitQuantity(std::size_t row, const std::string& text);
    // The focus enters the grid: the list is computed when its inputs changed.
    void enterGrid();
    // The focus leaves the grid: a warning when no quantity was given.
    void leaveGrid();
    // The focus enters LITRII: the readings are checked and, with a litre
    // counter, the litres are their difference.
    Check enterLitres();
    // The grid row that wants the cursor, once (after the list was computed).
    std::optional<std::size_t> takeGridFocus();
    // Grows whenever the grid's rows or values change.
    unsigned gridRevision() const { return gridRevision_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;
    void onTyped(const std::string& field) override;

private:
    Check checkPecDate();
    Check checkDate(bool warn);
    Check checkBeer(bool openList);
    Check checkReadings();
    Check checkLitres();
    Check checkPlato();
    void proposeForDate();
    void proposeFromBeer();
    void computeGrid(bool force);
    void recountStock();
    void openModification();
    bool openingStockMissing(int year);
    void otherMaterials();
    void recall();
    std::int32_t excludedBatch(double date) const;
    std::optional<std::string> recheck(const std::vector<MovementRecord>& wort,
                                       const std::vector<MovementRecord>& rawMaterials,
                                       const MovementRecord& batch) const;
    bool lotConflict(const std::vector<MovementRecord>& wort, const MovementRecord& batch,
                     bool skipCurrent) const;
    MovementRecord edited() const;
    std::vector<MovementRecord> unloadsFor(const MovementRecord& batch) const;
    void gridChanged() { ++gridRevision_; }

    Session& session_;
    bool modifying_ = false;
    MovementRecord current_;
    MovementRecord saved_;
    std::vector<MovementRecord> savedUnloads_;
    std::optional<TableRecord> beer_;
    std::vector<BatchGridRow> grid_;
    std::optional<double> proposedFor_;
    // NUMDOC holds a recalled communication's number, which no proposal replaces.
    bool numberRecalled_ = false;
    std::optional<std::int32_t> gridBeer_;
    std::optional<double> gridDate_;
    std::optional<std::size_t> gridFocus_;
    unsigned gridRevision_ = 0;
};

}  // namespace veltrano

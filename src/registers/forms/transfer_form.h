#pragma once

#include <optional>
#include <string>

#include "registers/excise.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

struct TransferPartTexts;

inline constexpr const char* kUnloadPlatoMissing = "INDICA IL GRADO PLATO PER LO SCARICO";
inline constexpr const char* kUnloadPlatoLow = "CONTROLLA IL VALORE DEL GRADO PLATO DELLO SCARICO";
inline constexpr const char* kUnloadTypeMissing = "INDICA IL TIPO DI CONTENITORE DI SCARICO";
inline constexpr const char* kUnloadContainersMissing =
    "INDICA IL NUMERO DEI CONTENITORI DI SCARICO";
inline constexpr const char* kUnloadVolumeMissing =
    "INDICA IL VOLUME UNITARIO DEL CONTENITORE DI SCARICO";
inline constexpr const char* kLoadPlatoMissing = "INDICA IL GRADO PLATO PER IL CARICO";
inline constexpr const char* kLoadPlatoLow = "CONTROLLA IL VALORE DEL GRADO PLATO DEL CARICO";
inline constexpr const char* kLoadTypeMissing = "INDICA IL TIPO DI CONTENITORE DEL CARICO";
inline constexpr const char* kLoadContainersMissing = "INDICA IL NUMERO DEI CONTENITORI DEL CARICO";
inline constexpr const char* kLoadVolumeMissing =
    "INDICA IL VOLUME UNITARIO DEL CONTENITORE DEL CARICO";
inline constexpr const char* kWasteLitresMissing = "INDICA I LITRI SCARTATI";
inline constexpr const char* kUnloadContainersOver =
    "ATTENZIONE AL NUMERO DEI CONTENITORI DI SCARICO";
inline constexpr const char* kUnloadDegreesOver = "ATTENZIONE AGLI ETTOGRADI SCARICATI";
inline constexpr const char* kLoadDegreesOver = "ATTENZIONE AGLI ETTOGRADI CARICATI";

// TFTRAVASI: repackages conditioned beer inside the warehouse in duty
// suspension: an unload (I) of a conditioned lot, a load (K) and, when beer is
// lost, a waste (Z), the last two pointing to the first. Fields prefixed S, C and
// Z fill the unload, the load and the waste. Opened from the menu it enters one
// transfer after the other; opened by the conditioned register's modification
// (an I record, its K and Z in TransferParts()) it replaces the three records and
// closes.
class TransferForm : public FormModel {
public:
    TransferForm(Session& session, UserDialogs& dialogs);

    bool modifying() const { return modifying_; }
    bool savedFlag() const { return savedFlag_; }
    const LotSummaries& summaries() const { return summaries_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Check checkDate(bool showMessages);
    bool buildSummaries(double date);
    void writePickerList() const;
    void proposeNumber();
    const MovementRecord* findLot() const;
    Check chooseLot(bool pickWhenMissing);
    bool pickLot();
    void showLot(const MovementRecord& lot, bool propose);
    Check checkPlato(const TransferPartTexts& part, bool showMessages);
    Check checkPart(const TransferPartTexts& part, bool showMessages);
    TransferQuantity quantity(const char* prefix) const;
    void showQuantity(const char* prefix);
    void showWaste(bool proposeLitres);
    TransferWaste waste() const;
    MovementRecord partRecord(const char* prefix) const;
    void readyForNext();
    LotExclusion exclusion() const;
    double available() const;
    double number(const std::string& field) const;
    bool shortOf(const LotSummaries& s) const;

    Session& session_;
    bool modifying_ = false;
    bool savedFlag_ = false;
    MovementRecord current_;
    LotSummaries summaries_;
    double summaryDate_ = -1;
    std::optional<MovementRecord> lot_;
    // Whether the user already saw a shortage warning for what is being saved.
    bool warnedShort_ = false;
};

}  // namespace veltrano

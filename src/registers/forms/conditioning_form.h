#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registers/excise.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

inline constexpr const char* kDegreesOverAvailable = "ATTENZIONE AGLI ETTOGRADI MOVIMENTATI";
inline constexpr const char* kContainersOverAvailable = "ATTENZIONE AL NUMERO DEI CONTENITORI";
inline constexpr const char* kPlatoTooHigh = "valore MASSIMO: 99,99999";
inline constexpr const char* kPlatoMissing = "INDICA IL GRADO PLATO";
inline constexpr const char* kPlatoLow = "CONTROLLA IL VALORE DEL GRADO PLATO";
inline constexpr const char* kUnitVolumeMissing = "INDICA IL VOLUME UNITARIO DEL CONTENITORE";
inline constexpr const char* kContainersMissing = "INDICA IL NUMERO DEI CONTENITORI";
inline constexpr const char* kContainerTypeMissing = "INDICA IL TIPO DI CONTENITORE";
inline constexpr const char* kLotNotFound = "LOTTO NON TROVATO";
inline constexpr const char* kIncompleteData = "Dati incompleti o errati ";

// The menu tag of the conditioned register's "Modifica": a window opened under it
// edits the picked movement.
inline constexpr int kConditionedModificationTag = 13;

// TFCONDIZIONAMENTO: conditioning (mode 1, C), sale (2, S), return (3, R) and
// transfer under e-AD (4, E) of packaged beer, with their excise amount. Opened
// from the menu (the mode is the item's tag) it enters new movements one after
// the other; opened by the modification it edits the current movement and
// closes; opened with a current movement numbered -100 (an import) it shows that
// movement, saves it once and closes, leaving savedFlag() for the importer (and
// the number written as the window's result id, which the importer reads).
class ConditioningForm : public FormModel {
public:
    ConditioningForm(Session& session, UserDialogs& dialogs);

    int mode() const { return mode_; }
    bool modifying() const { return modifying_; }
    bool prefilled() const { return prefilled_; }
    // Whether the movement was written since the window opened.
    bool savedFlag() const { return savedFlag_; }
    // The record written by the last save.
    const MovementRecord& saved() const { return saved_; }
    const LotSummaries& summaries() const { return summaries_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;
    void onTyped(const std::string& field) override;
    void onEnter(const std::string& field) override;

private:
    Check checkDate(bool showMessages);
    bool buildSummaries(double date);
    void writePickerList() const;
    void proposeNumber();
    Check chooseLot(bool pickWhenMissing);
    bool pickLot();
    void showLot(const MovementRecord& lot, bool propose);
    const MovementRecord* findLot() const;
    Check checkPlato(bool showMessages);
    Check compute(bool showMessages);
    void warnDegrees();
    void warnContainers();
    Check confirmationFailure(int code, const std::string& field);
    Check confirmationChecks();
    // A check's message, held while the confirmation checks run so that one
    // click shows one message.
    void say(const std::string& text);
    MovementRecord edited() const;
    void readyForNext();
    void setLabels();
    void setRegime();
    void loadCurrent();
    LotExclusion exclusion() const;
    bool stillAvailable(const std::vector<MovementRecord>& target, const MovementRecord& rec,
                        double& available) const;

    double plato() const;
    double unitVolume() const;
    double available() const;
    double meanPlato() const;
    bool wort() const { return mode_ == 1; }
    std::string pickerState() const;

    Session& session_;
    int mode_ = 1;
    bool modifying_ = false;
    bool prefilled_ = false;
    bool savedFlag_ = false;
    MovementRecord current_;
    MovementRecord saved_;
    LotSummaries summaries_;
    double summaryDate_ = -1;
    std::optional<MovementRecord> lot_;
    std::optional<ExciseAmount> amount_;
    std::optional<std::vector<std::string>> held_;
    // Whether the user already saw the availability warning for what is being saved.
    bool warnedShort_ = false;
};

}  // namespace veltrano

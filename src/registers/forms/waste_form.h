#pragma once

#include <optional>
#include <string>

#include "registers/excise.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// TFSCARTO: closes a wort lot by booking what is left of it as final waste (one
// Z record, not linked to a transfer), with a duty either not due or to pay.
// Opened from the menu it enters one waste after the other; opened by the
// conditioned register's modification it edits the current movement and closes.
class WasteForm : public FormModel {
public:
    WasteForm(Session& session, UserDialogs& dialogs);

    bool modifying() const { return modifying_; }
    // The record written by the last save.
    const MovementRecord& saved() const { return saved_; }
    bool savedFlag() const { return savedFlag_; }
    const LotSummaries& summaries() const { return summaries_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;
    void onTyped(const std::string& field) override;

private:
    Check checkDate(bool showMessages);
    bool buildSummaries(double date);
    void writePickerList() const;
    void proposeNumber();
    Check chooseLot(bool pickWhenMissing);
    bool pickLot();
    void showLot(const MovementRecord& lot, bool propose);
    void compute();
    void warnDegrees();
    MovementRecord edited() const;
    void readyForNext();
    LotExclusion exclusion() const;
    double availableDegrees() const;
    double availableLitres() const;
    double wasteLitres() const;
    bool due() const { return text("NUMCTT") == "1"; }

    Session& session_;
    bool modifying_ = false;
    bool savedFlag_ = false;
    MovementRecord current_;
    MovementRecord saved_;
    LotSummaries summaries_;
    double summaryDate_ = -1;
    std::optional<MovementRecord> lot_;
    std::optional<double> rate_;  // in force on the date, not rounded
    WasteAmount amount_;
};

}  // namespace veltrano

#pragma once

#include <optional>
#include <string>

#include "core/movement_record.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

inline constexpr const char* kPeriodAlreadySent =
    "ATTENZIONE PERIODO GIA` INVIATO! PER MODIFICARE UTILIZZA LA RETTIFICA";
inline constexpr const char* kRectificationNeedsNotes = "Nota obbligatoria per le rettifiche";

// TFACCISE_DA "Riepilogo accisa" (record E, the duty of a period summed from the
// conditioned-beer register) and TFRAVVEDIM "Ravvedimento" (record R, a late
// payment typed in full). Mode "I" enters a new record, or edits the period's
// unsent one; modes "T" (annul) and "t" (modify) rectify the sent record the
// picker left in the current movement.
class TaxRecordForm : public FormModel {
public:
    enum class Type { Summary, LatePayment };
    TaxRecordForm(Session& session, UserDialogs& dialogs, Type type);

    char mode() const { return mode_; }
    // The unsent valid record of the period the last period check found.
    const std::optional<MovementRecord>& editing() const { return editing_; }
    // What the last confirmation wrote (the record or the replacement; the
    // annulment of an annulment).
    const MovementRecord& saved() const { return saved_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onTyped(const std::string& field) override;
    void onPress(const std::string& button) override;

private:
    bool summary() const { return type_ == Type::Summary; }
    std::string typeLetter() const { return summary() ? "E" : "R"; }
    int year() const;
    bool yearInRange() const;
    // Completes the period code, shows its text and, in mode "I", looks for the
    // period's valid record: a sent one refuses the period.
    bool periodCheck();
    bool periodLooksSent(const std::vector<MovementRecord>& records) const;
    MovementRecord built() const;
    void showAmounts(const MovementRecord& r);
    void openFlowWindow(int forYear);

    Session& session_;
    Type type_;
    char mode_ = 'I';
    bool yearTyped_ = false;
    int periodProposedFor_ = 0;  // the year whose next period CODPAE was given  // the late payment
                                 // checks the year only once typed in
    std::optional<MovementRecord> editing_;
    MovementRecord chosen_;
    MovementRecord saved_;
};

}  // namespace veltrano

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registers/movement.h"
#include "report/report_pdf.h"
#include "report/report_surface.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

inline constexpr const char* kLastPreventiveNotSent =
    "Attenzione, l'ultima preventiva prima di questa non risulta inviata";
inline constexpr const char* kBatchDateNotAhead =
    "ATTENZIONE, la data di produzione dovrebbe essere successiva alla data odierna";
inline constexpr const char* kTimeFormatRefused = "FORMATO DELL'ORARIO NON AMMESSO";
inline constexpr const char* kHoursOutOfRange = "INDICARE UN VALORE COMPRESO TRA 00 e 23";
inline constexpr const char* kMinutesOutOfRange = "INDICARE UN VALORE COMPRESO TRA 0 e 59";
inline constexpr const char* kPreventiveNumberExists =
    "ATTENZIONE, il numero della preventiva è già in memoria";
inline constexpr const char* kPreventiveNumberConfirm =
    "ESISTE GIA' UNA COMUNICAZIONE CON QUESTO NUMERO: CONFERMI?";

// The annual number proposed for a communication dated `date`: one more than
// that of the last communication in file order dated not later than the day (1
// when there is none); `lastNotSent` when the last communication of the file
// has not been sent.
struct NumberProposal {
    std::int32_t number = 1;
    bool lastNotSent = false;
};
NumberProposal ProposeCommunicationNumber(const Folders& folders, double date);

// The message of a start time that is refused ("HH:MM"), or nothing.
std::optional<std::string> StartTimeRefusal(const std::string& text);

// TFPREVENTIVA, "Comunicazione preventiva": the announcement of a brewing batch
// to the customs office, kept in <year>.PRV in the order of its annual number;
// new, or in mode "M" the current movement modified. After the save its letter
// is rendered to PREVENTIVE/<year>/<NUMCTT>.PDF and, when CINVIA is ticked, the
// certified-mail window opens for it. Without metrics or a PDF writer (a front
// end with no report engine) no letter is produced.
class PreventiveForm : public FormModel {
public:
    PreventiveForm(Session& session, UserDialogs& dialogs, const TextMetrics* metrics = nullptr,
                   ReportPdfWriter* pdf = nullptr);

    bool modifying() const { return modifying_; }
    // The record written by the last save.
    const MovementRecord& saved() const { return saved_; }
    // The letter written by the last save; empty when none was.
    const std::string& letter() const { return letter_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Check checkDate();
    Check checkStartTime();
    Check checkNumber();
    Check checkBeerType();
    Check checkLitres();
    void propose();
    bool duplicateNumber(const std::vector<MovementRecord>& year) const;
    MovementRecord edited() const;
    bool produceLetter(const MovementRecord& rec);

    Session& session_;
    const TextMetrics* metrics_;
    ReportPdfWriter* pdf_;
    bool modifying_ = false;
    MovementRecord current_;
    MovementRecord saved_;
    std::string letter_;
    double expectedPlato_ = 0;
    std::optional<double> proposedFor_;  // the date the number was last proposed for
    std::optional<std::int32_t> checkedNumber_;
    bool duplicateAccepted_ = false;
};

}  // namespace veltrano

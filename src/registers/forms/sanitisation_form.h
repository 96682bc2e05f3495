#pragma once

#include <optional>

#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

inline constexpr const char* kReadingNotPositive = "IL VALORE DEVE ESSERE MAGGIORE DI ZERO";
inline constexpr const char* kReadingsOutOfOrder =
    "IL VALORE FINALE DEL MISURATORE DEVE ESSERE MAGGIORE DI QUELLO INIZIALE";
inline constexpr const char* kNoWater = "Attenzione non è stata indicata la quantità d'acqua";
inline constexpr const char* kSanitisationExists = "ATTENZIONE LAVAGGIO GIA` IN MEMORIA !";

// The meter reading a new sanitisation on `date` starts from: the final reading
// of the last wort movement in file order dated not later than the day, looked
// for in the day's year and, when that gives none (or a final reading of 0), in
// the year before. Nothing when neither gives a reading above 0.
std::optional<std::int32_t> ProposedStartReading(const Folders& folders, double date);

// TFLAVAGGIO, "Lavaggio / sanificazione": a sanitisation of the brewing plant
// (kind S of the wort register), new or, in mode "M", the current movement
// modified. With a litre counter the litres of water are the meter's difference;
// with an energy meter they are typed.
class SanitisationForm : public FormModel {
public:
    SanitisationForm(Session& session, UserDialogs& dialogs);

    bool modifying() const { return modifying_; }
    // The record as saved by the last confirmation.
    const MovementRecord& saved() const { return saved_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Check checkDate();
    Check checkReadings();
    void propose();
    MovementRecord edited() const;

    Session& session_;
    bool modifying_ = false;
    MovementRecord current_;
    MovementRecord saved_;
    std::optional<double> proposedFor_;
};

}  // namespace veltrano

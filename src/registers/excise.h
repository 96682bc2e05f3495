#pragma once

#include <optional>
#include <string>

namespace veltrano {

struct Folders;

// The rounding of the quantities of a conditioned movement (DATI_GEN/
// ARROTONDAMENTI.TAB: INTERI[1] the litres, INTERI[2] the hectolitre-degrees; 1
// rounds to whole units, any other value to 5 decimals).
struct ExciseRounding {
    bool wholeLitres = true;  // whole litres when the file cannot be read
    bool wholeDegrees = false;
};
std::string ExciseRoundingPath(const Folders& folders);
// Read again at every computation: another workstation may have changed it.
ExciseRounding ReadExciseRounding(const Folders& folders);

// The four movements of TFCONDIZIONAMENTO, by their mode.
enum class ExciseMovement { Conditioning = 1, Sale = 2, Return = 3, Transfer = 4 };

struct ExciseInput {
    ExciseMovement movement = ExciseMovement::Conditioning;
    double containers = 0;
    double unitVolume = 0;  // litres
    double plato = 0;
    bool suspended = false;  // regime "Sospesa": the duty is not stored
};

// What the movement record stores: RESPRE, LITRII, GRAPRE, KIWATT, and for a
// transfer DATFLU and DATPRE.
struct ExciseAmount {
    double litres = 0;
    double degrees = 0;       // hectolitre-degrees
    double rate = 0;          // euro per hectolitre-degree, 4 decimals
    double duty = 0;          // stored duty: 0 under "Sospesa" and for a transfer
    double transferDuty = 0;  // a transfer's duty, not due
    double guarantee = 0;     // a tenth of the transfer's duty
};

// The amount at a rate (before its rounding to 4 decimals): litres = containers
// x unit volume, hectolitre-degrees = litres x Plato / 100, each rounded by the
// setting; duty = hectolitre-degrees x rate, negative for a return, to the cent.
ExciseAmount ComputeExcise(const ExciseInput& in, double rate, const ExciseRounding& rounding);

// The reduced rate in force on the day (as the table holds it, not rounded), or
// nothing when no rate above 0.001 has started by then.
std::optional<double> ExciseRateInForce(const Folders& folders, double date);
// Shown when a date has no rate in force: a duty is never computed at a rate
// left over from another date.
std::string NoExciseRateMessage(double date);

// The amount of a movement dated `date`, at the rate in force and with the
// rounding settings as they are now; `refusal` holds the message when there is
// no rate in force.
struct ExciseResult {
    std::optional<ExciseAmount> amount;
    std::string refusal;
};
ExciseResult ExciseFor(const Folders& folders, double date, const ExciseInput& in);

}  // namespace veltrano

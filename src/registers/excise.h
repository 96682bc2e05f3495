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

// A final waste: what is left of a wort lot (its hectolitre-degrees) over the
// litres thrown away. The rate is kept as the table holds it, not rounded, and
// the duty is computed from it; with no litres above 0.000000001 nothing is
// computed (Plato, rate and duty 0).
struct WasteAmount {
    double plato = 0;  // 1 decimal
    double rate = 0;   // as in force, not rounded
    double duty = 0;   // 2 decimals; 0 when not due
};
WasteAmount ComputeWasteExcise(double degrees, double litres, double rate, bool due);

// One side (unload or load) of a transfer in the warehouse: litres and
// hectolitre-degrees always to 5 decimals, whatever the rounding settings say;
// no rate nor duty goes with it.
struct TransferQuantity {
    double litres = 0;
    double degrees = 0;
};
TransferQuantity ComputeTransferQuantity(double containers, double unitVolume, double plato);
// A transfer's loss: the hectolitre-degrees are the difference, not rounded; the
// Plato to 1 decimal over the litres thrown away, 0 when they are not above
// 0.000001.
struct TransferWaste {
    double degrees = 0;
    double plato = 0;
};
TransferWaste ComputeTransferWaste(const TransferQuantity& unload, const TransferQuantity& load,
                                   double litres);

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

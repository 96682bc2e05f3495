#pragma once

#include <optional>
#include <string>

#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

inline constexpr const char* kOpeningStockMissing = "Non è stata calcolata la giacenza iniziale";
inline constexpr const char* kAboveStock = "Quantità superiore alla giacenza ";
inline constexpr const char* kQuantityRequired = "quantità obbligatoria";
inline constexpr const char* kDocumentAfterMovement =
    "ATTENZIONE LA DATA DEL DOCUMENTO E' SUCCESSIVA A QUELLA DEL MOVIMENTO";
inline constexpr const char* kDocumentExists = "ATTENZIONE DOCUMENTO GIA` IN MEMORIA !";
// The movement date's label follows the kind: green for a load, red for an unload.
inline constexpr const char* kLoadDateCaption = "Data carico";
inline constexpr const char* kUnloadDateCaption = "Data scarico";
inline constexpr const char* kLoadColour = "#008000";
inline constexpr const char* kUnloadColour = "#FF0000";

// A quantity refused for the stock, with the material and its stock on the
// day after the given text: "Quantità superiore alla giacenza : MALTO PILS,
// giacenza 2.408".
std::string AboveStockMessage(const std::string& text, const std::string& material, double stock);

// TFCARSCAMP: a load (C) or unload (S) of a raw material in the raw-materials
// register. New movements are entered one after the other (the window stays open
// after each save); in mode "M" the current movement is modified and the window
// closes. An unload may not take more than the stock of its material on its day.
class RawMaterialForm : public FormModel {
public:
    RawMaterialForm(Session& session, UserDialogs& dialogs);

    bool modifying() const { return modifying_; }
    // The record written by the last save.
    const MovementRecord& saved() const { return saved_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Check checkKind();
    Check checkMovementDate();
    Check checkDocumentDate(bool leaving);
    Check checkMaterial(bool leaving);
    Check checkQuantity();
    Check checkStock();
    Check runAll(bool atConfirmation);
    void lookUpDocumentType();
    std::string documentType() const;
    bool unload() const;
    double quantity() const;
    std::int32_t excludedNumber(double date) const;
    MovementRecord edited() const;
    void showMax(double stock);
    void readyForNext();

    Session& session_;
    bool modifying_ = false;
    // The document-type code last found in the table (its description may be blank).
    std::optional<std::string> documentTypeFound_;
    MovementRecord current_;
    MovementRecord saved_;
};

}  // namespace veltrano

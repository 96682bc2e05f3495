#pragma once

#include "registers/stock.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// TFGIACENZE, "Calcola le giacenze di inizio anno": computes and lists the
// opening stock of a year. LANNO is the year, RIPORTI the list of the results.
class StockForm : public FormModel {
public:
    StockForm(Session& session, UserDialogs& dialogs);

    // The result of the last computation (empty before one).
    const OpeningStock& result() const { return result_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;

private:
    Check checkYear();

    Session& session_;
    bool yearChecked_ = false;
    OpeningStock result_;
};

// The service every form that saves or cancels register movements calls once,
// when it is done: a change to movements of `year` makes the opening stock of the
// later years stale, so when their stock files exist the user is asked (once)
// whether to recompute them, and they are recomputed on Yes.
std::vector<int> OfferStockRefresh(Session& session, UserDialogs& dialogs, int year);

}  // namespace veltrano

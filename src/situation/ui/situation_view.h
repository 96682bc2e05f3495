#pragma once

#include <vector>

#include "shell/ui/form_view.h"
#include "situation/situation.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTimer;

namespace veltrano {

class SituationForm;
class WindowHost;

// Litres of wort, conditioned and sold per month: this year's bar beside last
// year's, three groups of twelve.
class MonthChart : public QWidget {
    Q_OBJECT
public:
    explicit MonthChart(QWidget* parent = nullptr);
    void setMonths(std::vector<SituationMonth> months, int year);
    QSize sizeHint() const override { return {420, 230}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SituationMonth> months_;
    int year_ = 0;
};

// Packaged litres by beer type, one horizontal bar each.
class BeerChart : public QWidget {
    Q_OBJECT
public:
    explicit BeerChart(QWidget* parent = nullptr);
    void setBeers(std::vector<SituationBeerLitres> beers);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SituationBeerLitres> beers_;
};

// "Situazione del birrificio": the model's blocks in a scroll area (tables,
// labels and the two charts), each with the button or the double click that
// opens the window behind it. It asks the model to refresh whenever it is shown
// or activated; the model computes only when the files changed.
class SituationView : public FormView {
    Q_OBJECT
public:
    SituationView(SituationForm& model, QWidget* parent = nullptr);

    SituationForm& form() const { return form_; }
    QTableWidget* wortTable() const { return wort_; }
    QTableWidget* packagedTable() const { return packaged_; }
    QTableWidget* materialsTable() const { return materials_; }
    QLabel* periodLabel() const { return period_; }
    QLabel* filingLabel() const { return filing_; }
    QLabel* packagedTotalLabel() const { return packagedTotal_; }
    QPushButton* button(const char* name) const;
    MonthChart* monthChart() const { return months_; }
    BeerChart* beerChart() const { return beers_; }
    // The model's figures onto the widgets, when they changed.
    void fill();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshModel();

    SituationForm& form_;
    QScrollArea* scroll_ = nullptr;
    QTableWidget* wort_ = nullptr;
    QTableWidget* packaged_ = nullptr;
    QTableWidget* materials_ = nullptr;
    QLabel* period_ = nullptr;
    QLabel* filing_ = nullptr;
    QLabel* packagedTotal_ = nullptr;
    QLabel* corner_ = nullptr;
    MonthChart* months_ = nullptr;
    BeerChart* beers_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned filled_ = static_cast<unsigned>(-1);
    bool sized_ = false;
};

// The view of TFSITUAZIONE.
void RegisterSituationViews(WindowHost& host);

}  // namespace veltrano

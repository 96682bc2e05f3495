/*
 * Shows the brewery situation in one window: a scroll area whose grid holds the wort table, the
 * packaged stock with its total, the period and filing labels with five link buttons, the raw
 * materials table and two charts. Each button, and a double click on a wort row, asks the
 * SituationForm for a SituationLink and passes it to follow. The view asks the form to refresh
 * when it is shown or activated. A 100 ms timer calls fill, which copies the figures onto the
 * widgets only when the form's computation counter has moved since the last fill. MonthChart and
 * BeerChart paint from their own copies of the vectors fill hands them.
 */
#include "situation/ui/situation_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/values.h"
#include "shell/ui/window_host.h"
#include "situation/situation_form.h"

namespace veltrano {

namespace {

QString ToQ(const std::string& s) {
    return QString::fromStdString(s);
}

// Italian notation without padding.
QString Number(double x, int decimals) {
    return ToQ(FormatNumber(x, 0, decimals)).trimmed();
}

// Builds a read-only table with no rows yet; fill sets the row count. Whole rows are selected one
// at a time, row numbers are hidden, columns fit their contents and the last one takes the spare
// width. The object name lets findChild reach the table.
QTableWidget* Table(QWidget* parent, const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setMinimumHeight(120);
    return t;
}

// Writes one row cell by cell. Cells from index firstNumber onward are right-aligned, so
// firstNumber 3 in the wort table aligns litres and Hlg to the right and leaves lot, beer and date
// on the left. QTableWidget::setItem deletes any item already in that cell, so a repeated fill
// does not pile up items.
void SetRow(QTableWidget* t, int row, const QStringList& cells, int firstNumber) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c >= firstNumber) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->setItem(row, c, item);
    }
}

// The button is neither auto-default nor focusable, so clicking it does not take the keyboard
// focus and it is not picked as the dialog's default button.
QPushButton* LinkButton(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The group box gets its own vertical layout, which the constructor later reaches through
// layout()->addWidget.
QGroupBox* Block(QWidget* parent, const char* title) {
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    new QVBoxLayout(g);
    return g;
}

// Indexed 0 to 11 by month; the chart's loop stops at 12, so it never reads past the array.
const char* kMonthNames[] = {"Gen", "Feb", "Mar", "Apr", "Mag", "Giu",
                             "Lug", "Ago", "Set", "Ott", "Nov", "Dic"};

// A round top for an axis: 1, 2 or 5 times a power of ten.
double AxisTop(double most) {
    // The negated test also catches zero, negative and NaN maxima, which would break log10. For
    // example, most = 3400 gives power 1000; 3400 is above 2000 but not above 5000, so the top is
    // 5000. Exactly 1000 stays 1000.
    if (!(most > 0)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (most <= step * power) return step * power;
    return 10 * power;
}

}  // namespace

MonthChart::MonthChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GRAFICOMESI"));
    setMinimumSize(320, 200);
}

void MonthChart::setMonths(std::vector<SituationMonth> months, int year) {
    months_ = std::move(months);
    year_ = year;
    update();
}

// The legend takes a band at the top. Two text lines are kept at the bottom for the month names
// and the caption. The left margin is wide enough for a "000.000" scale label. If the plot would
// be under 60×40 pixels, only the background is painted.
void MonthChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm = p.fontMetrics();
    const int legendHeight = fm.height() + 6;
    const int labelHeight = 2 * fm.height() + 4;
    const int left = fm.horizontalAdvance(QStringLiteral("000.000")) + 8;
    const QRect plot(left, legendHeight + 4, width() - left - 8,
                     height() - legendHeight - labelHeight - 8);
    if (plot.width() < 60 || plot.height() < 40) return;
    // Each series holds member pointers to this year's and last year's field, so a single loop
    // reads both years of all three quantities.
    struct Series {
        QString name;
        QColor colour;
        double SituationMonth::*now;
        double SituationMonth::*before;
    };
    const Series series[] = {
        {QStringLiteral("Mosto"), QColor(0xc0, 0x80, 0x20), &SituationMonth::wort,
         &SituationMonth::wortPrevious},
        {QStringLiteral("Condizionato"), QColor(0x30, 0x70, 0xb0), &SituationMonth::conditioned,
         &SituationMonth::conditionedPrevious},
        {QStringLiteral("Venduto"), QColor(0x40, 0x90, 0x40), &SituationMonth::sold,
         &SituationMonth::soldPrevious},
    };
    // The maximum runs over all months, series and both years, so every bar shares one scale and
    // the two years can be compared.
    double most = 0;
    for (const SituationMonth& m : months_)
        for (const Series& s : series)
            most = std::max({most, m.*(s.now), m.*(s.before)});
    const double top = AxisTop(most);
    // Grid and scale (litres).
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    // Five grid lines at 0, ¼, ½, ¾ and the full top. The pen switches to the text colour for each
    // label and back to grey for the next line.
    for (int k = 0; k <= 4; ++k) {
        const int y = plot.bottom() - plot.height() * k / 4;
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(0, y - fm.height() / 2, left - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, Number(top * k / 4, -1));
        p.setPen(QColor(0xd0, 0xd0, 0xd0));
    }
    // Each month: three pairs of bars, last year's lighter on the left.
    const double slot = plot.width() / 12.0;
    // Each month's slot holds six bars with 3 px left at each side. For a 600 px plot, slot is 50
    // and bar is (50 − 6) / 6 ≈ 7.3 px. Bars are never thinner than 1 px.
    const double bar = std::max(1.0, (slot - 6) / 6.0);
    // At most twelve months are drawn. A shorter vector leaves the later slots empty, and their
    // month names are not drawn either.
    for (std::size_t i = 0; i < months_.size() && i < 12; ++i) {
        const double x0 = plot.left() + slot * static_cast<double>(i) + 3;
        for (int s = 0; s < 3; ++s) {
            for (int when = 0; when < 2; ++when) {
                const double value =
                    when == 0 ? months_[i].*(series[s].before) : months_[i].*(series[s].now);
                // Negative values are drawn with zero height. top comes from AxisTop and is at
                // least 1 when there is no positive data, so the division is defined.
                const double h = plot.height() * std::max(0.0, value) / top;
                QColor c = series[s].colour;
                if (when == 0) c = c.lighter(165);
                // Series s puts last year's bar at position 2s and this year's at 2s + 1, which
                // puts the lighter bar on the left of each pair.
                const QRectF r(x0 + bar * (2 * s + when), plot.bottom() - h, bar, h);
                p.fillRect(r, c);
            }
        }
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRectF(plot.left() + slot * static_cast<double>(i), plot.bottom() + 2, slot,
                          fm.height()),
                   Qt::AlignHCenter, QString::fromLatin1(kMonthNames[i]));
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    // The caption under the month names names both years, year_ for the full colours and year_ − 1
    // for the light ones.
    p.drawText(QRect(plot.left(), plot.bottom() + fm.height() + 4, plot.width(), fm.height()),
               Qt::AlignHCenter,
               QStringLiteral("litri: %1 pieno, %2 chiaro").arg(year_).arg(year_ - 1));
    // Legend.
    int x = plot.left();
    // Each legend entry is a colour swatch followed by the series name, and the next entry starts
    // after the name's width plus a gap.
    for (const Series& s : series) {
        p.fillRect(QRect(x, 4, 12, fm.height() - 2), s.colour);
        p.drawText(QPoint(x + 16, 2 + fm.ascent()), s.name);
        x += 16 + fm.horizontalAdvance(s.name) + 18;
    }
}

BeerChart::BeerChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GRAFICOBIRRE"));
    setMinimumSize(300, 120);
}

// The preferred height depends on how many beers there are, so the layout is told to ask for
// sizeHint again before the repaint.
void BeerChart::setBeers(std::vector<SituationBeerLitres> beers) {
    beers_ = std::move(beers);
    updateGeometry();
    update();
}

// One row per beer, each the font height plus 8, plus 16 of margin, and never under 120. For
// example, 10 beers with a 16 px font give 10 × 24 + 16 = 256.
QSize BeerChart::sizeHint() const {
    const int rows = std::max<int>(1, static_cast<int>(beers_.size()));
    return {420, std::max(120, rows * (fontMetrics().height() + 8) + 16)};
}

void BeerChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm = p.fontMetrics();
    p.setPen(palette().color(QPalette::Text));
    if (beers_.empty()) {
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Nessun prodotto confezionato"));
        return;
    }
    int nameWidth = 0;
    double most = 0;
    for (const SituationBeerLitres& b : beers_) {
        nameWidth = std::max(nameWidth, fm.horizontalAdvance(ToQ(b.beer)) + 4);
        most = std::max(most, b.litres);
    }
    nameWidth = std::min(nameWidth, width() / 3);
    const int valueWidth = fm.horizontalAdvance(QStringLiteral("000.000,00 l")) + 8;
    const int barLeft = nameWidth + 12;
    // The bar space is kept at 10 px or more even in a narrow widget, so the bars never get a
    // negative length.
    const int barSpace = std::max(10, width() - barLeft - valueWidth);
    const int rowHeight = fm.height() + 8;
    int y = 8;
    for (const SituationBeerLitres& b : beers_) {
        const QRect name(4, y, nameWidth, rowHeight);
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(ToQ(b.beer), Qt::ElideRight, nameWidth));
        // Bar length is proportional to the largest figure, and that beer fills barSpace. When
        // every figure is zero, w is 0 and a 1 px stub is still drawn.
        const int w = most > 0 ? static_cast<int>(std::lround(barSpace * b.litres / most)) : 0;
        p.fillRect(QRect(barLeft, y + 3, std::max(1, w), rowHeight - 6), QColor(0x30, 0x70, 0xb0));
        p.drawText(QRect(barLeft + w + 4, y, valueWidth, rowHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, Number(b.litres, 2) + QStringLiteral(" l"));
        y += rowHeight;
    }
}

// Lays the blocks out on a three-column grid. Column 0 holds wort above filing, column 1 holds
// packaged stock above raw materials, and column 2 holds the two charts.
SituationView::SituationView(SituationForm& model, QWidget* parent)
    : FormView(model, parent), form_(model) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("SITUAZIONE"));
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumSize(900, 480);
    auto* body = new QWidget(scroll_);
    auto* grid = new QGridLayout(body);

    // Wort waiting.
    QGroupBox* wort = Block(body, "Mosto in attesa di confezionamento");
    wort_ = Table(wort, "TMOSTO",
                  {QStringLiteral("Lotto"), QStringLiteral("Tipo di birra"),
                   QStringLiteral("Prima cotta"), QStringLiteral("Litri"), QStringLiteral("Hlg")});
    wort_->setToolTip(QStringLiteral("doppio clic: la situazione del mosto di quel lotto"));
    wort->layout()->addWidget(wort_);
    auto* wortButton = LinkButton(wort, "BMOSTO", "Situazione del mosto per lotto");
    wort->layout()->addWidget(wortButton);
    connect(wortButton, &QPushButton::clicked, this, [this] { form_.follow(form_.wortLink()); });
    // The clicked row is passed straight as the lot index. This relies on fill writing wortLots in
    // vector order.
    connect(wort_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        form_.follow(form_.wortLotLink(static_cast<std::size_t>(row)));
    });
    grid->addWidget(wort, 0, 0);

    // Packaged stock.
    QGroupBox* stock = Block(body, "Prodotto confezionato in magazzino");
    packaged_ =
        Table(stock, "TGIACENZE",
              {QStringLiteral("Lotto"), QStringLiteral("Tipo di birra"), QStringLiteral("Plato"),
               QStringLiteral("Contenitore"), QStringLiteral("Vol. unit."), QStringLiteral("Pezzi"),
               QStringLiteral("Litri"), QStringLiteral("Hlg")});
    stock->layout()->addWidget(packaged_);
    packagedTotal_ = new QLabel(stock);
    packagedTotal_->setObjectName(QStringLiteral("LGIACENZE"));
    packagedTotal_->setWordWrap(true);
    stock->layout()->addWidget(packagedTotal_);
    auto* stockButton = LinkButton(stock, "BGIACENZE", "Situazione delle giacenze");
    stock->layout()->addWidget(stockButton);
    connect(stockButton, &QPushButton::clicked, this,
            [this] { form_.follow(form_.packagedLink()); });
    grid->addWidget(stock, 0, 1);

    // Current period and what is to be filed.
    QGroupBox* filing = Block(body, "Periodo in corso e invii");
    period_ = new QLabel(filing);
    period_->setObjectName(QStringLiteral("LPERIODO"));
    period_->setWordWrap(true);
    filing->layout()->addWidget(period_);
    filing_ = new QLabel(filing);
    filing_->setObjectName(QStringLiteral("LINVII"));
    filing_->setWordWrap(true);
    filing_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    filing->layout()->addWidget(filing_);
    auto* filingButtons = new QWidget(filing);
    auto* row = new QGridLayout(filingButtons);
    row->setContentsMargins(0, 0, 0, 0);
    // The member function pointer lets a single loop create the five filing buttons and their
    // connections.
    struct Link {
        const char* name;
        const char* caption;
        SituationLink (SituationForm::*link)() const;
    };
    const Link links[] = {
        {"BRECORDE", "Record E del periodo", &SituationForm::periodLink},
        {"BDERINVIARE", "Ricerca record E/R", &SituationForm::unsentLink},
        {"BFLUSSO", "Esito dell'ultimo flusso", &SituationForm::flowLink},
        {"BEAD", "e-AD aperti", &SituationForm::eadLink},
        {"BPREVENTIVE", "Comunicazioni preventive", &SituationForm::communicationsLink},
    };
    int k = 0;
    for (const Link& l : links) {
        auto* b = LinkButton(filingButtons, l.name, l.caption);
        // Two buttons per grid row, so the five land at (0,0), (0,1), (1,0), (1,1) and (2,0).
        row->addWidget(b, k / 2, k % 2);
        ++k;
        // The pointer is copied into the lambda because links is a local array that is gone once
        // the constructor returns.
        const auto link = l.link;
        connect(b, &QPushButton::clicked, this, [this, link] { form_.follow((form_.*link)()); });
    }
    filing->layout()->addWidget(filingButtons);
    grid->addWidget(filing, 1, 0);

    // Raw materials.
    QGroupBox* raw = Block(body, "Materie prime");
    materials_ =
        Table(raw, "TMATERIE",
              {QStringLiteral("Materia prima"), QStringLiteral("Giacenza"), QStringLiteral("")});
    raw->layout()->addWidget(materials_);
    auto* rawButton = LinkButton(raw, "BMATERIE", "Totali materie prime");
    raw->layout()->addWidget(rawButton);
    connect(rawButton, &QPushButton::clicked, this,
            [this] { form_.follow(form_.rawMaterialsLink()); });
    grid->addWidget(raw, 1, 1);

    // Charts.
    QGroupBox* monthBlock = Block(body, "Produzione e vendite per mese");
    months_ = new MonthChart(monthBlock);
    monthBlock->layout()->addWidget(months_);
    grid->addWidget(monthBlock, 0, 2);
    QGroupBox* beerBlock = Block(body, "Litri confezionati per tipo di birra");
    beers_ = new BeerChart(beerBlock);
    beerBlock->layout()->addWidget(beers_);
    grid->addWidget(beerBlock, 1, 2);
    // Figures on the left, the charts on the right.
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);

    scroll_->setWidget(body);
    adoptWidget("SITUAZIONE", scroll_);
    // The blocks take whatever room the window is given.
    if (auto* outer = qobject_cast<QBoxLayout*>(layout())) {
        // Walks the outer box layout. Each grid inside it gets stretch 1. Within that grid, the
        // line holding scroll_ gives it stretch factor 1 and the grid row holding that line gets
        // row stretch 1, so extra height goes to the blocks. If the outer layout is not a box
        // layout, nothing is changed.
        for (int i = 0; i < outer->count(); ++i) {
            auto* fields = qobject_cast<QGridLayout*>(outer->itemAt(i)->layout());
            if (fields == nullptr) continue;
            outer->setStretch(i, 1);
            for (int j = 0; j < fields->count(); ++j) {
                auto* line = qobject_cast<QBoxLayout*>(fields->itemAt(j)->layout());
                if (line == nullptr || line->indexOf(scroll_) < 0) continue;
                line->setStretchFactor(scroll_, 1);
                // Only the grid row returned in `at` is used; the column and span outputs are
                // ignored.
                int at = 0, column = 0, rows = 0, columns = 0;
                fields->getItemPosition(j, &at, &column, &rows, &columns);
                fields->setRowStretch(at, 1);
            }
        }
        // The room the generic view keeps for hidden fields is not needed here.
        for (int i = 0; i < outer->count(); ++i)
            if (outer->itemAt(i)->spacerItem() != nullptr) outer->setStretch(i, 0);
    }
    // The corner: when and from which folder.
    corner_ = new QLabel(this);
    // The corner label is adopted like the scroll area. Its text is set in fill from cornerText,
    // so it changes only when a new computation is shown.
    corner_->setObjectName(QStringLiteral("LCALCOLO"));
    corner_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    corner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    adoptWidget("LCALCOLO", corner_);
    // The starting size; showEvent may grow it on first show to fit the screen.
    resize(1316, 680);

    // "&Aggiorna" and the windows behind the blocks change the model in steps
    // the generic view drives: a short poll shows a new computation.
    poll_ = new QTimer(this);
    // Changes made through "&Aggiorna" or the linked windows reach the form outside this view.
    // Every 100 ms fill runs, but it returns after a single comparison unless a new computation
    // happened.
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, [this] { fill(); });
    poll_->start();
}

// Looks the button up by object name among all descendants, for example "BMOSTO"; it yields null
// when there is no such button.
QPushButton* SituationView::button(const char* name) const {
    return findChild<QPushButton*>(QString::fromLatin1(name));
}

// filled_ starts at the largest unsigned value, so the first call fills even while computations()
// is still 0. After that, each new computation rebuilds every row and label once.
void SituationView::fill() {
    if (form_.computations() == filled_) return;
    filled_ = form_.computations();
    const Situation& s = form_.situation();

    wort_->setRowCount(static_cast<int>(s.wortLots.size()));
    for (int r = 0; r < wort_->rowCount(); ++r) {
        const SituationWortLot& l = s.wortLots[static_cast<std::size_t>(r)];
        // A firstBatch of zero or less shows an empty date cell.
        SetRow(wort_, r,
               {ToQ(l.lot), ToQ(l.beer), ToQ(l.firstBatch > 0 ? FormatDate(l.firstBatch) : ""),
                Number(l.litres, 2), Number(l.hlg, 5)},
               3);
    }

    packaged_->setRowCount(static_cast<int>(s.packaged.size()));
    for (int r = 0; r < packaged_->rowCount(); ++r) {
        const SituationPackage& p = s.packaged[static_cast<std::size_t>(r)];
        SetRow(
            packaged_, r,
            {ToQ(p.lot), ToQ(p.beer), Number(p.plato, 1), ToQ(p.container), Number(p.unitLitres, 2),
             QString::number(p.containers), Number(p.litres, 2), Number(p.hlg, 5)},
            4);
        packaged_->item(r, 2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    QString total = QStringLiteral("Totale: %1 litri, %2 Hlg")
                        .arg(Number(s.packagedLitres, 2), Number(s.packagedHlg, 5));
    // The suspended duty is added to the total only when it is above zero.
    if (s.dutyAtStake > 0)
        total += QStringLiteral(", accisa sospesa € %1").arg(Number(s.dutyAtStake, 2));
    packagedTotal_->setText(total);

    // "missing" reads as to do, "sent" reads as sent, and any other value reads as done but not
    // sent.
    const QString record = s.period.record == "missing" ? QStringLiteral("da fare")
                           : s.period.record == "sent"  ? QStringLiteral("inviato")
                                                        : QStringLiteral("fatto, non inviato");
    period_->setText(
        QStringLiteral("Periodo %1 (%2): accisa € %3 — record E %4")
            .arg(ToQ(s.period.code), ToQ(s.period.name), Number(s.period.duty, 2), record));

    QStringList lines;
    lines << QStringLiteral("Record E/R da inviare: %1").arg(s.unsentTaxRecords);
    // The last flow is optional. An empty outcome is shown as not yet read rather than left blank.
    if (s.lastFlow) {
        lines << QStringLiteral("Ultimo flusso: %1 del %2 %3")
                     .arg(ToQ(s.lastFlow->name), ToQ(FormatDate(s.lastFlow->date)),
                          s.lastFlow->outcome.empty() ? QStringLiteral("(esito non letto)")
                                                      : ToQ(s.lastFlow->outcome));
    } else {
        lines << QStringLiteral("Ultimo flusso: nessuno");
    }
    QStringList eads;
    for (const SituationEad& e : s.openEads)
        eads << ToQ(e.document) + QStringLiteral(" del ") + ToQ(FormatDate(e.date));
    // The count is followed, when non-zero, by the list in parentheses, for example "e-AD aperti:
    // 2 (A del d1, B del d2)"; with none it is just "e-AD aperti: 0".
    lines << QStringLiteral("e-AD aperti: %1%2")
                 .arg(s.openEads.size())
                 .arg(eads.isEmpty() ? QString()
                                     : QStringLiteral(" (") + eads.join(QStringLiteral(", ")) +
                                           QStringLiteral(")"));
    QStringList days;
    for (const SituationCommunication& c : s.unbrewedCommunications)
        days << QStringLiteral("n. %1 del %2").arg(c.number).arg(ToQ(FormatDate(c.day)));
    lines << QStringLiteral("Comunicazioni preventive senza cotta: %1%2")
                 .arg(s.unbrewedCommunications.size())
                 .arg(days.isEmpty() ? QString()
                                     : QStringLiteral(" (") + days.join(QStringLiteral(", ")) +
                                           QStringLiteral(")"));
    filing_->setText(lines.join(QLatin1Char('\n')));

    // A short material gets "SCARSA" in the third column, and all three of its cells are painted
    // red.
    materials_->setRowCount(static_cast<int>(s.rawMaterials.size()));
    for (int r = 0; r < materials_->rowCount(); ++r) {
        const SituationMaterial& m = s.rawMaterials[static_cast<std::size_t>(r)];
        SetRow(
            materials_, r,
            {ToQ(m.material), Number(m.stock, 2), m.isShort ? QStringLiteral("SCARSA") : QString()},
            1);
        if (m.isShort) {
            for (int c = 0; c < 3; ++c)
                materials_->item(r, c)->setForeground(QColor(0xb0, 0, 0));
        }
    }

    corner_->setText(ToQ(form_.cornerText()));
    // The charts take vectors by value, so they keep their own copies and repaint from them
    // without reading the form again.
    months_->setMonths(s.months, YearOf(s.date));
    beers_->setBeers(s.packagedByBeer);
    sync();
}

// Hidden windows skip the work. refresh computes only when the files or the day changed, and fill
// then shows the result only if the counter advanced.
void SituationView::refreshModel() {
    if (!isVisible()) return;
    form_.refresh();
    fill();
}

// On the first show only, the window grows to 1316×680 or to the screen's available area less the
// frame, whichever is smaller, and never below its current size. Frame sizes of at least 16 and 40
// px are assumed in case the frame is not yet known. For example, a 1280 px wide free area gives
// min(1316, 1264) = 1264.
void SituationView::showEvent(QShowEvent* event) {
    FormView::showEvent(event);
    if (!sized_) {
        // The generic fitting shrinks a window to two thirds of the screen; the
        // blocks need the room the screen has (less the window's frame).
        sized_ = true;
        if (QScreen* on = screen()) {
            const QRect free = on->availableGeometry();
            const int frameWidth = std::max(frameGeometry().width() - geometry().width(), 16);
            const int frameHeight = std::max(frameGeometry().height() - geometry().height(), 40);
            resize(std::max(width(), std::min(1316, free.width() - frameWidth)),
                   std::max(height(), std::min(680, free.height() - frameHeight)));
        }
    }
    refreshModel();
}

// Activating the window again, for instance on return from a window it opened, refreshes the
// figures.
void SituationView::changeEvent(QEvent* event) {
    FormView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) refreshModel();
}

// The cast relies on the model registered under kSituationWindow being a SituationForm.
void RegisterSituationViews(WindowHost& host) {
    host.setView(kSituationWindow, [](FormModel& model, QWidget* parent) {
        return std::make_unique<SituationView>(static_cast<SituationForm&>(model), parent);
    });
}

}  // namespace veltrano

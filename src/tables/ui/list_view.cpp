/*
 * A modal dialog that shows a ListModel as flat rows in Courier New, with OK, Stampa and
 * Abbandona. The current row is pushed to the model as it changes. A header click sorts the model
 * by that shown column and refills the rows. OK, a double click or Enter calls the model's choose,
 * and Abbandona calls its cancel. run returns the model's result. Printing lays the list out with
 * PrintList on a recording surface and hands the document to the viewer, so it needs both the text
 * metrics and a viewer.
 */
#include "tables/ui/list_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/cp1252.h"
#include "report/recording_surface.h"
#include "report/report_viewer.h"
#include "tables/list_print.h"

namespace veltrano {

ListView::ListView(ListModel& model, QWidget* parent, const TextMetrics* metrics,
                   ReportViewer* viewer)
    : QDialog(parent), model_(model), metrics_(metrics), viewer_(viewer) {
    setObjectName(QStringLiteral("TFLISTVIEW"));
    setWindowTitle(QString::fromStdString(model_.title()));
    auto* outer = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("LISTA"));
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont font(QStringLiteral("Courier New"), 9);
    font.setStyleHint(QFont::Monospace);
    tree_->setFont(font);
    tree_->header()->setSectionsClickable(true);
    tree_->header()->setStretchLastSection(false);
    tree_->installEventFilter(this);
    outer->addWidget(tree_, 1);

    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    print_ = new QPushButton(QStringLiteral("&Stampa"), this);
    abandon_ = new QPushButton(QStringLiteral("&Abbandona"), this);
    ok_->setObjectName(QStringLiteral("BOK"));
    print_->setObjectName(QStringLiteral("BSTAMPA"));
    abandon_->setObjectName(QStringLiteral("BABBANDONA"));
    // No button becomes the dialog's default, so Enter typed in the list is not taken by a button
    // and reaches the event filter, which chooses.
    for (QPushButton* b : {ok_, print_, abandon_})
        b->setAutoDefault(false);
    print_->setEnabled(metrics_ != nullptr && viewer_ != nullptr);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(print_);
    buttons->addWidget(abandon_);
    outer->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, &ListView::choose);
    connect(abandon_, &QPushButton::clicked, this, &ListView::reject);
    connect(print_, &QPushButton::clicked, this, &ListView::print);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { choose(); });
    // Changes made while fill rebuilds the rows are ignored, so the clearing and refilling do not
    // overwrite the selection the model holds.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!filling_ && item != nullptr) model_.select(tree_->indexOfTopLevelItem(item));
    });
    // The header section is an index into the shown columns, mapped to the model's column before
    // sorting. A section out of range is ignored.
    connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        const auto& shown = model_.shownColumns();
        if (section < 0 || static_cast<std::size_t>(section) >= shown.size()) return;
        model_.sortBy(shown[static_cast<std::size_t>(section)]);
        fill();
    });

    QStringList captions;
    for (std::size_t c : model_.shownColumns())
        captions << QString::fromStdString(model_.caption(c));
    tree_->setHeaderLabels(captions);
    const QFontMetrics fm(font);
    // A column is as wide as its texts or its title, whichever is wider (the
    // header's own font, plus the room for its sort arrow).
    const QFontMetrics headerFm(tree_->header()->font());
    int total = 0;
    for (std::size_t i = 0; i < model_.shownColumns().size(); ++i) {
        const std::size_t column = model_.shownColumns()[i];
        // Example: a width of 10 characters with a 'W' advance of 7 gives (10 + 2) * 7 = 84. A
        // caption 50 pixels wide gives 50 + 32 = 82, so the column is 84 pixels.
        const int w = std::max(
            (model_.width(column) + 2) * fm.horizontalAdvance(QLatin1Char('W')),
            headerFm.horizontalAdvance(QString::fromStdString(model_.caption(column))) + 32);
        tree_->setColumnWidth(static_cast<int>(i), w);
        total += w;
    }
    fill();

    // Without a primary screen the size is fitted to a 1024x768 area.
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    const int rowHeight = fm.height() + 4;
    const int rows = static_cast<int>(model_.rowCount());
    // The title bar shows the whole title too (with room for its buttons).
    const int titleWidth =
        QFontMetrics(QApplication::font()).horizontalAdvance(windowTitle()) + 160;
    // Example: columns totalling 600 pixels give 650. A title needing 300 + 160 = 460 does not
    // widen that, and the result is kept between 320 and 50 pixels less than the screen width.
    const int width = std::clamp(std::max(total + 50, titleWidth), 320, screen.width() - 50);
    // Two row heights per row plus 90: with 18-pixel rows and 5 rows this gives 270, kept between
    // 220 and 100 pixels less than the screen height.
    const int height = std::clamp(2 * rowHeight * rows + 90, 220, screen.height() - 100);
    resize(width, height);
}

// Rebuilds every row in the model's current order, then puts the cursor on the model's selection,
// scrolls to it and gives the list the focus.
void ListView::fill() {
    filling_ = true;
    tree_->clear();
    const auto& shown = model_.shownColumns();
    for (std::size_t r = 0; r < model_.rowCount(); ++r) {
        auto* item = new QTreeWidgetItem(tree_);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            item->setText(static_cast<int>(i), QString::fromStdString(model_.cell(r, shown[i])));
        }
    }
    if (model_.selected() >= 0) {
        // The model's selected index is used directly as the row position, which holds because
        // fill adds the rows in model order.
        QTreeWidgetItem* item = tree_->topLevelItem(model_.selected());
        tree_->setCurrentItem(item);
        tree_->scrollToItem(item);
    }
    filling_ = false;
    tree_->setFocus();
}

// Pushes the current row to the model once more before choose, then closes the dialog as accepted.
void ListView::choose() {
    if (QTreeWidgetItem* item = tree_->currentItem()) {
        model_.select(tree_->indexOfTopLevelItem(item));
    }
    model_.choose();
    accept();
}

// Abandoning tells the model before the dialog closes, so result reflects the cancellation.
void ListView::reject() {
    model_.cancel();
    QDialog::reject();
}

void ListView::print() {
    if (metrics_ == nullptr || viewer_ == nullptr) return;
    RecordingSurface surface(*metrics_);
    PrintList(model_, surface);
    viewer_->show(surface.takeDocument(), model_.title());
}

bool ListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The value returned by exec is ignored: the model's result is what the caller gets.
int ListView::run() {
    exec();
    return model_.result();
}

}  // namespace veltrano

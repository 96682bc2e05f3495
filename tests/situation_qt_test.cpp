// The situation window in its Qt view on the demo folder, offscreen: the blocks
// show the model's figures, the charts are drawn, a lot opens the wort
// situation on its beer type, and the window fits the 1366 x 728 screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <sstream>

#include "admin/demo.h"
#include "core/dates.h"
#include "core/values.h"
#include "enquiries/forms/wort_enquiry_forms.h"
#include "shell/ui/window_host.h"
#include "shell_support.h"
#include "situation/situation_form.h"
#include "situation/ui/situation_view.h"
#include "support/report_doubles.h"

namespace veltrano {
namespace {

using testing::Date;

// With VELTRANO_SHOTS set, each window is also saved there as a PNG to look at.
void shot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    // An unset or empty variable returns before grabbing, so ordinary runs write no image files.
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

void settle() {
    // Four waits of 60 ms, about a quarter of a second in all, during which QTest::qWait keeps
    // processing events so that queued layouts, paints and timers have run before anything is
    // measured.
    for (int k = 0; k < 4; ++k)
        QTest::qWait(60);
}

// Discards every message and answers yes to every question, so building the demo folder never
// stops to wait for a user.
class QuietPrompt : public Prompt {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

// Exact colour equality: a bar drawn with a blended or anti-aliased shade would not match. An
// empty image has no pixels and gives false.
bool hasColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

QString number(double x, int decimals) {
    // Trimmed so the text can be found with contains() inside a cell or label, whatever padding
    // FormatNumber adds around the digits.
    return QString::fromStdString(FormatNumber(x, 0, decimals)).trimmed();
}

class SituationViewTest : public ::testing::Test {
protected:
    // The folders exist before the demo is built into them, and every window is registered before
    // host.open at the end of the test asks for one.
    void SetUp() override {
        work.folders().create();
        QuietPrompt prompt;
        std::ostringstream out, err;
        ASSERT_TRUE(
            admin::BuildDemoFolder(work.folders(), 2026, Date(2026, 6, 30), prompt, out, err))
            << err.str();
        RegisterWortEnquiryWindows(registry, &metrics, &viewer);
        // The opener both records each link the view follows and opens its window through the same
        // host, so the test can check the link and the real window it leads to.
        RegisterSituationWindows(registry, [this](const SituationLink& link) {
            followed.push_back(link);
            return host.open(link.window, link.mode, link.fields);
        });
        RegisterSituationViews(host);
    }

    testing::TempWorkFolder work;
    // 10.5 / 24 of a day is 10:30, the time the corner label must show.
    FixedClock clock{Date(2026, 6, 30) + 10.5 / 24};
    Session session{work.folders(), clock};
    testing::ScriptedDialogs dialogs;
    testing::LengthMetrics metrics;
    testing::KeepingViewer viewer;
    WindowRegistry registry;
    WindowHost host{registry, session, dialogs};
    std::vector<SituationLink> followed;
};

TEST_F(SituationViewTest, BlocksChartsClickThroughAndSize) {
    // Opened as the menu and the start-up open it: through the host, modally.
    bool checked = false;
    // host.open below runs the window modally and does not return until it closes; a zero timer
    // fires inside that modal loop, so these checks run while the window is on screen. A failed
    // ASSERT leaves only this lambda.
    QTimer::singleShot(0, [&] {
        auto* view = qobject_cast<SituationView*>(QApplication::activeModalWidget());
        ASSERT_NE(view, nullptr);
        settle();
        const Situation& s = view->form().situation();
        EXPECT_EQ(s.date, Date(2026, 6, 30));
        // Opening computes exactly once; the count is checked again after the click-through.
        EXPECT_EQ(view->form().computations(), 1u);

        // The blocks show the model's figures.
        ASSERT_FALSE(s.wortLots.empty());
        QTableWidget* wort = view->wortTable();
        ASSERT_EQ(wort->rowCount(), static_cast<int>(s.wortLots.size()));
        for (int r = 0; r < wort->rowCount(); ++r) {
            const SituationWortLot& l = s.wortLots[static_cast<std::size_t>(r)];
            EXPECT_EQ(wort->item(r, 0)->text().toStdString(), l.lot);
            EXPECT_EQ(wort->item(r, 1)->text().toStdString(), l.beer);
            EXPECT_EQ(wort->item(r, 2)->text().toStdString(), FormatDate(l.firstBatch));
            EXPECT_EQ(wort->item(r, 3)->text(), number(l.litres, 2));
        }
        ASSERT_FALSE(s.packaged.empty());
        ASSERT_EQ(view->packagedTable()->rowCount(), static_cast<int>(s.packaged.size()));
        EXPECT_EQ(view->packagedTable()->item(0, 5)->text(),
                  QString::number(s.packaged[0].containers));
        EXPECT_TRUE(view->packagedTotalLabel()->text().contains(number(s.packagedLitres, 2)));
        EXPECT_TRUE(view->periodLabel()->text().contains(QString::fromStdString(s.period.name)));
        EXPECT_TRUE(view->periodLabel()->text().contains(number(s.period.duty, 2)));
        EXPECT_TRUE(view->filingLabel()->text().contains(
            QStringLiteral("Record E/R da inviare: %1").arg(s.unsentTaxRecords)));
        ASSERT_EQ(view->materialsTable()->rowCount(), static_cast<int>(s.rawMaterials.size()));
        for (int r = 0; r < view->materialsTable()->rowCount(); ++r) {
            const SituationMaterial& m = s.rawMaterials[static_cast<std::size_t>(r)];
            EXPECT_EQ(view->materialsTable()->item(r, 0)->text().toStdString(), m.material);
            // The shortage column is empty exactly for materials that are not short.
            EXPECT_EQ(view->materialsTable()->item(r, 2)->text().isEmpty(), !m.isShort);
        }
        auto* corner = qobject_cast<QLabel*>(view->widget("LCALCOLO"));
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(corner->text().toStdString(),
                  "Calcolata il 30/06/2026 alle 10:30 da " + work.folders().work);

        // The charts are drawn: the wort bars of this year and the beer bars.
        EXPECT_TRUE(hasColour(view->monthChart()->grab().toImage(), QColor(0xc0, 0x80, 0x20)));
        EXPECT_TRUE(hasColour(view->beerChart()->grab().toImage(), QColor(0x30, 0x70, 0xb0)));

        // It fits the 1366 x 728 screen and can be enlarged.
        EXPECT_LE(view->frameGeometry().width(), 1366);
        EXPECT_LE(view->frameGeometry().height(), 728);
        EXPECT_LE(view->minimumSizeHint().width(), 1366);
        EXPECT_LE(view->minimumSizeHint().height(), 728);
        // Growing past the first size proves no maximum size holds the window back; it is then set
        // to 1316 x 680 for the saved picture.
        view->resize(1500, 900);
        EXPECT_EQ(view->size(), QSize(1500, 900));
        view->resize(1316, 680);
        settle();
        shot(*view, "TFSITUAZIONE");

        // A lot opens the wort situation over the block's span on its beer type.
        const std::size_t lot = s.wortLots.size() - 1;
        // Armed before the double click, because the click opens the enquiry modally and blocks;
        // this inner timer checks that window and closes it, letting the click return.
        QTimer::singleShot(0, [&] {
            auto* enquiry = qobject_cast<FormView*>(QApplication::activeModalWidget());
            ASSERT_NE(enquiry, nullptr);
            ASSERT_NE(enquiry, view);
            EXPECT_EQ(enquiry->windowTitle(), QStringLiteral("Riepilogo del mosto prodotto"));
            auto* from = qobject_cast<QLineEdit*>(enquiry->widget("DALLADATA"));
            auto* beer = qobject_cast<QLineEdit*>(enquiry->widget("TBIRRA"));
            ASSERT_NE(from, nullptr);
            ASSERT_NE(beer, nullptr);
            EXPECT_EQ(from->text(), QStringLiteral("01/01/2025"));
            EXPECT_EQ(beer->text().toStdString(), s.wortLots[lot].beer);
            shot(*enquiry, "TFSITUAZIONE-lotto");
            enquiry->abandonButton()->click();
        });
        emit view->wortTable()->cellDoubleClicked(static_cast<int>(lot), 0);
        // The lot's link passed through the opener exactly once.
        ASSERT_EQ(followed.size(), 1u);
        EXPECT_EQ(followed[0].window, "TFSIT_MOSTO");
        // Back from it with nothing changed: nothing computed again.
        settle();
        EXPECT_EQ(view->form().computations(), 1u);
        // Set only when every check above ran: an ASSERT that fails returns from the lambda early
        // and leaves it false, which the check after host.open catches.
        checked = true;
        // Closing the situation window ends the modal loop, so host.open returns its result.
        view->abandonButton()->click();
    });
    const WindowResult r = host.open(kSituationWindow, "");
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.shown);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(dialogs.messages().empty());
}

}  // namespace
}  // namespace veltrano

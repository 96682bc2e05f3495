// The wort print window through the shell's form framework.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dates.h"
#include "platform/report/qt_text_metrics.h"
#include "prints/register_print_form.h"
#include "registers/demo_wort.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// Answers every question without a user: yes and OK are true, list choices -1, no file chosen;
// inform and warn texts are kept in shown so a test can check that no message appeared.
class NoDialogs : public UserDialogs {
public:
    std::vector<std::string> shown;
    void inform(const std::string& t) override { shown.push_back(t); }
    void warn(const std::string& t) override { shown.push_back(t); }
    bool askYesNo(const std::string&) override { return true; }
    bool askOkNo(const std::string&) override { return true; }
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override { return -1; }
    WindowResult open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}
};

// Keeps each document and caption the form sends for preview instead of displaying them.
class KeptViewer : public ReportViewer {
public:
    std::vector<std::pair<ReportDocument, std::string>> shown;
    void show(ReportDocument d, const std::string& c) override {
        shown.push_back({std::move(d), c});
    }
};

TEST(RegisterPrintForm, WortWindowFromTheRegistry) {
    const fs::path root =
        fs::temp_directory_path() / ("veltrano_print_form_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The clock stands half a day into 20/03/2025, so the form proposes 01/03/2025 to 20/03/2025.
    FixedClock clock(EncodeDate(2025, 3, 20) + 0.5);
    Session session(Folders::At((root / "work").string(), (root / "tmp").string()), clock);
    session.folders.create();
    WriteSyntheticWortYear(YearFilePath(session.folders, 2025, "CTT"), 2025, 200);
    session.company.DENOM1 = "BIRRIFICIO DEL LAGO SRL";
    session.company.CACCI1 = "IT00COA00001X";
    // tag picks the caption: 1 gives per GIORNO, and the later reopen with 2 gives per PERIODO.
    session.tag = 1;

    QtTextMetrics metrics;
    KeptViewer viewer;
    WindowRegistry registry;
    RegisterPrintWindows(registry, {&metrics, nullptr, &viewer});
    // The wort print window is found in the registry under this key.
    const FormFactory* factory = registry.find("TFSTAREGCARSCA");
    ASSERT_TRUE(factory);
    NoDialogs dialogs;
    std::unique_ptr<FormModel> form = (*factory)(session, dialogs);
    form->open();
    EXPECT_EQ(form->caption(), "Registro del Mosto per GIORNO");
    EXPECT_EQ(form->text("MDADA"), "01/03/2025");
    EXPECT_EQ(form->text("MDAAL"), "20/03/2025");
    EXPECT_EQ(form->text("RTIPO"), "1");
    EXPECT_TRUE(form->visible("INTERI2"));
    EXPECT_FALSE(form->visible("MFOGLI"));
    form->keyPressed();

    form->type("RTIPO", "0");
    EXPECT_FALSE(form->visible("INTERI2"));
    // 10/02/2025 comes before MDADA's 01/03/2025, so leaving the field fails and the focus is sent
    // back to MDADA.
    form->type("MDAAL", "10/02/2025");
    EXPECT_FALSE(form->leave("MDAAL"));
    EXPECT_EQ(form->takeFocusRequest(), "MDADA");
    form->type("MDAAL", "20/03/2025");
    EXPECT_TRUE(form->reachConfirm());
    form->confirm();
    // A successful print closes the form and shows no message.
    EXPECT_TRUE(form->closed());
    ASSERT_EQ(viewer.shown.size(), 1u);
    EXPECT_EQ(viewer.shown[0].second, "Registro del Mosto per GIORNO");
    const ReportDocument& d = viewer.shown[0].first;
    EXPECT_FALSE(d.findPrefix("DATA: ").empty());
    EXPECT_FALSE(d.find("BIRRIFICIO DEL LAGO SRL").empty());
    EXPECT_TRUE(dialogs.shown.empty());

    // The headings panel, with the check box as a two-way choice; the same
    // window opened from the per-period entry takes that caption.
    session.tag = 2;
    form->open();
    EXPECT_EQ(form->caption(), "Registro del Mosto per PERIODO");
    form->keyPressed();
    form->type("RTIPO", "2");
    EXPECT_TRUE(form->visible("CTEST"));
    form->type("MFOGLI", "4");
    EXPECT_TRUE(form->leave("MFOGLI"));
    // MFOGLI 4 and the default financial year 2025, from 20/03/2025, give this numbering text.
    EXPECT_EQ(form->text("DIFOGLI"), " di 4 Es. Fin. 2025");
    form->type("CMANUALE", "1");
    form->confirm();
    ASSERT_EQ(viewer.shown.size(), 2u);
    // With CMANUALE set, four heading sheets give five pages here; four of them carry ANNOTAZIONI
    // and one carries the last page number.
    EXPECT_EQ(viewer.shown[1].first.pages.size(), 5u);
    EXPECT_EQ(viewer.shown[1].first.find("Pagina 4 di 4 Es. Fin. 2025").size(), 1u);
    EXPECT_EQ(viewer.shown[1].first.find("ANNOTAZIONI").size(), 4u);
    fs::remove_all(root);
}

// A progress box that answers "Annulla" at its `cancelAt`-th call (0: never).
class CancellingDialogs : public NoDialogs {
public:
    // The call number at which the box answers cancel, counted from 1; 0 never cancels.
    std::size_t cancelAt = 0;
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    std::vector<std::string> titles;
    int ended = 0;
    bool progress(const std::string& title, std::size_t done, std::size_t total) override {
        titles.push_back(title);
        steps.push_back({done, total});
        // With cancelAt 3, calls 1 and 2 return true and call 3 returns false, ending the drawing.
        return cancelAt == 0 || steps.size() < cancelAt;
    }
    void endProgress() override { ++ended; }
};

// A long book counts its pages as it draws them; "Annulla" drops the drawing,
// so nothing reaches the preview, the window stays open and says so; a second
// try prints the whole book and closes its box before the preview opens.
TEST(RegisterPrintForm, DrawingShowsItsPagesAndCanBeCancelled) {
    const fs::path root =
        fs::temp_directory_path() / ("veltrano_print_cancel_" + std::to_string(::getpid()));
    fs::remove_all(root);
    FixedClock clock(EncodeDate(2025, 12, 20) + 0.5);
    Session session(Folders::At((root / "work").string(), (root / "tmp").string()), clock);
    session.folders.create();
    // The larger year makes the book long enough to pass ten pages.
    WriteSyntheticWortYear(YearFilePath(session.folders, 2025, "CTT"), 2025, 600);
    session.tag = 2;

    QtTextMetrics metrics;
    KeptViewer viewer;
    WindowRegistry registry;
    RegisterPrintWindows(registry, {&metrics, nullptr, &viewer});
    CancellingDialogs dialogs;
    // The third progress call cancels, so the first attempt stops after three pages.
    dialogs.cancelAt = 3;
    std::unique_ptr<FormModel> form = (*registry.find("TFSTAREGCARSCA"))(session, dialogs);
    form->open();
    form->keyPressed();
    form->type("MDADA", "01/01/2025");
    // RTIPO 0 prints the period from 01/01/2025 to today, 20/12/2025.
    form->type("RTIPO", "0");
    form->confirm();
    EXPECT_TRUE(viewer.shown.empty());
    EXPECT_FALSE(form->closed());
    // A cancelled print leaves the form open with kPrintCancelled as a problem status, and
    // endProgress still runs once.
    EXPECT_EQ(form->status(), kPrintCancelled);
    EXPECT_TRUE(form->statusIsProblem());
    EXPECT_EQ(dialogs.ended, 1);
    ASSERT_EQ(dialogs.steps.size(), 3u) << "the drawing stops at the cancel";
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(dialogs.steps[k], std::make_pair(k + 1, std::size_t{0}));
    EXPECT_EQ(dialogs.titles[0], "Preparazione della stampa: Registro del Mosto per PERIODO");

    dialogs.cancelAt = 0;
    dialogs.steps.clear();
    form->confirm();
    EXPECT_TRUE(form->closed());
    ASSERT_EQ(viewer.shown.size(), 1u);
    const std::size_t pages = viewer.shown[0].first.pages.size();
    EXPECT_GT(pages, 10u);
    // One call per page plus a final call with done and total both equal to the page count;
    // endProgress has now run once for each attempt.
    ASSERT_EQ(dialogs.steps.size(), pages + 1);
    EXPECT_EQ(dialogs.steps[pages - 1], std::make_pair(pages, std::size_t{0}));
    EXPECT_EQ(dialogs.steps.back(), std::make_pair(pages, pages)) << "the box closes";
    EXPECT_EQ(dialogs.ended, 2);
    EXPECT_TRUE(dialogs.shown.empty());
    fs::remove_all(root);
}

}  // namespace
}  // namespace veltrano

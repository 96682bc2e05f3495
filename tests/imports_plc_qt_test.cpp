// The protocol windows in their Qt view: the result list shows line by line and
// the confirm button goes once the run is done.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core/dates.h"
#include "imports/plc_protocol_form.h"
#include "imports/ui/import_views.h"
#include "registers/machine_files.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;

// Files one packaging result through the form while its Qt view is shown, then checks the text the
// view mirrors and the state of its buttons once the run is done.
TEST(PlcProtocolQt, ResultListShownAndConfirmHiddenAfterTheRun) {
    testing::TempWorkFolder work;
    work.folders().create();
    FixedClock clock(Date(2026, 3, 20));
    Session session(work.folders(), clock);
    testing::ScriptedDialogs dialogs;
    MovementRecord batch;
    MovementBlank(batch);
    batch.TIPMOV = "C";
    batch.LMOSTO = "L1";
    batch.TBIRRA = "BIONDA";
    batch.DATMOV = Date(2026, 3, 1);
    batch.LITRII = 1000;
    batch.GRAREA = 12;
    MovementPad(batch);
    testing::AppendMovement(YearFilePath(work.folders(), 2026, "CTT"), batch);
    MovementRecord result;
    MovementBlank(result);
    result.TIPMOV = "C";
    result.NUMDOC = "12";
    result.FINALE = 500;
    result.LITPRE = 0.33;
    result.DATMOV = Date(2026, 3, 10);
    result.LMOSTO = "L1";
    MovementPad(result);
    testing::AppendMovement(MachineYearFilePath(work.folders(), 2026, "RCV"), result);

    PlcProtocolForm form(session, dialogs, PlcProtocol::Packaging);
    form.open();
    PlcProtocolView view(form);
    view.show();
    // Lets queued events run so the view reflects the opened form before its widgets are checked;
    // before the run the result list is empty and confirm is visible.
    QTest::qWait(120);
    EXPECT_TRUE(view.confirmButton()->isVisible());
    EXPECT_TRUE(view.results()->toPlainText().isEmpty());
    // A key press and then reachConfirm, as in the non-Qt window tests, bring the form to its
    // confirm step.
    form.keyPressed();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    QTest::qWait(120);
    // Each line ends with a newline, the last one included, and the separator is 69 dashes,
    // matching kPlcSeparator.
    EXPECT_EQ(view.results()->toPlainText().toStdString(),
              "Elaborazione in corso...\nOK 10/03/2026 lotto L1 500 x 0,33 BIONDA\n" +
                  std::string(69, '-') + "\nElaborazione TERMINATA\n");
    // After the run the confirm button is hidden, so a second run cannot start from the view, and
    // the result list stays read-only.
    EXPECT_FALSE(view.confirmButton()->isVisible());
    EXPECT_TRUE(view.results()->isReadOnly());
}

}  // namespace
}  // namespace veltrano

// The certified-mail window in the generic view, on the offscreen platform:
// the body is a text of several lines, the send button follows the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "core/dates.h"
#include "core/file_io.h"
#include "mail/pec_forms.h"
#include "shell/ui/form_view.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Drives the mail windows through the generic form view on real Qt widgets. The fixture saves a
// mail account, prepares a blank movement and a balance PDF in a temporary work folder. Each test
// builds a form model, wraps it in a FormView, opens the model, then syncs and shows the view
// before touching widgets. The transport only records messages, so the send test reads back
// exactly the body the form produced, and a second test checks how large the signature label shows
// bitmaps it has written.
class RecordingTransport : public PecTransport {
public:
    // Every message passed to send, in call order; the balance test expects exactly one after the
    // confirm click.
    std::vector<PecMessage> sent;
    PecOutcome send(const PecMessage& m) override {
        sent.push_back(m);
        // Reports success with no error, so the form goes on as after a delivery.
        return {true, {}};
    }
};

class MailViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        work.folders().create();
        session.company = testing::SampleCompany();
        CompanyTrim(session.company);
        // Account fields by index: server, sender, password, recipient, saved to the work folder
        // before any form reads them.
        TableRecord a = DefaultPecAccount();
        a.STR1[0] = "smtps.pec.prova.it";
        a.STR1[1] = "birrificio@pec.prova.it";
        a.STR1[2] = "segreta";
        a.STR1[3] = "dogana@pec.prova.it";
        SavePecAccount(work.folders(), a);
        // The movement starts blank and only the beer name and document number are set.
        MovementBlank(current);
        current.TBIRRA = "BILANCIO_2025";
        current.NUMDOC = "2025";
        // "Mostra l'allegato" hands over only a file that exists.
        std::ofstream(JoinPath(work.folders().bilanci, "BILANCIO_2025.PDF")) << "%PDF-1.4\n";
    }
    // Five waits of 60 ms, about 300 ms in all, let queued layout, paint and signal events run
    // before the next check.
    static void settle() {
        for (int k = 0; k < 5; ++k)
            QTest::qWait(60);
    }

    TempWorkFolder work;
    // Half a day past the date, so the window sees the same day and time on every run.
    FixedClock clock{Date(2026, 1, 20) + 0.5};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    RecordingTransport transport;
    MovementRecord current;
};

TEST_F(MailViewTest, BalanceBodyOfSeveralLinesAndTheButtonUnlockedByViewing) {
    session.mode = "B";
    // Model first, then the view over it: open fills the model, sync copies its values into the
    // widgets, and only then is the window shown.
    PecSendForm model(session, dialogs, transport, current);
    FormView view(model);
    model.open();
    view.sync();
    view.show();
    settle();

    auto* body = qobject_cast<QPlainTextEdit*>(view.widget("TESTO"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->toPlainText(), QString::fromUtf8(kDefaultBalanceBody));
    EXPECT_EQ(view.confirmButton()->text(), QStringLiteral("&INVIA  PEC"));
    // Sending stays locked until the attachment has been viewed.
    EXPECT_FALSE(view.confirmButton()->isEnabled());
    auto* show = qobject_cast<QPushButton*>(view.widget("BMOSTRAALLEGATO"));
    ASSERT_NE(show, nullptr);
    // The label shows a lower-case extension although the file written in SetUp is upper-case.
    EXPECT_EQ(show->text(), QStringLiteral("Mostra l'allegato: BILANCIO_2025.pdf"));
    // At least its preferred width, so the long label is not cut.
    EXPECT_GE(show->width(), show->sizeHint().width());

    // Enter starts a new line of the body; the model gets the whole text.
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    // Return must insert a line break in the multi-line body, not trigger the default send button.
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, QStringLiteral("Cordiali saluti"));
    settle();
    // After the settle the model holds the whole edited text, the added line included.
    EXPECT_EQ(model.text("TESTO"), std::string(kDefaultBalanceBody) + "\nCordiali saluti");

    QTest::mouseClick(show, Qt::LeftButton);
    settle();
    EXPECT_TRUE(view.confirmButton()->isEnabled());
    QTest::mouseClick(view.confirmButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].body, std::string(kDefaultBalanceBody) + "\nCordiali saluti");
}

// A 24-bit bitmap of the given size, every pixel grey.
Bytes GreyBitmap(int width, int height) {
    // Each pixel row takes 3 bytes per pixel, rounded up to a multiple of 4: width 90 gives 270,
    // padded to 272; width 400 gives 1200, already aligned.
    const int row = (width * 3 + 3) / 4 * 4;
    // 54 header bytes, then the pixel rows, every byte 0x80 so all pixels are mid grey.
    Bytes b(54 + static_cast<std::size_t>(row * height), 0x80);
    // Stores a 32-bit value low byte first, as the bitmap format requires.
    auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    // The header is cleared, so fields not set below stay zero: no compression and no palette.
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Offsets follow the 14-byte file header and 40-byte info header: 2 total size, 10 pixel data
    // start, 14 info header size, 18 width, 22 height, 26 planes, 28 bits per pixel.
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    return b;
}

TEST_F(MailViewTest, TheSignatureIsShownAtMost180Wide) {
    ReplaceFileAtomically(SignaturePicturePath(work.folders()), GreyBitmap(400, 120));
    PecAccountForm model(session, dialogs);
    FormView view(model);
    model.open();
    view.sync();
    view.show();
    settle();
    auto* picture = qobject_cast<QLabel*>(view.widget("FIRMA"));
    ASSERT_NE(picture, nullptr);
    const QPixmap shown = picture->pixmap();
    // 400 × 120 scaled to the 180 limit keeps its ratio: 120 × 180 / 400 = 54.
    EXPECT_EQ(shown.width(), 180);
    EXPECT_EQ(shown.height(), 54);

    // A small one keeps its size.
    const std::string small = JoinPath(work.root(), "piccola.bmp");
    ReplaceFileAtomically(small, GreyBitmap(90, 30));
    // The scripted file dialog returns this path when the image button asks for one.
    dialogs.files = {small};
    model.press("BIMMAGINE");
    // The sync after the press refreshes the label from the model's new picture.
    view.sync();
    // 90 is under the 180 limit, so the picture is not scaled.
    EXPECT_EQ(picture->pixmap().width(), 90);
    EXPECT_EQ(picture->pixmap().height(), 30);
}

}  // namespace
}  // namespace veltrano

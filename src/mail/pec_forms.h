#pragma once

#include <functional>
#include <string>

#include "core/bytes.h"
#include "core/movement_record.h"
#include "mail/pec_mail.h"
#include "shell/company_record.h"
#include "shell/form_model.h"
#include "shell/session.h"
#include "shell/window_registry.h"

namespace veltrano {

// The pixel size of a Windows bitmap (BMP) file, or nothing when the bytes are
// not one that a picture control could load.
struct PictureSize {
    int width = 0;
    int height = 0;
};
std::optional<PictureSize> BitmapSize(ByteSpan bytes);
// The size a picture is shown at: proportions kept, at most `maxWidth` wide.
PictureSize ScaledToWidth(PictureSize size, int maxWidth);

// TFACCOUNT_PEC, "Impostazione dell'account della PEC": the PEC mailbox, the
// customs office's addresses and the scanned signature.
class PecAccountForm : public FormModel {
public:
    PecAccountForm(Session& session, UserDialogs& dialogs);

    // The signature picture the window holds (loaded or chosen); empty for none.
    const Bytes& picture() const { return picture_; }

protected:
    void onOpen() override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;
    void onTyped(const std::string& field) override;

private:
    void showPicture();

    Session& session_;
    Bytes picture_;
    std::string picturePath_;  // where the view loads the picture shown from
    bool pictureChosen_ = false;
};

// The subject of each mode, from the company data (trimmed or not: mode "P"
// uses the name and the excise code at their full width) and the movement that
// carries the document.
std::string PreventiveSubject(const CompanyRecord& company, const MovementRecord& current);
std::string DutyDeclarationSubject(const CompanyRecord& company, const MovementRecord& current);
std::string AnnualBalanceSubject(const CompanyRecord& company, const MovementRecord& current);
// The attached file of each mode.
std::string AttachmentPath(const Folders& folders, const std::string& mode,
                           const MovementRecord& current);

// Records a sent preventive communication in <year>.PRV of its date: under the
// file's marker the file is read, the record with the communication's NUMMOV is
// found and, only while it is still the communication that was mailed, gets
// DATPRE = `day` and LMOSTO = `time` ("HH:MM"). False when nothing was recorded
// (no file, no such record, or a record changed meanwhile).
bool RecordPreventiveSent(const Folders& folders, const MovementRecord& communication, double day,
                          const std::string& time, Prompt& prompt);

// TFINVIA_PEC, "Invia documento tramite e-mail": sends a document to the
// customs office by certified mail; mode "P" a preventive communication, "A"
// a duty declaration, "B" an annual balance (its file must be viewed first).
class PecSendForm : public FormModel {
public:
    PecSendForm(Session& session, UserDialogs& dialogs, PecTransport& transport,
                MovementRecord& current);

    const std::string& mode() const { return mode_; }
    const std::string& attachment() const { return attachment_; }
    const std::string& recipients() const { return recipients_; }

protected:
    void onOpen() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    bool prepare();
    PecOutcome sendOne(const TableRecord& account, const std::string& subject,
                       std::vector<std::string> to);

    Session& session_;
    PecTransport& transport_;
    MovementRecord& current_;
    std::string mode_;
    std::string attachment_;
    std::string recipients_;
    bool sending_ = false;
};

// Adds TFACCOUNT_PEC and TFINVIA_PEC; the sending window mails through
// `transport` the document of the movement `current()` answers.
void RegisterMailWindows(WindowRegistry& registry, PecTransport* transport,
                         std::function<MovementRecord&()> current);

}  // namespace veltrano

/*
 * Implements the two PEC windows and the helpers they share. PecAccountForm shows the stored
 * account, or the defaults, with the signature bitmap checked by BitmapSize. On confirm it saves
 * the record, and the picture only when a new one was chosen. PecSendForm takes the session's mode
 * and fills subject, body, attachment and recipients in prepare(), opening the account window
 * first when no account can be read. Confirming stores the body as the mode's RTF template, sends
 * through the PecTransport and may send a copy to the sender. For mode P it also records the
 * sending in the year's PRV file under a lock.
 */
#include "mail/pec_forms.h"

#include <cstdint>
#include <exception>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock_set.h"
#include "core/record_file.h"
#include "mail/rtf.h"
#include "shell/desktop.h"

namespace veltrano {
namespace {

// Longest text kept for each account string: it is both the field limit and the cut applied with
// Utf8Left when saving.
constexpr int kAccountTextWidth = 250;
// Width in pixels the signature is shown at; wider pictures are scaled down by ScaledToWidth.
constexpr int kPictureShownWidth = 180;

// The two providers' SMTP hosts offered as presets.
constexpr const char* kPresetHosts[] = {"smtps.pec.aruba.it", "sendm.cert.legalmail.it"};

// Little-endian reads, as BMP headers store their numbers; BitmapSize checks the span's length
// before each group of reads.
std::uint32_t U32(ByteSpan b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(ByteSpan b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

FieldSpec Field(std::string name, std::string caption, FieldKind kind = FieldKind::Text,
                int maxLength = 0) {
    FieldSpec f;
    f.name = std::move(name);
    f.caption = std::move(caption);
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

// ASCII-only uppercasing, used to match the .BMP extension in any case; other bytes stay as they
// are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

// Accepts the 12-byte core header, with 16-bit sizes, and headers of 40 bytes or more, with signed
// 32-bit sizes and the compression at offset 30. It then requires a single plane, sides up to
// 30000, a standard bit depth and a pixel offset that lies within the file.
std::optional<PictureSize> BitmapSize(ByteSpan b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    const std::uint32_t dataOffset = U32(b, 10);
    const std::uint32_t header = U32(b, 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
    if (header == 12) {
        width = U16(b, 18);
        height = U16(b, 20);
        planes = U16(b, 22);
        bits = U16(b, 24);
    } else if (header >= 40 && b.size() >= 14 + std::size_t{40}) {
        width = static_cast<std::int32_t>(U32(b, 18));
        height = static_cast<std::int32_t>(U32(b, 22));
        planes = U16(b, 26);
        bits = U16(b, 28);
        compression = U32(b, 30);
    } else {
        return std::nullopt;
    }
    if (height < 0) height = -height;  // rows stored top-down
    if (planes != 1 || width <= 0 || height <= 0 || width > 30000 || height > 30000)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    // The pixels must start after both headers and no later than the file's end.
    if (dataOffset < 14 + header || dataOffset > b.size()) return std::nullopt;
    // Uncompressed pixels (plain or with bit-field masks) must all be there.
    if (compression == 0 || compression == 3) {
        // Rows are padded to whole 4-byte words: a 181-pixel 24-bit picture has (181*24+31)/32*4 =
        // 544 bytes per row, and height times that must fit after dataOffset.
        const std::int64_t row = (width * bits + 31) / 32 * 4;
        if (static_cast<std::int64_t>(b.size() - dataOffset) < row * height) return std::nullopt;
    } else if (compression != 1 && compression != 2) {
        return std::nullopt;
    }
    return PictureSize{static_cast<int>(width), static_cast<int>(height)};
}

// The height is scaled in 64-bit arithmetic and truncated, never below 1: 600 x 200 at width 180
// gives 180 x 60; 1000 x 3 gives 180 x 1, the 0 raised to 1.
PictureSize ScaledToWidth(PictureSize size, int maxWidth) {
    if (size.width <= maxWidth || size.width <= 0) return size;
    const auto h = static_cast<int>(static_cast<std::int64_t>(size.height) * maxWidth / size.width);
    return {maxWidth, h < 1 ? 1 : h};
}

// --- TFACCOUNT_PEC ---

PecAccountForm::PecAccountForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFACCOUNT_PEC", "Impostazione dell'account della PEC"),
      session_(session) {
    // Field names carry their record slots: ST1250_n is STR1[n] and INTERI_n is INTERI[n]. The
    // password's lower-case name st1250_2 is used the same way in onOpen, onReachConfirm and
    // onConfirm, so renaming it must touch all three.
    FieldSpec server =
        Field("ST1250_0", "SMTP server di PEC del Birrificio", FieldKind::Text, kAccountTextWidth);
    server.heading = "PEC del Birrificio ";
    server.note = "per esempio smtps.pec.aruba.it";
    addField(server);
    // The choice's value is its index as text ("0" or "1"); onTyped copies the matching preset
    // host into ST1250_0.
    FieldSpec presets = Field("RSMTP", "SMTP comuni", FieldKind::Choice);
    presets.choices = {"Aruba", "Legalmail"};
    addField(presets);
    addField(Field("ST1250_1", "Indirizzo PEC del Birrificio", FieldKind::Text, kAccountTextWidth));
    addField(Field("st1250_2", "Password della casella PEC", FieldKind::Secret, kAccountTextWidth));
    // The port choice's index is what gets stored, not the number: PecPort turns 0, 1 and 2 into
    // 25, 465 and 587.
    FieldSpec port = Field("INTERI_0", "Porta per i messaggi in uscita", FieldKind::Choice);
    port.choices = {"25", "465", "587"};
    addField(port);
    addField(Field("INTERI_1", "il server richiede una connessione crittografata (SSL)",
                   FieldKind::Check));
    addField(Field("INTERI_2", "il server richiede l'autenticazione", FieldKind::Check));
    addField(
        Field("INTERI_3", "Invia la copia della PEC anche al proprio indirizzo", FieldKind::Check));
    FieldSpec to = Field(
        "ST1250_3",
        "indirizzi destinatari, nel caso di più indirizzi separarli con il carattere\"virgola\"",
        FieldKind::Text, kAccountTextWidth);
    to.heading = "indirizzo PEC della Dogana destinataria ";
    addField(to);
    FieldSpec signature = Field("FIRMA", "Firma autografa", FieldKind::Display);
    signature.pictureWidth = kPictureShownWidth;
    addField(signature);
    addField(Field("FIRMA_INFO", "", FieldKind::Display));
    addButton({"BIMMAGINE",
               "Carica la scansione della firma autografa da apporre sull'allegato\r(solo "
               "formato BMP)",
               "", ""});
}

// Resets the chosen-picture state first, so a picture picked in an earlier opening and never
// confirmed is forgotten.
void PecAccountForm::onOpen() {
    picture_.clear();
    pictureChosen_ = false;
    picturePath_ = SignaturePicturePath(session_.folders);
    // A picture that cannot be loaded is simply not shown.
    try {
        // A missing file, bytes that are not a loadable bitmap, and a read error all leave
        // picture_ empty.
        if (auto bytes = ReadWholeFile(SignaturePicturePath(session_.folders));
            bytes && BitmapSize(*bytes)) {
            picture_ = std::move(*bytes);
        }
    } catch (const std::exception&) {
    }
    // With no stored account the defaults are shown. A stored port index outside 0..2 shows as 1
    // (465), each flag shows "1" only for a stored 1, and RSMTP is emptied so no preset looks
    // chosen.
    TableRecord rec = DefaultPecAccount();
    if (auto stored = ReadPecAccount(session_.folders)) rec = *stored;
    set("ST1250_0", rec.STR1[0]);
    set("ST1250_1", rec.STR1[1]);
    set("st1250_2", rec.STR1[2]);
    set("ST1250_3", rec.STR1[3]);
    set("RSMTP", "");
    set("INTERI_0", std::to_string(rec.INTERI[0] >= 0 && rec.INTERI[0] <= 2 ? rec.INTERI[0] : 1));
    set("INTERI_1", rec.INTERI[1] == 1 ? "1" : "0");
    set("INTERI_2", rec.INTERI[2] == 1 ? "1" : "0");
    set("INTERI_3", rec.INTERI[3] == 1 ? "1" : "0");
    showPicture();
    focusOn("ST1250_0");
}

// With a loadable picture, FIRMA holds the path the view loads it from and FIRMA_INFO its real and
// shown size, e.g. "immagine di 600 x 200 pixel, mostrata 180 x 60". Otherwise FIRMA is emptied
// and the info says there is no scan.
void PecAccountForm::showPicture() {
    const auto size = BitmapSize(picture_);
    if (!size) {
        set("FIRMA", "");
        set("FIRMA_INFO", "nessuna scansione della firma");
        return;
    }
    set("FIRMA", picturePath_);
    const PictureSize shown = ScaledToWidth(*size, kPictureShownWidth);
    set("FIRMA_INFO", "immagine di " + std::to_string(size->width) + " x " +
                          std::to_string(size->height) + " pixel, mostrata " +
                          std::to_string(shown.width) + " x " + std::to_string(shown.height));
}

// Only the preset choice reacts, and any other value of it, such as the empty one set on open,
// leaves the server as typed.
void PecAccountForm::onTyped(const std::string& field) {
    if (field != "RSMTP") return;
    const std::string choice = text("RSMTP");
    if (choice == "0" || choice == "1") set("ST1250_0", kPresetHosts[choice == "0" ? 0 : 1]);
}

void PecAccountForm::onPress(const std::string& button) {
    // The file is checked twice, by its .BMP extension in any case and then by its contents;
    // either failure warns and keeps the earlier picture.
    if (button != "BIMMAGINE") return;
    const auto chosen = dialogs().chooseFile(session_.folders.datiGen);
    if (!chosen) return;
    const std::string& path = *chosen;
    if (path.size() < 4 || Upper(path.substr(path.size() - 4)) != ".BMP") {
        dialogs().warn(kOnlyBitmaps);
        return;
    }
    std::optional<Bytes> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const std::exception&) {
    }
    if (!bytes || !BitmapSize(*bytes)) {
        dialogs().warn(kInvalidPicture);
        return;
    }
    // The chosen picture is held only in memory until the window is confirmed.
    picture_ = std::move(*bytes);
    pictureChosen_ = true;
    picturePath_ = path;
    showPicture();
}

// Checks run in field order, so only the first of several failures is pointed at. The address list
// is only required to contain an @ somewhere.
Check PecAccountForm::onReachConfirm() {
    // Nothing is said: the focus shows what is missing.
    if (TrimText(text("ST1250_0")).empty()) return Check::StayOn("ST1250_0");
    if (TrimText(text("st1250_2")).empty()) return Check::StayOn("st1250_2");
    if (text("ST1250_3").find('@') == std::string::npos) return Check::StayOn("ST1250_3");
    return Check::Pass();
}

void PecAccountForm::onConfirm() {
    // Starts from a blank, trimmed record, so slots the window does not show are saved empty
    // rather than kept from the stored account.
    TableRecord rec;
    TableBlank(rec);
    TableTrim(rec);
    rec.STR1[0] = Utf8Left(text("ST1250_0"), kAccountTextWidth);
    rec.STR1[1] = Utf8Left(text("ST1250_1"), kAccountTextWidth);
    rec.STR1[2] = Utf8Left(text("st1250_2"), kAccountTextWidth);
    rec.STR1[3] = Utf8Left(text("ST1250_3"), kAccountTextWidth);
    const std::string port = text("INTERI_0");
    // Any port value other than "0" or "2" is saved as 1 (465).
    rec.INTERI[0] = port == "0" ? 0 : port == "2" ? 2 : 1;
    rec.INTERI[1] = text("INTERI_1") == "1" ? 1 : 0;
    rec.INTERI[2] = text("INTERI_2") == "1" ? 1 : 0;
    rec.INTERI[3] = text("INTERI_3") == "1" ? 1 : 0;
    SavePecAccount(session_.folders, rec);
    // The picture file is written only for a picture chosen in this opening; one merely loaded on
    // open is not rewritten.
    if (pictureChosen_) {
        try {
            ReplaceFileAtomically(SignaturePicturePath(session_.folders), picture_);
        } catch (const std::exception&) {
            // The account stays saved.
            dialogs().warn(kSignatureNotSaved);
        }
    }
    close();
}

// --- subjects and attachments ---

std::string PreventiveSubject(const CompanyRecord& company, const MovementRecord& current) {
    // The name and the code without the blanks of their record fields: a mail
    // client shows a subject's blanks as they are.
    const std::string number = std::to_string(current.NUMCTT);
    const std::string year = std::to_string(YearOf(current.DATMOV));
    const std::string day = FormatDate(current.DATMOV);
    const std::string code = TrimText(company.CACCI1);
    // A code containing TV or BL gets a subject led by BIRRA and the trimmed company name. Any
    // other code leads with the code itself, as "<code> - Comunicazione preventiva n.
    // <NUMCTT>/<year> ...".
    if (code.find("TV") != std::string::npos || code.find("BL") != std::string::npos) {
        return "BIRRA " + TrimText(company.DENOM1) + " " + code +
               " - comunicazione preventiva n. " + number + "/" + year +
               " riferita alla produzione del " + day;
    }
    return code + " - Comunicazione preventiva n. " + number + "/" + year +
           " riferita alla produzione di birra del " + day;
}

std::string DutyDeclarationSubject(const CompanyRecord& company, const MovementRecord& current) {
    // TIPOIN "S" selects the wording for excise paid on release for consumption; any other value,
    // blank included, selects the one for excise paid at packaging.
    const bool onRelease = TrimText(company.TIPOIN) == "S";
    return TrimText(company.CACCI1) + "- Dichiarazione imposta dovuta dal " +
           FormatDate(current.DATMOV) + " al " + FormatDate(current.DATPRE) +
           (onRelease ? " per accisa assolta all'immissione in consumo"
                      : " per accisa assolta al condizionamento");
}

std::string AnnualBalanceSubject(const CompanyRecord& company, const MovementRecord& current) {
    return "BIRRA - " + TrimText(company.DENOM1) + " " + TrimText(company.CACCI1) +
           " - BILANCIO ANNUALE " + TrimText(current.NUMDOC) + " di MATERIA ed ENERGETICO";
}

std::string AttachmentPath(const Folders& folders, const std::string& mode,
                           const MovementRecord& current) {
    // Mode P gives <preventive>/<year of DATMOV>/<NUMCTT>.PDF, A the TBIRRA name as it is in the
    // temp folder, and B <bilanci>/<TBIRRA>.PDF; any other mode gives an empty path.
    if (mode == "P") {
        return JoinPath(JoinPath(folders.preventive, std::to_string(YearOf(current.DATMOV))),
                        std::to_string(current.NUMCTT) + ".PDF");
    }
    if (mode == "A") return JoinPath(folders.temp, TrimText(current.TBIRRA));
    if (mode == "B") return JoinPath(folders.bilanci, TrimText(current.TBIRRA) + ".PDF");
    return {};
}

// --- the record of a sent communication ---

bool RecordPreventiveSent(const Folders& folders, const MovementRecord& communication, double day,
                          const std::string& time, Prompt& prompt) {
    const std::string path = YearFilePath(folders, YearOf(communication.DATMOV), "PRV");
    // Both sides are trimmed before the comparison, so padding differences in the stored record do
    // not count as changes.
    MovementRecord mailed = communication;
    MovementTrim(mailed);
    LockSet lock({path}, prompt);
    // Read only now, under the marker: another workstation may have changed or
    // removed the communication while the mail was on its way.
    std::optional<RecordFile> file = RecordFile::OpenExisting(path, MovementRecord::kSize);
    if (!file) return false;
    // Only the first record with the same NUMMOV is looked at: a trimmed mismatch ends the search
    // with false instead of trying later records.
    for (std::size_t k = 0; k < file->count(); ++k) {
        MovementRecord rec = MovementRecord::decode(file->record(k));
        if (rec.NUMMOV != mailed.NUMMOV) continue;
        MovementRecord seen = rec;
        MovementTrim(seen);
        if (!(seen == mailed)) return false;  // modified meanwhile: not the letter that left
        rec.DATPRE = day;
        rec.LMOSTO = time;
        MovementPad(rec);
        // The record is written back at index k and committed before the marker is released.
        file->updateAt(k, rec.encode());
        file->commit();
        lock.release();
        return true;
    }
    return false;
}

// --- TFINVIA_PEC ---

PecSendForm::PecSendForm(Session& session, UserDialogs& dialogs, PecTransport& transport,
                         MovementRecord& current)
    : FormModel(dialogs, "TFINVIA_PEC", "Invia documento tramite e-mail"),
      session_(session),
      transport_(transport),
      current_(current) {
    addField(Field("OGGETTO", "Oggetto"));
    FieldSpec body = Field("TESTO", "Testo");
    body.lines = 8;
    addField(body);
    addButton({"BMOSTRAALLEGATO", "Mostra l'allegato: ", "", ""});
    addField(Field("DESTINATARIO", "Destinatario:", FieldKind::Display));
    addField(Field("AVVISO", "", FieldKind::Display));
    setConfirmCaption("&INVIA  PEC");
}

// Can run again on the same window: it first re-enables confirm and clears body and notice. It
// returns false only when no account can be read, and by then every other field is already filled.
bool PecSendForm::prepare() {
    setEnabled("BCONF", true);
    set("TESTO", "");
    setVisible("AVVISO", false);
    set("AVVISO", "");
    MovementRecord current = current_;
    MovementTrim(current);
    CompanyRecord company = session_.company;
    if (TrimText(company.DENOM1).empty()) {
        // Opened before any settings check of this session read the company data.
        if (auto stored = ReadCompanyRecord(session_.companyPath())) company = *stored;
        CompanyTrim(company);
    }
    std::string shownName;
    std::string body;
    const std::string templatePath = TemplatePath(session_.folders, mode_);
    std::optional<Bytes> stored;
    // The mode's stored body template, when there is one, takes the place of the built-in default
    // text chosen below.
    if (!templatePath.empty()) stored = ReadWholeFile(templatePath);
    if (stored)
        body = ReadRtf(
            std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
    if (mode_ == "P") {
        shownName = std::to_string(current.NUMCTT) + ".pdf";
        set("OGGETTO", PreventiveSubject(company, current));
        if (!stored) body = kDefaultPreventiveBody;
    } else if (mode_ == "B") {
        shownName = TrimText(current.TBIRRA) + ".pdf";
        set("OGGETTO", AnnualBalanceSubject(company, current));
        if (!stored) body = kDefaultBalanceBody;
        set("AVVISO", kViewBeforeSending);
        setVisible("AVVISO", true);
        setEnabled("BCONF", false);
    } else {
        shownName = TrimText(current.TBIRRA);
        set("OGGETTO", DutyDeclarationSubject(company, current));
        if (!stored) body = kDefaultDeclarationBody;
    }
    setButtonCaption("BMOSTRAALLEGATO", "Mostra l'allegato: " + shownName);
    set("TESTO", body);
    attachment_ = AttachmentPath(session_.folders, mode_, current);
    recipients_.clear();
    set("DESTINATARIO", kNoRecipientsLabel);
    const auto account = ReadPecAccount(session_.folders);
    if (!account) return false;
    // The recipients are shown as stored; they are split into single addresses only when sending.
    recipients_ = account->STR1[3];
    set("DESTINATARIO", recipients_);
    return true;
}

void PecSendForm::onOpen() {
    // An unknown session mode falls back to P.
    mode_ = session_.mode;
    if (mode_ != "P" && mode_ != "A" && mode_ != "B") mode_ = "P";
    sending_ = false;
    if (!prepare()) {
        // No account yet: the account window first, then everything again. An
        // account still missing after it closed (abandoned) ends the sending.
        dialogs().open("TFACCOUNT_PEC", "");
        if (!prepare()) {
            close();
            return;
        }
    }
    focusOn("TESTO");
}

void PecSendForm::onPress(const std::string& button) {
    if (button != "BMOSTRAALLEGATO") return;
    // Viewed means opened with the desktop's program; without one it stays unseen.
    if (OpenFileOnDesktop(dialogs(), attachment_)) setEnabled("BCONF", true);
}

// Builds the message from the account record: host and user are trimmed, the password is used as
// stored, and the user is also the sender. The busy cursor lasts only for the transport call.
PecOutcome PecSendForm::sendOne(const TableRecord& account, const std::string& subject,
                                std::vector<std::string> to) {
    PecMessage m;
    m.host = TrimText(account.STR1[0]);
    m.port = PecPort(account.INTERI[0]);
    m.encrypted = account.INTERI[1] == 1;
    m.authRequired = account.INTERI[2] == 1;
    m.user = TrimText(account.STR1[1]);
    m.password = account.STR1[2];
    m.from = m.user;
    m.recipients = std::move(to);
    m.subject = subject;
    m.body = text("TESTO");
    m.attachmentPath = attachment_;
    PecOutcome outcome;
    {
        BusyCursor busy(dialogs());
        outcome = transport_.send(m);
    }
    // The server's text may echo the password, so it is masked before the warning and before the
    // caller sees the outcome.
    outcome.error = CleanServerText(outcome.error, m.password);
    if (!outcome.sent) dialogs().warn("ERRORE: " + outcome.error);
    return outcome;
}

// Ignores a disabled button and a second press while sending; sending_ stays set because the
// window closes at the end, and onOpen clears it.
void PecSendForm::onConfirm() {
    if (!enabled("BCONF") || sending_) return;
    const std::string body = text("TESTO");
    if (TrimText(body).empty() && !dialogs().askYesNo(kEmptyBodyQuestion)) {
        focusOn("TESTO");
        return;
    }
    // The edited body becomes the mode's template before the account is checked and the mail sent,
    // so it is kept even when sending does not happen or fails.
    const std::string rtf = WriteRtf(body);
    ReplaceFileAtomically(TemplatePath(session_.folders, mode_),
                          ByteSpan(reinterpret_cast<const std::uint8_t*>(rtf.data()), rtf.size()));
    const auto account = ReadPecAccount(session_.folders);
    // The account is read again because it may have changed since prepare; without an @ in the
    // recipients, the account window opens and this one closes without sending.
    if (!account || account->STR1[3].find('@') == std::string::npos) {
        dialogs().open("TFACCOUNT_PEC", "");
        close();
        return;
    }
    sending_ = true;
    setEnabled("BCONF", false);
    const std::string subject = TrimText(text("OGGETTO"));
    // The recipients are the comma-separated list, each address trimmed and empty pieces dropped.
    const PecOutcome main = sendOne(*account, subject, SplitRecipients(account->STR1[3]));
    if (!main.sent) {
        dialogs().warn(kPecFailed);
    } else if (mode_ == "P") {
        const double day = session_.clock.today();
        const std::string time = FormatTimeHHMM(session_.clock.now());
        bool recorded = false;
        try {
            recorded = RecordPreventiveSent(session_.folders, current_, day, time, dialogs());
        } catch (const std::exception& e) {
            dialogs().showError(e);
        }
        std::string message = "PEC inviata alle ore: " + time + " in data " + FormatDate(day);
        if (!recorded) {
            message +=
                "\rLa comunicazione non è più in archivio come è stata inviata: l'invio non "
                "è stato registrato";
        }
        dialogs().inform(message);
    } else {
        dialogs().inform(kPecSent);
    }
    // The copy to the sender's own address is tried whatever the main outcome, including after a
    // failed main send.
    if (account->INTERI[3] == 1) {
        const PecOutcome copy =
            sendOne(*account, kCopySubjectPrefix + subject, {TrimText(account->STR1[1])});
        if (copy.sent)
            dialogs().inform(kCopySent);
        else
            dialogs().warn(kCopyFailed);
    }
    close();
}

// Without a transport only the account window is registered; the send window takes the movement
// that current() answers when the window is created.
void RegisterMailWindows(WindowRegistry& registry, PecTransport* transport,
                         std::function<MovementRecord&()> current) {
    registry.add("TFACCOUNT_PEC", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<PecAccountForm>(s, d);
    });
    if (transport == nullptr) return;
    registry.add("TFINVIA_PEC",
                 [transport, current](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<PecSendForm>(s, d, *transport, current());
                 });
}

}  // namespace veltrano

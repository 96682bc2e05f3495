/*
 * Builds and runs the mailbox settings window. The constructor declares four text fields and four
 * integer fields. onOpen fills them from the record at accountPath(), or from defaults when no
 * record is read. onConfirm writes them into a fresh record under a file lock and closes the
 * window. Choice fields hold the index of the chosen item as one digit, not the port number, and
 * RegisterLabellerWindows makes the window creatable under its registry name.
 */
#include "imports/mail_account_form.h"

#include "core/bytes.h"
#include "core/lock.h"
#include "imports/labeller_mail.h"

namespace veltrano {
namespace {

// Shared builder for every field; Choice starts from it with limit 0 and then adds its items.
FieldSpec Text(std::string name, std::string caption, int limit, FieldKind kind = FieldKind::Text) {
    FieldSpec f;
    f.name = std::move(name);
    f.caption = std::move(caption);
    f.maxLength = limit;
    f.kind = kind;
    return f;
}

FieldSpec Choice(std::string name, std::string caption, std::vector<std::string> items) {
    FieldSpec f = Text(std::move(name), std::move(caption), 0, FieldKind::Choice);
    f.choices = std::move(items);
    return f;
}

// Only ASCII A to Z are changed, so bytes of non-ASCII characters pass through untouched.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Accepts only a single digit below count, and anything else, such as an empty string or "12",
// gives 0. For count 3, "2" gives 2 and "3" gives 0.
int ChoiceIndex(const std::string& text, int count) {
    const int k = text.empty() ? 0 : text[0] - '0';
    return text.size() == 1 && k >= 0 && k < count ? k : 0;
}

}  // namespace

MailAccountForm::MailAccountForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, kMailAccountWindow, "Impostazioni della casella di posta elettronica"),
      session_(session) {
    FieldSpec& smtp = addField(Text("ST1250_0", "SMTP server di posta in uscita", 40));
    smtp.heading = "Casella di posta su cui l'etichettatrice invia i suoi rapporti di produzione";
    addField(Text("ST1250_1", "IMAP server di posta in arrivo", 40)).note =
        "Con il server indicato i rapporti sono letti e registrati a ogni avvio del programma.";
    addField(Text("ST1250_2", "Indirizzo della casella di posta", 200));
    addField(Text("ST1250_3", "Password della casella di posta", 50, FieldKind::Secret));
    addField(Choice("INTERI_0", "Porta SMTP per i messaggi in USCITA", {"25", "465", "587"}));
    addField(Choice("INTERI_1", "Porta IMAP per i messaggi in ARRIVO", {"143", "993"}));
    addField(Text("INTERI_2", "il server richiede una connessione crittografata (SSL)", 0,
                  FieldKind::Check));
    addField(Text("INTERI_3", "il server richiede l'autenticazione", 0, FieldKind::Check));
}

std::string MailAccountForm::accountPath() const {
    return JoinPath(session_.folders.log, kMailAccountFile);
}

void MailAccountForm::onOpen() {
    // The text fields are cleared first, so they stay empty when no record is read.
    for (const char* f : {"ST1250_0", "ST1250_1", "ST1250_2", "ST1250_3"})
        set(f, "");
    // Stored indexes are turned back into text and checked again, so a stored 5 for a three-item
    // choice shows as index 0. The checkboxes are ticked only for a stored 1.
    if (const auto account = ReadSettingsRecord(accountPath())) {
        for (int k = 0; k < 4; ++k) {
            set("ST1250_" + std::to_string(k), TrimText(account->STR1[k]));
        }
        set("INTERI_0", std::to_string(ChoiceIndex(std::to_string(account->INTERI[0]), 3)));
        set("INTERI_1", std::to_string(ChoiceIndex(std::to_string(account->INTERI[1]), 2)));
        set("INTERI_2", account->INTERI[2] == 1 ? "1" : "0");
        set("INTERI_3", account->INTERI[3] == 1 ? "1" : "0");
    } else {
        set("INTERI_0", "1");  // 465
        set("INTERI_1", "1");  // 993
        set("INTERI_2", "1");
        set("INTERI_3", "1");
    }
    focusOn("ST1250_0");
}

void MailAccountForm::onConfirm() {
    TableRecord rec;
    // The record starts blank, so only the eight values set below come from the form.
    TableBlank(rec);
    // The SMTP server and the address are lower-cased, while the IMAP server and the password are
    // only trimmed.
    rec.STR1[0] = Lower(TrimText(text("ST1250_0")));
    rec.STR1[1] = TrimText(text("ST1250_1"));
    rec.STR1[2] = Lower(TrimText(text("ST1250_2")));
    rec.STR1[3] = TrimText(text("ST1250_3"));
    rec.INTERI[0] = ChoiceIndex(text("INTERI_0"), 3);
    rec.INTERI[1] = ChoiceIndex(text("INTERI_1"), 2);
    rec.INTERI[2] = text("INTERI_2") == "1" ? 1 : 0;
    rec.INTERI[3] = text("INTERI_3") == "1" ? 1 : 0;
    const std::string path = accountPath();
    // The save happens while the lock is held, and the lock is released before the window closes.
    FileLock lock(path, dialogs());
    SaveSettingsRecord(path, rec);
    lock.release();
    close();
}

void RegisterLabellerWindows(WindowRegistry& registry) {
    registry.add(kMailAccountWindow, [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<MailAccountForm>(s, d);
    });
}

}  // namespace veltrano

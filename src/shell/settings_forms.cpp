/*
 * Three settings windows built on FormModel: the signing settings, the web addresses and the
 * register roundings. Each constructor declares its fields and buttons. onOpen loads the record
 * into loaded_ (creating the file when missing) and fills the fields. onConfirm copies loaded_,
 * overwrites only the slots the window edits, saves the whole record and closes. Slots a window
 * does not edit therefore keep their stored values. The signing window shows only the fields of
 * the chosen method, and the rounding window accepts only S or N.
 */
#include "shell/settings_forms.h"

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/values.h"

namespace veltrano {
namespace {

// Default maximum length of the text fields, and the length the signing slots are cut to on save.
constexpr int kSettingWidth = 250;

FieldSpec Text(std::string name, std::string caption, int limit = kSettingWidth) {
    FieldSpec f;
    f.name = std::move(name);
    f.caption = std::move(caption);
    f.maxLength = limit;
    return f;
}

TableRecord Blank() {
    TableRecord rec;
    TableBlank(rec);
    return rec;
}

// The folder of a chosen file, with its trailing separator.
std::string FolderOf(const std::string& path) {
    // Only '/' counts as a separator. "/a/b/c.p12" gives "/a/b/", and a name without a slash gives
    // "", which clears the field.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

}  // namespace

// --- TFPERCORSI ---

SigningSettingsForm::SigningSettingsForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFPERCORSI", "Impostazioni del software di Firma Digitale"),
      session_(session) {
    // The choice's index, 0 to 2, is stored in INTERI[0]: external program, token or smart card,
    // certificate in a folder. applyMethod reads it in that order.
    FieldSpec method;
    method.name = "INTERI0";
    method.caption = "Scegli il metodo di firma digitale";
    method.kind = FieldKind::Choice;
    method.choices = {"Avvia un'applicazione esterna a VELTRANO",
                      "Utilizza la procedura integrata con certificato su Smart Card o Token USB",
                      "Utilizza la procedura integrata con certificato salvato in una cartella"};
    addField(method);
    FieldSpec expiry;
    expiry.name = "REALI10";
    expiry.caption = "Data scadenza del certificato di firma";
    expiry.kind = FieldKind::Date;
    addField(expiry);
    addField(Text("LE0", "Percorso per l'esecuzione del software di firma digitale"));
    // onPress does not use the button's last element to find its field: it drops the leading "B"
    // of the name, so BLE0 fills LE0.
    addButton({"BLE0", "...", "", "LE0"});
    addField(Text("LE1", "Cartella di destinazione dei FILE da FIRMARE"));
    addButton({"BLE1", "...", "", "LE1"});
    addField(Text("LE2", "Cartella di destinazione dei FILE FIRMATI"));
    addButton({"BLE2", "...", "", "LE2"});
    addField(Text("LE3", "Percorso del Certificato di Firma Digitale"));
    addButton({"BLE3", "...", "", "LE3"});
    // The PIN is stored in STR1[4] and is limited to 30 characters.
    FieldSpec pin = Text("LE4", "PIN del certificato di firma", 30);
    pin.kind = FieldKind::Secret;
    addField(pin);
    addField(Text("LE5", "N.Seriale del certificato di firma"));
}

void SigningSettingsForm::onOpen() {
    // A missing file is first created holding a blank record. The record is trimmed so the fields
    // show no padding.
    loaded_ = ReadOrCreateSettingsRecord(session_.signingPath(), Blank());
    TableTrim(loaded_);
    set("INTERI0", std::to_string(loaded_.INTERI[0]));
    // No expiry date yet (0) shows as an empty date.
    set("REALI10", loaded_.REALI1[0] > 0 ? FormatDate(loaded_.REALI1[0]) : std::string{});
    // Fields LE0 to LE5 map one-to-one onto STR1[0] to STR1[5].
    for (int k = 0; k <= 5; ++k) {
        set("LE" + std::to_string(k), loaded_.STR1[static_cast<std::size_t>(k)]);
    }
    applyMethod();
    focusOn("INTERI0");
}

// Method 0 shows the program and the two folders with their buttons. Method 2 shows the
// certificate path and the PIN. Method 1 shows the PIN and the serial. Any other number hides them
// all. Hidden fields keep their text, and onConfirm still saves it.
void SigningSettingsForm::applyMethod() {
    const int method = ParseInteger(text("INTERI0"));
    for (const char* f : {"LE0", "LE1", "LE2", "BLE0", "BLE1", "BLE2"})
        setVisible(f, method == 0);
    setVisible("LE3", method == 2);
    setVisible("BLE3", method == 2);
    setVisible("LE4", method == 1 || method == 2);
    setVisible("LE5", method == 1);
}

void SigningSettingsForm::onTyped(const std::string& field) {
    if (field == "INTERI0") applyMethod();
}

void SigningSettingsForm::onPress(const std::string& button) {
    // Only four-character names starting "BLE" are browse buttons; every other press is ignored.
    if (button.size() != 4 || button.compare(0, 3, "BLE") != 0) return;
    const std::string field = button.substr(1);
    const auto chosen = dialogs().chooseFile(text(field));
    if (!chosen) return;
    // LE1 and LE2 are folders: the chooser picks a file inside one and only its folder is kept.
    // LE0 and LE3 keep the full path.
    const bool folder = field == "LE1" || field == "LE2";
    set(field, folder ? FolderOf(*chosen) : *chosen);
    focusOn(field);
}

Check SigningSettingsForm::onReachConfirm() {
    const std::string date = TrimText(text("REALI10"));
    // Nothing typed in the mask (its separators alone) keeps "no expiry date".
    if (date.find_first_of("0123456789") == std::string::npos) {
        expiry_ = 0;
        return Check::Pass();
    }
    const auto parsed = ParseDate(date);
    // The date typed is not valid: focus stays on it and expiry_ is left unchanged.
    if (!parsed) return Check::StayOn("REALI10");  // no message
    expiry_ = *parsed;
    return Check::Pass();
}

void SigningSettingsForm::onConfirm() {
    TableRecord rec = loaded_;
    for (std::size_t k = 0; k <= 5; ++k) {
        // Each slot is cut by Utf8Left to kSettingWidth before saving.
        rec.STR1[k] = Utf8Left(text("LE" + std::to_string(k)), kSettingWidth);
    }
    rec.INTERI[0] = ParseInteger(text("INTERI0"));
    // expiry_ is set only by onReachConfirm, so this saves the date it last accepted.
    rec.REALI1[0] = expiry_;
    // Saved through SaveSigningSettings because the record holds the PIN.
    SaveSigningSettings(session_.signingPath(), rec);
    close();
}

// --- TFINDWEB ---

WebAddressesForm::WebAddressesForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFINDWEB", "Indirizzi Web"), session_(session) {
    // LE3 and LE5 fill STR1[3] and STR1[5], the two web paths CheckSettings requires.
    FieldSpec real = Text("LE3", "E.D.I. Ambiente Telematico Doganale (REALE)");
    real.heading = "AMBIENTE REALE";
    addField(real);
    FieldSpec test = Text("LE5", "Ambiente di Addestramento (PROVA)");
    test.heading = "AMBIENTE DI ADDESTRAMENTO / PROVA";
    addField(test);
    addField(Text("LE7", "Pagina iniziale del sito dell'Agenzia delle Dogane"));
    // The file-transfer service the flows are sent to, reale and prova: a base
    // https address to which the service's path is added (slots 8 and 9, read by
    // the telematic client).
    FieldSpec service = Text("LE8", "Servizio di trasmissione dei flussi (REALE)");
    service.heading = "SERVIZIO DI TRASMISSIONE DEI FLUSSI (https://host[:porta])";
    addField(service);
    addField(Text("LE9", "Servizio di trasmissione dei flussi (PROVA)"));
}

void WebAddressesForm::onOpen() {
    loaded_ = ReadOrCreateSettingsRecord(session_.webPath(), Blank());
    TableTrim(loaded_);
    set("LE3", loaded_.STR1[3]);
    set("LE5", loaded_.STR1[5]);
    set("LE7", loaded_.STR1[7]);
    set("LE8", loaded_.STR1[8]);
    set("LE9", loaded_.STR1[9]);
    focusOn("LE3");
}

void WebAddressesForm::onConfirm() {
    TableRecord rec = loaded_;
    // The web values are stored as typed, without the Utf8Left cut the signing window applies.
    rec.STR1[3] = text("LE3");
    rec.STR1[5] = text("LE5");
    rec.STR1[7] = text("LE7");
    rec.STR1[8] = text("LE8");
    rec.STR1[9] = text("LE9");
    SaveSettingsRecord(session_.webPath(), rec);
    close();
}

// --- TFARROTONDAMENTI ---

RoundingForm::RoundingForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFARROTONDAMENTI",
                "Imposta gli arrotondamenti da applicare nei registri"),
      session_(session) {
    FieldSpec litres;
    litres.name = "INTERI1";
    litres.caption =
        "Arrotonda i litri di birra per ogni condizionamento alla parte intera, come previsto "
        "dall'art.35 comma 1? S/N";
    // One capital letter, S or N, stored as INTERI[1] = 1 or 0.
    litres.maxLength = 1;
    litres.letterCase = LetterCase::Upper;
    addField(litres);
    // The degrees field copies the litres spec (length 1, upper case) and then changes its name
    // and caption and adds a note.
    FieldSpec degrees = litres;
    degrees.name = "INTERI2";
    degrees.caption = "Arrotonda gli ETTOGRADI per ogni condizionamento alla parte intera? S/N";
    degrees.note = "Non è previsto dal T.U.A. ma alcune dogane pretendono l'arrotondamento ";
    addField(degrees);
}

// The record a new rounding file starts with: litres rounded, ettogradi not.
TableRecord RoundingForm::Initial() {
    TableRecord rec = Blank();
    rec.INTERI[1] = 1;
    rec.INTERI[2] = 0;
    return rec;
}

void RoundingForm::onOpen() {
    loaded_ = ReadOrCreateSettingsRecord(session_.roundingPath(), Initial());
    set("INTERI1", loaded_.INTERI[1] == 1 ? "S" : "N");
    set("INTERI2", loaded_.INTERI[2] == 1 ? "S" : "N");
    focusOn("INTERI1");
}

Check RoundingForm::yesNoCheck(const std::string& field) {
    const std::string t = text(field);
    // Only the first character is checked; with the one-letter limit that is the whole entry.
    if (!t.empty() && (t[0] == 'S' || t[0] == 'N')) return Check::Pass();
    dialogs().warn("Digita:  S =Sì   oppure N =No");
    return Check::StayOn(field);
}

Check RoundingForm::onLeave(const std::string& field) {
    return yesNoCheck(field);
}

Check RoundingForm::onReachConfirm() {
    // The first failing field wins, so focus returns to INTERI1 before INTERI2.
    if (Check c = yesNoCheck("INTERI1"); !c) return c;
    return yesNoCheck("INTERI2");
}

void RoundingForm::onConfirm() {
    TableRecord rec = loaded_;
    rec.INTERI[1] = text("INTERI1") == "S" ? 1 : 0;
    rec.INTERI[2] = text("INTERI2") == "S" ? 1 : 0;
    SaveSettingsRecord(session_.roundingPath(), rec);
    close();
}

}  // namespace veltrano

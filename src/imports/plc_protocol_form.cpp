/*
 * Runs one of two PLC protocol windows, chosen by which_, that file the year's machine data into
 * the registers and list the outcome line by line. onOpen resets the list, proposes the current
 * year, runs the matching read hook and adds any reading notes. onConfirm runs the filing once,
 * then shows BFINE, whose press closes the window. The year is kept to digits while typed and must
 * lie in 2019..2060. Optional hooks go through run, which skips empty ones.
 */
#include "imports/plc_protocol_form.h"

#include "core/dates.h"
#include "core/values.h"
#include "imports/plc_protocols.h"
#include "shell/window_registry.h"

namespace veltrano {
namespace {

const char* nameOf(PlcProtocol which) {
    return which == PlcProtocol::Packaging ? "TFREGINDUSTRIA40" : "TFREGINDUSTRIA40COTTE";
}

const char* captionOf(PlcProtocol which) {
    return which == PlcProtocol::Packaging
               ? "Protocolla i dati prelevati dal PLC nel registro doganale del prodotto "
                 "condizionato"
               : "Protocolla i dati prelevati dal PLC nel registro doganale del Mosto";
}

void run(const std::function<void(Session&)>& hook, Session& session) {
    if (hook) hook(session);
}

}  // namespace

PlcProtocolForm::PlcProtocolForm(Session& session, UserDialogs& dialogs, PlcProtocol which,
                                 PlcExchangeHooks hooks)
    : FormModel(dialogs, nameOf(which), captionOf(which)),
      session_(session),
      which_(which),
      hooks_(std::move(hooks)) {
    FieldSpec year;
    year.name = "ANNOPLC";
    year.caption = which == PlcProtocol::Packaging
                       ? "Protocolla i dati prelevati dal PLC nel registro doganale del prodotto "
                         "condizionato dell'anno:"
                       : "Protocolla i dati prelevati dal PLC nel registro doganale del Mosto "
                         "dell'anno:";
    year.kind = FieldKind::Integer;
    year.maxLength = 4;
    addField(year);
    FieldSpec memo;
    memo.name = "Memo1";
    memo.caption = "Risultati operazione:";
    memo.kind = FieldKind::Display;
    addField(memo);
    addButton({"BFINE", "Terminata", "chiude la finestra", ""});
}

// The whole memo is rebuilt from lines_ on each add, every line ending in a newline, so the shown
// text matches resultLines().
void PlcProtocolForm::add(const std::string& line) {
    lines_.push_back(line);
    std::string all;
    for (const std::string& l : lines_)
        all += l + "\n";
    set("Memo1", all);
}

void PlcProtocolForm::onOpen() {
    lines_.clear();
    set("Memo1", "");
    set("ANNOPLC", std::to_string(YearOf(session_.clock.today())));
    setVisible("BCONF", true);
    setVisible("BFINE", false);
    {
        // The latest machine files first, so that the machine data files hold them.
        BusyCursor busy(dialogs());
        // Only this window's read hook runs, and it runs before the notes are fetched, so the
        // notes describe this reading.
        run(which_ == PlcProtocol::Packaging ? hooks_.readPackaging : hooks_.readBrewhouse,
            session_);
    }
    if (hooks_.readingNotes) {
        for (const std::string& note : hooks_.readingNotes(session_))
            add(note);
    }
    focusOn("ANNOPLC");
}

Check PlcProtocolForm::checkYear() const {
    const std::string typed = TrimText(text("ANNOPLC"));
    // Only one to four digits count, and anything else becomes 0 and fails the range: " 2023 "
    // passes, while "2018" and "20a3" keep focus on the field.
    const bool digits = !typed.empty() && typed.size() <= 4 &&
                        typed.find_first_not_of("0123456789") == std::string::npos;
    const int year = digits ? ParseInteger(typed) : 0;
    if (year < 2019 || year > 2060) return Check::StayOn("ANNOPLC");
    return Check::Pass();
}

Check PlcProtocolForm::onLeave(const std::string& field) {
    if (field == "ANNOPLC") return checkYear();
    return Check::Pass();
}

Check PlcProtocolForm::onReachConfirm() {
    return checkYear();
}

std::string PlcProtocolForm::regime() const {
    // A non-blank session regime wins; otherwise it is read from the company file, and a missing
    // file gives an empty regime.
    if (!TrimText(session_.company.TIPOIN).empty()) return session_.company.TIPOIN;
    const auto company = ReadCompanyRecord(session_.companyPath());
    return company ? company->TIPOIN : std::string();
}

void PlcProtocolForm::onConfirm() {
    // A hidden BCONF means this opening already ran; a failing year check also returns without
    // running.
    if (!visible("BCONF") || !checkYear()) return;
    // One run per opening: the window must be shown again for another.
    setVisible("BCONF", false);
    add("Elaborazione in corso...");
    const int year = ParseInteger(TrimText(text("ANNOPLC")));
    {
        BusyCursor busy(dialogs());
        std::vector<std::string> found;
        if (which_ == PlcProtocol::Packaging) {
            found = FilePackagingResults(session_.folders, regime(), year, dialogs());
        } else {
            found = FileBrews(session_.folders, year, dialogs());
        }
        for (const std::string& line : found)
            add(line);
        // The lists for the machines follow the registers, once the markers are
        // given back.
        if (which_ == PlcProtocol::Packaging) {
            for (const std::string& line : found) {
                // The lots list is rewritten only if some result was filed, found by a line
                // starting "OK ". Brews always rewrite both lists.
                if (line.rfind("OK ", 0) == 0) {
                    run(hooks_.writeLots, session_);
                    break;
                }
            }
        } else {
            run(hooks_.writeLots, session_);
            run(hooks_.writePreventive, session_);
        }
    }
    setVisible("BFINE", true);
    // Brew output already ends each brew with a separator, so only packaging gets one here.
    if (which_ == PlcProtocol::Packaging) add(kPlcSeparator);
    add("Elaborazione TERMINATA");
}

void PlcProtocolForm::onTyped(const std::string& field) {
    if (field != "ANNOPLC") return;
    // The year takes digits only.
    const std::string typed = text(field);
    // Non-digits are dropped and the field is rewritten only if something was removed: "20x3"
    // becomes "203".
    std::string digits;
    for (const char ch : typed)
        if (ch >= '0' && ch <= '9') digits += ch;
    if (digits != typed) set(field, digits);
}

void PlcProtocolForm::onPress(const std::string& button) {
    if (button == "BFINE") close();
}

void RegisterPlcProtocolWindows(WindowRegistry& registry, PlcExchangeHooks hooks) {
    // Each kind gets its own entry, and every window made receives a copy of the hooks given here.
    for (const PlcProtocol which : {PlcProtocol::Packaging, PlcProtocol::Brews}) {
        registry.add(nameOf(which),
                     [which, hooks](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                         return std::make_unique<PlcProtocolForm>(s, d, which, hooks);
                     });
    }
}

}  // namespace veltrano

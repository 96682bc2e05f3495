/*
 * Reads the change history of one movement, across the history files of several years, and turns
 * each change into a step listing every field's text before and after. ReadMovementHistory gathers
 * damage notices and shows a move between years as a single step from its departure to its
 * arrival. stepOf decides per field whether it changed, by stored bytes as well as by text.
 * ShowMovementHistory opens the TFSTORIA window with its target coded in the session mode as
 * "extension:year:number", which MovementHistoryForm::onOpen parses back.
 * DrawMovementHistoryReport lays the history out on pages, and onConfirm prints it when a metrics
 * object and a viewer were given.
 */
#include "registers/forms/history_form.h"

#include <set>
#include <variant>

#include "core/dates.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/movement_history.h"
#include "core/movement_record.h"
#include "core/values.h"
#include "registers/forms/preventive_letter.h"
#include "report/recording_surface.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

// A field of the record: where it is stored and how its value reads.
struct FieldOfRecord {
    const char* name;
    std::size_t offset;
    std::size_t size;  // stored bytes (a text: its length byte and characters)
    // The member pointer's type chooses how valueText formats the field.
    std::variant<std::int32_t MovementRecord::*, double MovementRecord::*,
                 std::string MovementRecord::*>
        member;
    // Marks the double fields that are formatted as dates when their value falls in range.
    bool date = false;
};

// Built once. Its order is the order of fields in every step and report, and each offset and size
// must match the record's stored layout for the byte comparison in stepOf.
const std::vector<FieldOfRecord>& recordFields() {
    using R = MovementRecord;
    static const std::vector<FieldOfRecord> fields = {
        {"NUMMOV", L::NUMMOV, 4, &R::NUMMOV},
        {"NUMRIF", L::NUMRIF, 4, &R::NUMRIF},
        {"NUMAUX", L::NUMAUX, 4, &R::NUMAUX},
        {"DATFLU", L::DATFLU, 8, &R::DATFLU, true},
        {"NUMFLU", L::NUMFLU, 4, &R::NUMFLU},
        {"TIPRET", L::TIPRET, L::wTIPRET + 1, &R::TIPRET},
        {"TIPOPE", L::TIPOPE, L::wTIPOPE + 1, &R::TIPOPE},
        {"TIPREC", L::TIPREC, L::wTIPREC + 1, &R::TIPREC},
        {"CODPAE", L::CODPAE, L::wCODPAE + 1, &R::CODPAE},
        {"DATMOV", L::DATMOV, 8, &R::DATMOV, true},
        {"NUMCTT", L::NUMCTT, 4, &R::NUMCTT},
        {"TIPMOV", L::TIPMOV, L::wTIPMOV + 1, &R::TIPMOV},
        {"NUMDOC", L::NUMDOC, L::wNUMDOC + 1, &R::NUMDOC},
        {"TBIRRA", L::TBIRRA, L::wTBIRRA + 1, &R::TBIRRA},
        {"DATPRE", L::DATPRE, 8, &R::DATPRE, true},
        {"LITPRE", L::LITPRE, 8, &R::LITPRE},
        {"GRAPRE", L::GRAPRE, 8, &R::GRAPRE},
        {"RESPRE", L::RESPRE, 8, &R::RESPRE},
        {"INIZIO", L::INIZIO, 4, &R::INIZIO},
        {"FINALE", L::FINALE, 4, &R::FINALE},
        {"LITRII", L::LITRII, 8, &R::LITRII},
        {"GRAREA", L::GRAREA, 8, &R::GRAREA},
        {"LMOSTO", L::LMOSTO, L::wLMOSTO + 1, &R::LMOSTO},
        {"ANNOTA", L::ANNOTA, L::wANNOTA + 1, &R::ANNOTA},
        {"KIWATT", L::KIWATT, 8, &R::KIWATT},
        {"MECUBI", L::MECUBI, 8, &R::MECUBI},
        {"KILOGR", L::KILOGR, 8, &R::KILOGR},
        {"ELITRI", L::ELITRI, 8, &R::ELITRI},
    };
    return fields;
}

// Every digit kept: a changed value must never read the same as before.
std::string realText(double x) {
    std::string s = FormatShortest(x);
    for (char& c : s)
        if (c == '.') c = ',';
    // A trailing ",0" is dropped, so 12,0 reads 12, while 2,5 stays.
    if (s.size() > 2 && s.ends_with(",0")) s.resize(s.size() - 2);
    return s;
}

// The date fields also hold other values in some kinds of movement (a guarantee
// in DATPRE): only a day of this century reads as a date.
std::string dateOrRealText(double x) {
    constexpr double kYear2000 = 36526, kYear2100 = 73051;
    // Below the first day of 2000 or from the first day of 2100 on, the value is shown as a plain
    // number.
    if (x < kYear2000 || x >= kYear2100) return realText(x);
    std::string s = FormatDate(x);
    // A value with a fraction also shows its time of day.
    if (x != static_cast<double>(static_cast<std::int64_t>(x))) s += " " + FormatTimeHHMMSS(x);
    return s;
}

std::string valueText(const MovementRecord& r, const FieldOfRecord& f) {
    if (const auto* i = std::get_if<std::int32_t MovementRecord::*>(&f.member))
        return std::to_string(r.**i);
    if (const auto* d = std::get_if<double MovementRecord::*>(&f.member))
        return f.date ? dateOrRealText(r.**d) : realText(r.**d);
    return r.*std::get<std::string MovementRecord::*>(f.member);
}

// Any other size, such as the empty side of an insert or a deletion, counts as no record.
bool isMovement(const Bytes& record) {
    return record.size() == MovementRecord::kSize;
}

// One change: `from` holds the record before it, `to` the record after (the same
// entry, or for a move to another year the departure and the arrival). A
// number in another file than the one asked for says which.
MovementHistoryStep stepOf(const HistoryEntry& from, const HistoryEntry& to,
                           const std::string& fromFile, const std::string& toFile,
                           const std::string& asked) {
    MovementHistoryStep step;
    // The change's details come from the departure entry, also for a move.
    step.sequence = from.sequence;
    step.when = from.when;
    step.workstation = from.workstation;
    step.user = from.user;
    step.window = from.window;
    step.operation = from.operation;
    const Bytes& beforeBytes = from.before;
    const Bytes& afterBytes = to.after;
    const bool hasBefore = isMovement(beforeBytes);
    const bool hasAfter = isMovement(afterBytes);
    const MovementRecord before =
        hasBefore ? MovementRecord::decodeTrimmed(beforeBytes) : MovementRecord{};
    const MovementRecord after =
        hasAfter ? MovementRecord::decodeTrimmed(afterBytes) : MovementRecord{};
    const auto numbered = [&](std::int32_t n, const std::string& file) {
        // A number from a file other than the one asked for names its file, as "12 (file)".
        return std::to_string(n) + (file == asked ? "" : " (" + file + ")");
    };
    if (hasBefore) step.numberBefore = numbered(before.NUMMOV, fromFile);
    if (hasAfter) step.numberAfter = numbered(after.NUMMOV, toFile);
    for (const FieldOfRecord& f : recordFields()) {
        HistoryFieldChange c;
        c.name = f.name;
        if (hasBefore) c.before = valueText(before, f);
        if (hasAfter) c.after = valueText(after, f);
        if (hasBefore && hasAfter) {
            // The stored bytes decide: a change the texts would round away still counts.
            const ByteSpan b = ByteSpan{beforeBytes}.subspan(f.offset, f.size);
            const ByteSpan a = ByteSpan{afterBytes}.subspan(f.offset, f.size);
            // Either differing bytes or differing texts mark the field as changed.
            c.changed = !std::equal(b.begin(), b.end(), a.begin(), a.end()) || c.before != c.after;
        } else {
            // An insert or a deletion: the fields that held something.
            const std::string& held = hasBefore ? c.before : c.after;
            // Fields that are empty or read "0" are not marked.
            c.changed = !held.empty() && held != "0";
        }
        step.fields.push_back(std::move(c));
    }
    return step;
}

}  // namespace

MovementHistory ReadMovementHistory(const std::string& path, std::int32_t nummov) {
    MovementHistory out;
    out.file = BaseNameOf(path);
    out.nummov = nummov;
    MovementAcrossYears read;
    try {
        read = ReadMovementAcrossYears(path, nummov);
    } catch (const IoError& e) {
        out.damage = e.what();
        return out;
    }
    if (read.histories.empty()) {
        out.notice = kNoHistoryKept;
        return out;
    }
    // The damage of every history read, each named by its file but the one asked for.
    for (const auto& [file, history] : read.histories) {
        if (history.damage.empty()) continue;
        const std::string text =
            file == out.file ? history.damage : HistoryPath(file) + ": " + history.damage;
        out.damage += (out.damage.empty() ? "" : "\n") + text;
    }
    for (const std::string& reason : read.unreadable)
        out.damage += (out.damage.empty() ? "" : "\n") + reason;
    // A move's arrival is skipped in the loop, because stepOf already shows it paired with its
    // departure.
    std::set<const HistoryEntry*> arrivals;
    for (const auto& [departure, arrival] : read.arrivalOf)
        arrivals.insert(arrival);
    for (const HistoryEntry* e : read.entries) {
        if (arrivals.count(e) != 0) continue;  // shown with its departure
        const auto moved = read.arrivalOf.find(e);
        const HistoryEntry* to = moved == read.arrivalOf.end() ? e : moved->second;
        out.steps.push_back(stepOf(*e, *to, read.fileOf[e], read.fileOf[to], out.file));
    }
    // Histories that exist but hold no change of this movement get a notice instead.
    if (out.steps.empty()) out.notice = kNoChangesOfMovement;
    return out;
}

// Unknown state letters map to an empty extension.
std::string HistoryRegisterOfState(char state) {
    switch (state) {
        case 'M':
            return "CTT";
        case 'P':
            return "MPR";
        case 'N':
        case 'E':
            return "CND";
        case 'C':
        case 'I':
            return "PRV";
        case 'T':
        case 't':
            return "DER";
        default:
            return "";
    }
}

std::string MovementHistoryMode(const std::string& extension, int year, std::int32_t nummov) {
    return extension + ":" + std::to_string(year) + ":" + std::to_string(nummov);
}

// Needs two colons, a non-empty extension, and a positive year and number. Everything after the
// second colon is read as the number.
bool ParseMovementHistoryMode(const std::string& mode, MovementHistoryTarget& target) {
    const auto first = mode.find(':');
    const auto second = first == std::string::npos ? first : mode.find(':', first + 1);
    if (second == std::string::npos) return false;
    target.extension = mode.substr(0, first);
    target.year = ParseInteger(mode.substr(first + 1, second - first - 1));
    target.nummov = static_cast<std::int32_t>(ParseInteger(mode.substr(second + 1)));
    return !target.extension.empty() && target.year > 0 && target.nummov > 0;
}

ButtonSpec MovementHistoryButton(const std::string& besideOf) {
    return {"BSTORIA", "&Storia", "Le modifiche di questo movimento, dalla prima", besideOf};
}

void ShowMovementHistory(Session& session, UserDialogs& dialogs, const std::string& extension,
                         const MovementRecord& current) {
    ShowMovementHistory(session, dialogs, extension, YearOf(current.DATMOV), current.NUMMOV);
}

void ShowMovementHistory(Session& session, UserDialogs& dialogs, const std::string& extension,
                         int year, std::int32_t nummov) {
    // A movement with no number yet, such as one not saved, opens nothing.
    if (nummov <= 0 || year <= 0) return;
    // The mode is saved and restored because the history window reads its target from
    // session.mode.
    const std::string mode = session.mode;
    dialogs.open("TFSTORIA", MovementHistoryMode(extension, year, nummov));
    session.mode = mode;
}

namespace {

constexpr double kHistoryMargin = 42;  // points, about 15 mm

}  // namespace

void DrawMovementHistoryReport(ReportSurface& s, const std::string& caption,
                               const MovementHistory& history) {
    // Reprinted at the top of each page, with the font reset each time.
    const auto heading = [&] {
        s.setFontName("TIMES NEW ROMAN");
        s.setFontSize(12);
        s.setBold(true);
        s.setY(kHistoryMargin + s.lineHeight());
        s.printAt(kHistoryMargin, s.y(), caption);
        s.setY(s.y() + s.lineHeight() * 1.5);
        s.setBold(false);
        s.setFontSize(9);
    };
    // A long note goes on as many lines as it needs, never cut at the margin.
    const auto line = [&](const std::string& text, double indent, bool bold) {
        s.setBold(bold);
        const double width = s.pageWidth() - 2 * kHistoryMargin - indent;
        for (const std::string& part : WrapText(s, text, width)) {
            // A line that would cross the bottom margin starts a new page. Bold is set again after
            // the heading, because the heading turns it off.
            if (s.y() + s.lineHeight() > s.pageHeight() - kHistoryMargin) {
                s.newPage();
                heading();
                s.setBold(bold);
            }
            s.printAt(kHistoryMargin + indent, s.y(), part);
            s.setY(s.y() + s.lineHeight());
        }
        s.setBold(false);
    };
    heading();
    if (!history.notice.empty()) line(history.notice, 0, false);
    for (const MovementHistoryStep& step : history.steps) {
        line(std::to_string(step.sequence) + ".  " + step.when + "  " + step.operation +
                 "  movimento " + (step.numberBefore.empty() ? "-" : step.numberBefore) + " -> " +
                 (step.numberAfter.empty() ? "-" : step.numberAfter),
             0, true);
        line("Postazione " + step.workstation + "   utente " + step.user +
                 (step.window.empty() ? "" : "   da " + step.window),
             12, false);
        for (const HistoryFieldChange& f : step.fields) {
            if (!f.changed) continue;
            // The old value is indented 24 points, and the new value 60 points and in bold.
            line(f.name + ": " + (f.before.empty() ? "-" : f.before), 24, false);
            line("diventa " + (f.after.empty() ? "-" : f.after), 60, true);
        }
        // Half a line separates steps.
        s.setY(s.y() + s.lineHeight() / 2);
    }
    if (!history.damage.empty()) line(history.damage, 0, true);
}

MovementHistoryForm::MovementHistoryForm(Session& session, UserDialogs& dialogs,
                                         const TextMetrics* metrics, ReportViewer* viewer)
    : FormModel(dialogs, "TFSTORIA", "Storia del movimento"),
      session_(session),
      metrics_(metrics),
      viewer_(viewer) {
    FieldSpec what;
    what.name = "MOVIMENTO";
    what.caption = "Movimento";
    what.kind = FieldKind::Display;
    addField(what);
    FieldSpec notice;
    notice.name = "AVVISO";
    notice.caption = "";
    notice.kind = FieldKind::Display;
    notice.wholeText = true;
    addField(notice);
    setConfirmCaption("&STAMPA");
}

void MovementHistoryForm::onOpen() {
    MovementHistoryTarget target;
    // A mode that does not parse leaves the window empty and closes it.
    if (!ParseMovementHistoryMode(session_.mode, target)) {
        history_ = MovementHistory{};
        set("MOVIMENTO", "");
        set("AVVISO", "");
        close();
        return;
    }
    {
        // The busy cursor lasts only while the history is read.
        BusyCursor busy(dialogs());
        history_ = ReadMovementHistory(
            YearFilePath(session_.folders, target.year, target.extension), target.nummov);
    }
    set("MOVIMENTO", "n. " + std::to_string(target.nummov) + " del registro " + history_.file);
    std::string notice = history_.notice;
    if (!history_.damage.empty()) {
        notice += (notice.empty() ? "" : "\n") + ("Storia danneggiata: " + history_.damage);
    }
    set("AVVISO", notice);
    setVisible("AVVISO", !notice.empty());
    // Printing needs both a metrics object and a viewer; onConfirm checks the same condition
    // again.
    setEnabled("BCONF", metrics_ != nullptr && viewer_ != nullptr);
}

void MovementHistoryForm::onConfirm() {
    if (metrics_ == nullptr || viewer_ == nullptr) return;
    const std::string title =
        "Storia del movimento n. " + std::to_string(history_.nummov) + " - " + history_.file;
    // The report is drawn on a recording surface, and its document is handed to the viewer.
    RecordingSurface surface(*metrics_);
    DrawMovementHistoryReport(surface, title, history_);
    viewer_->show(surface.takeDocument(), title);
}

}  // namespace veltrano

#include "situation/situation_form.h"

#include <cmath>
#include <exception>
#include <memory>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "shell/window_registry.h"

namespace veltrano {

SituationForm::SituationForm(Session& session, UserDialogs& dialogs, SituationOpener opener)
    : FormModel(dialogs, kSituationWindow, kSituationCaption),
      session_(session),
      opener_(std::move(opener)) {
    FieldSpec blocks;
    blocks.name = "SITUAZIONE";
    blocks.kind = FieldKind::Display;
    addField(blocks);
    FieldSpec corner;
    corner.name = "LCALCOLO";
    corner.kind = FieldKind::Display;
    addField(corner);
    FieldSpec atStart;
    atStart.name = "CAVVIO";
    atStart.caption = "Mostra all'avvio";
    atStart.kind = FieldKind::Check;
    atStart.hint = "apre questa finestra all'avvio del programma su questa postazione";
    addField(atStart);
    setConfirmCaption("&Aggiorna");
}

void SituationForm::onOpen() {
    set("CAVVIO", ShowSituationAtStart(session_.folders) ? "1" : "0");
    // A file that cannot be read ends the opening with its message.
    if (!stamps_) {
        compute();
    } else {
        refresh();
    }
}

bool SituationForm::compute() {
    BusyCursor busy(dialogs());
    // The stamps first: a file changed during the computation is computed again
    // at the next refresh rather than missed.
    std::vector<SituationFileStamp> stamps = SituationFileStamps(session_.folders);
    const double now = session_.clock.now();
    situation_ = ComputeSituation(session_.folders, std::floor(now));
    stamps_ = std::move(stamps);
    computedAt_ = now;
    ++computations_;
    set("LCALCOLO", cornerText());
    return true;
}

bool SituationForm::refresh() {
    try {
        if (stamps_ && std::floor(session_.clock.now()) == situation_.date &&
            SituationFileStamps(session_.folders) == *stamps_) {
            return false;
        }
        return compute();
    } catch (const std::exception& e) {
        dialogs().showError(e);
        return false;
    }
}

std::string SituationForm::cornerText() const {
    if (computations_ == 0) return {};
    return "Calcolata il " + FormatDate(computedAt_) + " alle " + FormatTimeHHMM(computedAt_) +
           " da " + situation_.folder;
}

void SituationForm::onConfirm() {
    // Computed again whatever the files say (a change within the file clock's
    // resolution on a share).
    try {
        compute();
    } catch (const std::exception& e) {
        dialogs().showError(e);
    }
}

void SituationForm::onTyped(const std::string& field) {
    if (field == "CAVVIO") SetShowSituationAtStart(session_.folders, text("CAVVIO") == "1");
}

SituationLink SituationForm::wortLotLink(std::size_t lot) const {
    // The wort situation over the span the block uses, on the lot's beer type:
    // the window has no filter on the lot itself, and its line of the lot shows
    // the same figures.
    SituationLink link = wortLink();
    if (lot < situation_.wortLots.size()) link.fields["TBIRRA"] = situation_.wortLots[lot].beer;
    return link;
}

SituationLink SituationForm::wortLink() const {
    const int year = YearOf(situation_.date);
    return {"TFSIT_MOSTO", "", {{"DALLADATA", FormatDate(EncodeDate(year - 1, 1, 1))}}};
}

SituationLink SituationForm::packagedLink() const {
    return {"TFSIT_GIACENZE", "", {{"MDAAL", FormatDate(situation_.date)}}};
}

SituationLink SituationForm::periodLink() const {
    if (situation_.period.record == "sent") return unsentLink();
    return {
        "TFACCISE_DA",
        "I",
        {{"LMOSTO", std::to_string(YearOf(situation_.date))}, {"CODPAE", situation_.period.code}}};
}

SituationLink SituationForm::unsentLink() const {
    return {"TFRICREGDER", "", {}};
}

SituationLink SituationForm::flowLink() const {
    return {"TFVERIFICA_FLUSSO", "", {}};
}

SituationLink SituationForm::eadLink() const {
    return {"TFNOTARICEVIMENTO", "", {}};
}

SituationLink SituationForm::communicationsLink() const {
    return {"TFRICPREV", "", {}};
}

SituationLink SituationForm::rawMaterialsLink() const {
    return {"TFTOTALIMP", "", {{"ALLADATA", FormatDate(situation_.date)}}};
}

WindowResult SituationForm::follow(const SituationLink& link) {
    // The windows behind the blocks work on the current year.
    session_.currentYear = std::to_string(YearOf(situation_.date));
    WindowResult result = opener_ ? opener_(link) : dialogs().open(link.window, link.mode);
    refresh();
    return result;
}

bool ShowSituationAtStart(const Folders& folders) {
    // Asked at start, outside any window: a file that cannot be read leaves the
    // window on rather than stopping the program.
    try {
        const auto bytes = ReadWholeFile(JoinPath(folders.temp, kSituationSettingsFile));
        if (!bytes) return true;
        const std::string text(bytes->begin(), bytes->end());
        return text.find("avvio=0") == std::string::npos;
    } catch (const std::exception&) {
        return true;
    }
}

void SetShowSituationAtStart(const Folders& folders, bool show) {
    const std::string text = std::string("avvio=") + (show ? "1" : "0") + "\n";
    MakeFolders(folders.temp);
    ReplaceFileAtomically(
        JoinPath(folders.temp, kSituationSettingsFile),
        ByteSpan{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void RegisterSituationWindows(WindowRegistry& registry, SituationOpener opener) {
    registry.add(kSituationWindow,
                 [opener](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<SituationForm>(s, d, opener);
                 });
}

}  // namespace veltrano

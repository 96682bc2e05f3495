#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "shell/session.h"
#include "situation/situation.h"

namespace veltrano {

class WindowRegistry;

inline constexpr const char* kSituationWindow = "TFSITUAZIONE";
inline constexpr const char* kSituationCaption = "Situazione del birrificio";

// A window another block of the situation leads to: its name, the mode it opens
// in and the texts its fields take once it has filled its own.
struct SituationLink {
    std::string window;
    std::string mode;
    std::map<std::string, std::string> fields;
    friend bool operator==(const SituationLink&, const SituationLink&) = default;
};

// How the shell opens a link: through its window registry, with the fields
// preset (WindowHost::open). Without one, UserDialogs::open with the mode only.
using SituationOpener = std::function<WindowResult(const SituationLink&)>;

// The behaviour of the window "Situazione del birrificio": holds the situation
// computed at today's date and computes it again only when a register or table
// file changed (SituationFileStamps), so that showing the window again on a
// shared folder costs one look at each file. Each block leads to the window
// behind it (follow). "&Aggiorna" computes again at once; the tick box CAVVIO
// ("Mostra all'avvio") is this workstation's choice to open it at start, saved
// as soon as it changes.
class SituationForm : public FormModel {
public:
    SituationForm(Session& session, UserDialogs& dialogs, SituationOpener opener = nullptr);

    // Computes when the files changed since the last computation (or the day
    // did); true when it computed. A file that cannot be read is told and the
    // previous figures stay.
    bool refresh();
    const Situation& situation() const { return situation_; }
    // Computations made since the window was created.
    unsigned computations() const { return computations_; }
    // The corner: when the figures were computed and from which folder.
    std::string cornerText() const;

    // The windows behind the blocks.
    SituationLink wortLotLink(std::size_t lot) const;  // TFSIT_MOSTO on the lot's beer type
    SituationLink wortLink() const;                    // TFSIT_MOSTO, every lot
    SituationLink packagedLink() const;                // TFSIT_GIACENZE
    // The period's record E: the record E window on that period while it is
    // missing or not sent, the search of the records once it is sent.
    SituationLink periodLink() const;
    SituationLink unsentLink() const;          // TFRICREGDER
    SituationLink flowLink() const;            // TFVERIFICA_FLUSSO
    SituationLink eadLink() const;             // TFNOTARICEVIMENTO
    SituationLink communicationsLink() const;  // TFRICPREV
    SituationLink rawMaterialsLink() const;    // TFTOTALIMP
    // Opens the window; what it changed shows when it closes.
    WindowResult follow(const SituationLink& link);

protected:
    void onOpen() override;
    void onConfirm() override;
    void onTyped(const std::string& field) override;

private:
    bool compute();

    Session& session_;
    SituationOpener opener_;
    Situation situation_;
    std::optional<std::vector<SituationFileStamp>> stamps_;
    double computedAt_ = 0;
    unsigned computations_ = 0;
};

// This workstation's choice to open the situation at start: SITUAZIONE.CFG in
// its own folder, the line "avvio=0" or "avvio=1"; on when the file is missing.
inline constexpr const char* kSituationSettingsFile = "SITUAZIONE.CFG";
bool ShowSituationAtStart(const Folders& folders);
void SetShowSituationAtStart(const Folders& folders, bool show);

// The situation window, its links opened with `opener`.
void RegisterSituationWindows(WindowRegistry& registry, SituationOpener opener);

}  // namespace veltrano

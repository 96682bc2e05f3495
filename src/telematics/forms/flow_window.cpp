/*
 * Lets the user pick a year's unsent tax records, then builds a flow file from the ticked ones and
 * passes it on for signing and sending. Control runs from onOpen to buildList, which fills
 * records_, ticked_, CELENCO and the candidate list file; then onLeave handles year and date
 * changes, onReachConfirm validates, and onConfirm branches by variant. The integrated variant
 * numbers the flow itself, signs it with signer_ and sends it through link_. The external variant
 * writes the typed number, keeps a copy and starts the external program before opening
 * TFTELEMATICO. records_, ticked_ and the candidate list file stay index-aligned, so
 * MarkCandidates can mark rows by index.
 */
#include "telematics/forms/flow_window.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/values.h"
#include "shell/desktop.h"
#include "shell/window_registry.h"
#include "telematics/forms/customs_windows.h"
#include "telematics/forms/flow_bookkeeping_forms.h"
#include "telematics/forms/signing_files_form.h"

namespace veltrano {

namespace {

constexpr const char* kCaption =
    "Crea il flusso - Firma - Invia nell'Ambiente Telematico della Dogana";
// Bounds of the years the LANNO field accepts, both inclusive; FourDigitYear enforces them.
constexpr int kFirstYear = 2019;
constexpr int kLastYear = 2060;

// True only for exactly four decimal digits whose value lies in kFirstYear..kLastYear. For example
// "2025" passes, while "25", "20a5" and "2061" fail. year is written once the digit test passes,
// even when the range test then fails.
bool FourDigitYear(const std::string& text, int& year) {
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    year = ParseInteger(text);
    return year >= kFirstYear && year <= kLastYear;
}

// Puts a carriage return before each problem message, so the text starts with one and the warning
// shows one problem per line. An empty list gives an empty string.
std::string JoinLines(const std::vector<FlowProblem>& problems) {
    std::string s;
    for (const FlowProblem& p : problems)
        s += "\r" + p.message();
    return s;
}

}  // namespace

// The variant picks the name the form is registered under and which fields exist. ExternalSigner
// adds the CFIRMA check and the LFLUSSO folder label; Integrated adds the RICHED outcome area with
// its print, EDI and password buttons.
FlowWindowForm::FlowWindowForm(Session& session, UserDialogs& dialogs, Variant variant,
                               ProgramLauncher* launcher, FlowSigner* signer, CustomsLink link)
    : FormModel(
          dialogs,
          variant == Variant::Integrated ? "TFCREAFIRMAINVIACHILKAT" : "TFCREAFIRMAINVIAREGISTRO",
          kCaption),
      session_(session),
      variant_(variant),
      launcher_(launcher),
      signer_(signer),
      link_(link) {
    FieldSpec year;
    year.name = "LANNO";
    year.caption = "Movimenti nell'anno:";
    year.kind = FieldKind::Integer;
    year.maxLength = 4;
    addField(year);
    FieldSpec list;
    list.name = "CELENCO";
    list.kind = FieldKind::Display;
    addField(list);
    // BTUTTI and BNESSUNO are tied to CELENCO; onPress resets every tick when either is pressed.
    addButton({"BTUTTI", "Tutti", "", "CELENCO"});
    addButton({"BNESSUNO", "Nessuno", "", "CELENCO"});
    FieldSpec date;
    date.name = "DATFLU";
    date.caption = "Data del  Flusso";
    date.kind = FieldKind::Date;
    addField(date);
    FieldSpec number;
    number.name = "NUMFLU";
    number.caption = "Numero del  Flusso";
    number.kind = FieldKind::Integer;
    number.maxLength = 3;
    number.hint = "indicare un valore compreso tra 1 e 99";
    addField(number);
    if (variant_ == Variant::ExternalSigner) {
        FieldSpec sign;
        sign.name = "CFIRMA";
        sign.caption = "Esegue Firma e Verifica ";
        sign.kind = FieldKind::Check;
        addField(sign);
        FieldSpec folder;
        folder.name = "LFLUSSO";
        folder.caption = "Il FLUSSO sarà generato nella cartella:  ";
        folder.kind = FieldKind::Display;
        addField(folder);
        set("CFIRMA", "1");  // ticked when the window is created
    } else {
        FieldSpec outcome;
        outcome.name = "RICHED";
        outcome.kind = FieldKind::Display;
        outcome.lines = 8;  // the outcome report, line by line
        addField(outcome);
        addButton({"BSTAMPA", "Stampa", "", "RICHED"});
        addButton({"BEDI", "Interroga E.D.I.", "", "RICHED"});
        addButton({"BPSW", "Cambio Password del S.T.D.", "", ""});
    }
}

// One text per listed record, in records_ order, so item k, records_[k] and ticked_[k] always
// refer to the same record.
std::vector<std::string> FlowWindowForm::items() const {
    std::vector<std::string> texts;
    texts.reserve(records_.size());
    for (const MovementRecord& r : records_)
        texts.push_back(CandidateText(r));
    return texts;
}

// An index past the list is ignored, so a stale index from a list rebuilt meanwhile changes
// nothing.
void FlowWindowForm::tick(std::size_t k, bool on) {
    if (k >= ticked_.size()) return;
    keyPressed();
    ticked_[k] = on;
}

// Integrated flows go to a folder derived from the flow date. External flows go to the folder held
// in STR1[1] of the signing settings, the one onOpen shows in LFLUSSO.
std::string FlowWindowForm::flowFolder(double flowDate) const {
    if (variant_ == Variant::Integrated) return IntegratedFlowFolder(session_.folders, flowDate);
    return session_.signing.STR1[1];
}

// Integrated: the same folder as flowFolder, created here so NextFlowNumber can scan it before the
// first flow of that date exists. External: numbering looks at STR1[2], the folder where
// onReachConfirm looks for an existing .p7m, not where the flow is written.
std::string FlowWindowForm::numberingFolder(double flowDate) const {
    if (variant_ == Variant::Integrated) {
        const std::string folder = IntegratedFlowFolder(session_.folders, flowDate);
        MakeFolders(folder);
        return folder;
    }
    return session_.signing.STR1[2];
}

FlowCompany FlowWindowForm::company() const {
    const CompanyRecord& c = session_.company;
    return MakeFlowCompany(c.CODUTE, c.CACCI1, c.PARIVA, c.UFFDO1);
}

// Rebuilds records_ from the year's unsent tax records, writes them to the candidate list file in
// the same order, ticks all of them and shows them in CELENCO.
void FlowWindowForm::buildList(int year) {
    std::vector<MovementRecord> unsent = UnsentTaxRecords(session_.folders, year);
    // In January last year's second half of December is usually still to go.
    const auto today = DecodeDate(session_.clock.today());
    // Only on the first build after opening, with nothing unsent and today in January, does it
    // fall back to the previous year and update LANNO. For example, opening on 10 January 2026
    // with nothing unsent for 2026 lists 2025. A date that cannot be decoded skips the fallback.
    if (firstBuild_ && unsent.empty() && today && today->month == 1) {
        --year;
        unsent = UnsentTaxRecords(session_.folders, year);
        set("LANNO", std::to_string(year));
    }
    // Cleared whatever happened, so later year changes never trigger the January fallback.
    firstBuild_ = false;
    // The file gets the same order as records_, which lets MarkCandidates address its rows by the
    // indexes in ticked_.
    WriteCandidateList(CandidateListPath(session_.folders), unsent);
    records_ = std::move(unsent);
    // Every new list starts fully ticked, with one tick per record.
    ticked_.assign(records_.size(), true);
    listedYear_ = year;
    std::string shown;
    // Items are joined by newlines, with no newline after the last.
    for (const std::string& item : items())
        shown += (shown.empty() ? "" : "\n") + item;
    set("CELENCO", shown);
}

// Resets the per-opening state, so reopening the same form object starts clean; done_ would
// otherwise block a second integrated flow.
void FlowWindowForm::onOpen() {
    MakeFolders(session_.folders.temp);
    // The candidate list file is emptied before anything is listed, so rows left by an earlier
    // opening cannot be marked.
    WriteCandidateList(CandidateListPath(session_.folders), {});
    records_.clear();
    ticked_.clear();
    firstBuild_ = true;
    replaceSigned_ = false;
    done_ = false;
    written_ = {};
    // Integrated: the outcome area and its buttons stay hidden until confirmIntegrated has written
    // a flow and shows them.
    if (variant_ == Variant::Integrated) {
        setEnabled("BCONF", true);
        for (const char* n : {"RICHED", "BSTAMPA", "BEDI"})
            setVisible(n, false);
        set("RICHED", "");
    } else {
        set("LFLUSSO", session_.signing.STR1[1]);
    }
    // The proposed number comes from today's date and the numbering folder; for the integrated
    // variant this also creates that folder.
    const double today = session_.clock.today();
    set("DATFLU", FormatDate(today));
    set("NUMFLU", std::to_string(NextFlowNumber(numberingFolder(today), company().CODUTE, today)));
    // A year stored in session_.currentYear (TaxRecordForm::openFlowWindow sets one) takes
    // precedence over today's year.
    const int year =
        session_.currentYear.empty() ? YearOf(today) : ParseInteger(session_.currentYear);
    set("LANNO", std::to_string(year));
    buildList(year);
    focusOn("DATFLU");
    // Comes last, after values and focus are set: checks stay held back until a key press, and
    // tick and the list buttons count as one.
    suspendChecks();
}

Check FlowWindowForm::onLeave(const std::string& field) {
    if (field == "LANNO") {
        int year = 0;
        if (!FourDigitYear(text("LANNO"), year)) return Check::StayOn("LANNO");
        // The external variant rebuilds on every leave, even for the same year. The integrated
        // variant rebuilds only for a different year, so otherwise the user's ticks survive.
        if (variant_ == Variant::ExternalSigner || year != listedYear_) buildList(year);
        return Check::Pass();
    }
    if (field == "DATFLU") {
        // A new valid date proposes a new flow number, because numbering depends on the date and,
        // for the integrated variant, on the folder derived from it.
        const auto date = ParseDate(text("DATFLU"));
        if (!date) return Check::StayOn("DATFLU");
        set("NUMFLU",
            std::to_string(NextFlowNumber(numberingFolder(*date), company().CODUTE, *date)));
        return Check::Pass();
    }
    return Check::Pass();
}

// Indexes in ascending order; an empty result means nothing is ticked.
std::vector<std::size_t> FlowWindowForm::tickedIndexes() const {
    std::vector<std::size_t> k;
    for (std::size_t i = 0; i < ticked_.size(); ++i) {
        if (ticked_[i]) k.push_back(i);
    }
    return k;
}

// Records in list order; this relies on buildList keeping ticked_ and records_ the same size.
std::vector<MovementRecord> FlowWindowForm::tickedRecords() const {
    std::vector<MovementRecord> chosen;
    for (const std::size_t k : tickedIndexes())
        chosen.push_back(records_[k]);
    return chosen;
}

// Refuses an empty selection with the caller's message. It then checks the choice against every
// record in the listed year's file, not only the unsent ones listed.
Check FlowWindowForm::checkChoice(const char* noneMessage) {
    if (tickedIndexes().empty()) {
        dialogs().warn(noneMessage);
        return Check::StayOn("CELENCO");
    }
    // A replacement goes out only with (or after) the annulment it follows.
    const std::vector<MovementRecord> all = ReadTrimmedMovements(RecordFile::OpenIfPresent(
        TaxRecordPath(session_.folders, listedYear_), MovementRecord::kSize));
    // A returned text is the reason to refuse; it is shown and focus goes back to the list.
    if (const auto stop = CheckRectificationChoice(all, tickedRecords())) {
        dialogs().warn(*stop);
        return Check::StayOn("CELENCO");
    }
    return Check::Pass();
}

Check FlowWindowForm::onReachConfirm() {
    // Integrated: checks the year again and rebuilds the list when the typed year was never
    // listed. Rebuilding ticks every record again before the selection is checked.
    if (variant_ == Variant::Integrated) {
        int year = 0;
        if (!FourDigitYear(text("LANNO"), year)) {
            dialogs().warn("Anno errato");
            return Check::StayOn("LANNO");
        }
        if (year != listedYear_) buildList(year);
        if (Check c = checkChoice("Seleziona almeno un messaggio"); !c) return c;
        if (!ParseDate(text("DATFLU"))) {
            dialogs().warn("Data errata");
            return Check::StayOn("DATFLU");
        }
        return Check::Pass();
    }
    // External: the typed number must lie in 1..kLastFlowNumber. Zero or a negative value is
    // refused without a message, and a value above the limit is refused with kFlowNumberRefused.
    if (Check c = checkChoice("NON E' STATO SELEZIONATO ALCUN MESSAGGIO"); !c) return c;
    const int number = ParseInteger(text("NUMFLU"));
    if (number <= 0) return Check::StayOn("NUMFLU");
    if (number > kLastFlowNumber) {
        dialogs().warn(kFlowNumberRefused);
        return Check::StayOn("NUMFLU");
    }
    const auto date = ParseDate(text("DATFLU"));
    if (!date) return Check::StayOn("DATFLU");
    const std::string name = FlowName(company().CODUTE, *date, number);
    // Remembers whether a signed file of this name is already in the STR1[2] folder;
    // confirmExternal deletes that file only when this is set.
    replaceSigned_ = FileExists(JoinPath(session_.signing.STR1[2], name + ".p7m"));
    if (replaceSigned_) {
        dialogs().warn("IL FILE E' GIA' PRESENTE NELLA CARTELLA \"FIRMATI\": VERRA' SOSTITUITO");
    }
    return Check::Pass();
}

void FlowWindowForm::onConfirm() {
    if (variant_ == Variant::Integrated) {
        confirmIntegrated();
    } else {
        confirmExternal();
    }
}

// Checks the bytes as text. Any problems are shown one per line, and false makes the caller stop.
bool FlowWindowForm::acceptable(const Bytes& content, const std::string& name) {
    const auto problems = CheckFlowFile(std::string(content.begin(), content.end()), name);
    if (problems.empty()) return true;
    dialogs().warn("IL FLUSSO " + name + " NON PUO' ESSERE INVIATO:" + JoinLines(problems));
    return false;
}

// Validates a preview of the flow and the signer before anything is written. Then it writes the
// numbered flow, marks the candidates and re-checks the written bytes, and only after a good
// signature does it send. done_ and the disabled BCONF keep it to one flow per opening.
void FlowWindowForm::confirmIntegrated() {
    // A second confirmation in the same opening does nothing.
    if (done_) return;
    // Dereferenced unchecked, because onReachConfirm has already refused a date that does not
    // parse.
    const double date = *ParseDate(text("DATFLU"));
    const FlowCompany flowCompany = company();
    const std::vector<MovementRecord> chosen = tickedRecords();
    const std::string folder = flowFolder(date);
    // The number shown is only a proposal: the flow takes the next free one.
    const int proposed = NextFlowNumber(numberingFolder(date), flowCompany.CODUTE, date);
    // A number past kLastFlowNumber is refused before anything is written.
    if (proposed > kLastFlowNumber) {
        dialogs().warn(kFlowNumberRefused);
        return;
    }
    set("NUMFLU", std::to_string(proposed));
    // What the customs service would refuse is not written at all.
    const std::string preview = FlowName(flowCompany.CODUTE, date, proposed);
    // The preview uses the proposed number and is only checked, never kept.
    if (!acceptable(BuildFlowFile(flowCompany, preview, chosen), preview)) return;
    // Nor is a flow the signer cannot sign: it would take a number and wait for
    // a signature that never comes.
    const std::string unusable =
        IntegratedSignerProblem(signer_, SigningSettingsFrom(session_.signing));
    if (!unusable.empty()) {
        dialogs().warn(unusable);
        return;
    }
    // From here BCONF stays disabled and done_ stays set, unless numbering throws.
    setEnabled("BCONF", false);
    done_ = true;
    {
        BusyCursor busy(dialogs());
        const std::vector<std::size_t> ticked = tickedIndexes();
        const std::string listPath = CandidateListPath(session_.folders);
        try {
            // The callback receives the number actually assigned and marks the ticked rows of the
            // candidate list with the date and that number.
            written_ = WriteNumberedFlow(folder, flowCompany, date, chosen, [&](int number) {
                MarkCandidates(listPath, ticked, date, number);
            });
        } catch (const FlowNumberError& e) {
            dialogs().warn(e.what());
            setEnabled("BCONF", true);
            done_ = false;
            return;
        }
        set("NUMFLU", std::to_string(written_.number));
        for (const char* n : {"RICHED", "BSTAMPA", "BEDI"})
            setVisible(n, true);
        set("RICHED", "");
    }
    // The written file is read back and checked again. An unreadable or refused file stops before
    // signing, leaving the flow written and the candidates marked.
    const auto bytes = ReadWholeFile(written_.path);
    if (!bytes || !acceptable(*bytes, written_.name)) return;
    const SignOutcome signature =
        HandFlowToIntegratedSigning(session_, dialogs(), written_, signer_);
    // Sending is tried only after a good signature, and its report goes under the signature line.
    // On failure, the scrubbed message is shown instead.
    if (signature.ok) {
        set("RICHED", "FLUSSO FIRMATO: " + written_.name + ".p7m");
        const FlowSending sending = HandSignedFlowToSending(
            session_, dialogs(), written_, written_.path + ".p7m", signer_, link_, listedYear_);
        set("RICHED", "FLUSSO FIRMATO: " + written_.name + ".p7m\n" + SendingReport(sending));
    } else {
        set("RICHED", "FIRMA NON RIUSCITA: " + signature.message);
    }
    focusOn("RICHED");
}

// Uses the typed number as it is, with no search for a free one. Past the content check, the
// window closes on every path.
void FlowWindowForm::confirmExternal() {
    const double date = *ParseDate(text("DATFLU"));
    const int number = ParseInteger(text("NUMFLU"));
    const FlowCompany flowCompany = company();
    const std::vector<MovementRecord> chosen = tickedRecords();
    const std::string name = FlowName(flowCompany.CODUTE, date, number);
    if (!acceptable(BuildFlowFile(flowCompany, name, chosen), name)) return;
    // Only when onReachConfirm found the .p7m and warned about it; the old signed file goes before
    // the new flow is written.
    if (replaceSigned_) RemoveFile(JoinPath(session_.signing.STR1[2], name + ".p7m"));
    MarkCandidates(CandidateListPath(session_.folders), tickedIndexes(), date, number);
    // CFIRMA holds "1" when ticked; onOpen ticks it.
    const bool sign = text("CFIRMA") == "1";
    if (!sign) {
        // Sent by other means: the records are marked now; those another
        // workstation sent or changed meanwhile are told.
        const FlowMarking marking =
            MarkTaxRecordsSent(session_.folders, listedYear_, chosen, date, number, dialogs());
        if (!marking.unmarked.empty()) dialogs().warn(FlowMarkingReport(marking));
    }
    // The flow is written whether or not signing follows, into the folder shown in LFLUSSO.
    written_ = WriteFlowAs(flowFolder(date), flowCompany, date, number, chosen);
    if (sign) {
        // The copy is kept only when the written file reads back and passes the check.
        // ExternalSignedFileHoldsFlow later compares the signed file with this copy, and the
        // signer is started only after it is kept.
        const auto bytes = ReadWholeFile(written_.path);
        if (bytes && acceptable(*bytes, written_.name)) {
            const std::string copy = KeptFlowCopyPath(session_.folders, written_.name);
            MakeFolders(FolderOfPath(copy));
            ReplaceFileAtomically(copy, *bytes);
            HandFlowToExternalSigner(session_, dialogs(), launcher_, written_.name, listedYear_);
        }
    }
    close();
}

void FlowWindowForm::onPress(const std::string& button) {
    if (button == "BTUTTI" || button == "BNESSUNO") {
        keyPressed();
        // Sets every tick true for BTUTTI and false for BNESSUNO, keeping one tick per record.
        ticked_.assign(records_.size(), button == "BTUTTI");
    } else if (button == "BPSW") {
        dialogs().open("TFCAMBIAPSW", "");
    } else if (button == "BSTAMPA") {
        std::string outcome = text("RICHED");
        // written_.name is empty before any flow, so no header is added then. The first-line test
        // means printing twice adds the header once.
        if (!written_.name.empty() &&
            outcome.substr(0, outcome.find('\n')).find("FLUSSO INVIATO") == std::string::npos) {
            // The header goes on the first line, so that printing again does not
            // add it twice; the outcome area keeps it.
            outcome = "FLUSSO INVIATO: " + written_.name + " il " +
                      FormatDate(session_.clock.today()) + "\n\n\n\n\n\n" + outcome;
            set("RICHED", outcome);
        }
        // Prints what the outcome area holds, with or without the header.
        PrintOutcomeArea(link_, session_.folders, written_.name, outcome);
    } else if (button == "BEDI") {
        // STR1[3] of the web settings holds the address opened for the EDI query; a setting
        // counted as empty opens nothing.
        const std::string address = session_.web.STR1[3];
        if (!IsEmptySetting(address)) OpenAddressOnDesktop(dialogs(), TrimText(address));
    }
}

SignOutcome HandFlowToIntegratedSigning(Session& session, UserDialogs& dialogs,
                                        const WrittenFlow& flow, FlowSigner* signer) {
    const SigningSettings settings = SigningSettingsFrom(session.signing);
    SignOutcome outcome;
    // When the signer is unusable, its problem text becomes the failure message and sign is not
    // called.
    if (const std::string unusable = IntegratedSignerProblem(signer, settings); !unusable.empty()) {
        outcome.message = unusable;
    } else {
        BusyCursor busy(dialogs);
        // The output is the flow path plus ".p7m", the same path confirmIntegrated passes on to
        // sending.
        outcome = signer->sign(settings, flow.path, flow.path + ".p7m");
    }
    if (!outcome.ok) {
        // Either failure is warned with the PIN scrubbed out, and the scrubbed text is what the
        // caller receives.
        outcome.message = ScrubSecret(outcome.message, settings.pin);
        dialogs.warn("FIRMA NON RIUSCITA: " + outcome.message);
    }
    return outcome;
}

FlowSending HandSignedFlowToSending(Session& session, UserDialogs& dialogs, const WrittenFlow& flow,
                                    const std::string& signedPath, const FlowSigner* signer,
                                    const CustomsLink& link, int year) {
    // A failed or foreign signature is never uploaded.
    const auto bytes = ReadWholeFile(flow.path);
    // A null signer, an unreadable flow, or a signed file that does not enclose these exact bytes
    // stops here with the answer "NON INVIATO".
    if (signer == nullptr || !bytes || !SignedFileEncloses(*signer, signedPath, *bytes)) {
        dialogs.warn("IL FILE FIRMATO NON CONTIENE IL FLUSSO " + flow.name +
                     ": NON PUO' ESSERE INVIATO");
        FlowSending none;
        none.answer = "NON INVIATO";
        return none;
    }
    // Always sends to the production environment, with the year of the listed records.
    return SendAndReadOutcome(session, dialogs, link, CustomsEnvironment::Production, signedPath,
                              year, true);
}

std::string KeptFlowCopyPath(const Folders& folders, const std::string& flowName) {
    // Copies live in FLUSSI_FIRMA_ESTERNA under the temp folder, named like the flow;
    // confirmExternal creates the subfolder before writing.
    return JoinPath(JoinPath(folders.temp, "FLUSSI_FIRMA_ESTERNA"), flowName);
}

void HandFlowToExternalSigner(Session& session, UserDialogs& dialogs, ProgramLauncher* launcher,
                              const std::string& flowName, int year) {
    const std::string program = session.signing.STR1[0];
    // With no program set, the sending window opens directly.
    if (!IsEmptySetting(program)) {
        // When the program cannot be started the user starts it from the menu and
        // sends later: the flow stays to be signed and its records unsent.
        const std::string failure = StartProgram(launcher, TrimText(program), session.folders.work);
        if (!failure.empty()) {
            dialogs.warn(failure + "\rIl flusso " + flowName +
                         " attende di essere firmato nella cartella DAFIRMARE:\r" +
                         TrimText(session.signing.STR1[1]) +
                         "\rI movimenti NON sono stati inviati: quando il programma di firma è "
                         "disponibile, firmare il flusso e inviarlo dalla finestra di "
                         "trasmissione.");
            return;
        }
    }
    // The mode string is the flow name and the year, separated by a space.
    dialogs.open("TFTELEMATICO", flowName + " " + std::to_string(year));
}

bool ExternalSignedFileHoldsFlow(const FlowSigner& signer, const Folders& folders,
                                 const std::string& flowName, const std::string& signedPath) {
    const auto kept = ReadWholeFile(KeptFlowCopyPath(folders, flowName));
    // A missing or empty copy counts as not holding the flow.
    return kept && !kept->empty() && SignedFileEncloses(signer, signedPath, *kept);
}

void RegisterTelematicsWindows(WindowRegistry& registry, ProgramLauncher* launcher,
                               FlowSigner* signer, CustomsLink link) {
    // Each factory captures the launcher, signer or link by value, so every form created gets
    // them.
    registry.add("TFCREAFIRMAINVIACHILKAT",
                 [signer, link](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<FlowWindowForm>(
                         s, d, FlowWindowForm::Variant::Integrated, nullptr, signer, link);
                 });
    registry.add(
        "TFTELEMATICO",
        [signer, link, launcher](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
            return std::make_unique<TelematicSendingForm>(s, d, signer, link, launcher);
        });
    // The outcome-check window is registered only when the link has a transport.
    if (link.transport != nullptr) {
        // The outcome check asks the service itself (production, one attempt).
        registry.add("TFVERIFICA_FLUSSO",
                     [link](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                         return std::make_unique<FlowOutcomeCheckForm>(
                             s, d, [&s, &d, link](const std::string& flowName) {
                                 return CheckFlowOutcome(s, d, link, flowName).details;
                             });
                     });
    }
    registry.add("TFCAMBIAPSW", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<PasswordChangeForm>(s, d);
    });
    // The external variant gets only the launcher; its signer and link stay at their defaults.
    registry.add("TFCREAFIRMAINVIAREGISTRO",
                 [launcher](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<FlowWindowForm>(
                         s, d, FlowWindowForm::Variant::ExternalSigner, launcher);
                 });
    registry.add("TFCANCELLA_FILE_FIRMA",
                 [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<SigningFilesDeletionForm>(s, d);
                 });
}

}  // namespace veltrano

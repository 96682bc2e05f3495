/*
 * Implements the test doubles and file writers declared in shell_support.h: a scripted
 * UserDialogs, a temporary work tree that deletes itself, and helpers that put company, settings,
 * office-table and movement files on disk. Each ScriptedDialogs method first appends a kind/text
 * entry to shown, then takes the next answer from its own queue. A test therefore fills the queues
 * before driving the shell, and afterwards reads shown or messages(). chooseFile, chooseSaveFile
 * and chooseFolder all draw from the single files queue, so their answers are used in call order
 * across the three. The writers create the folders they need first, then write through the core
 * record and file functions.
 */
#include "shell_support.h"

#include <cstdlib>
#include <filesystem>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"

namespace veltrano::testing {

// The question is recorded in shown before the queue is checked, so even an unscripted one appears
// there. ADD_FAILURE is non-fatal: the test is marked failed but carries on, with the question
// taken as answered no.
bool ScriptedDialogs::answer(const std::string& kind, const std::string& text) {
    shown.push_back({kind, text});
    if (answers.empty()) {
        ADD_FAILURE() << "unscripted question: " << text;
        return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

// Unlike answer, an empty queue is not a failure here; -1 is returned.
int ScriptedDialogs::chooseFromList(const std::string& table) {
    shown.push_back({"list", table});
    if (listChoices.empty()) return -1;
    const int id = listChoices.front();
    listChoices.pop_front();
    return id;
}

std::optional<std::size_t> ScriptedDialogs::chooseItem(const std::string& title,
                                                       const std::vector<std::string>& items,
                                                       std::size_t) {
    // lastItems is overwritten on every call, even when no choice is scripted, so a test can check
    // the offered items after a cancelled choice; the current index is ignored.
    shown.push_back({"items", title});
    lastItems = items;
    if (itemChoices.empty()) return std::nullopt;
    const auto chosen = itemChoices.front();
    itemChoices.pop_front();
    return chosen;
}

// Never scripted: the picker is recorded as state and year, e.g. state "X" and 2026 give "X:2026",
// and -1 is always returned.
int ScriptedDialogs::pickMovement(const std::string& state, int year) {
    shown.push_back({"picker", state + ":" + std::to_string(year)});
    return -1;
}

// The mode is appended after a space only when it is non-empty; with nothing queued a
// value-initialized WindowResult is returned.
WindowResult ScriptedDialogs::open(const std::string& window, const std::string& mode) {
    shown.push_back({"open", window + (mode.empty() ? "" : " " + mode)});
    if (windowResults.empty()) return {};
    WindowResult r = windowResults.front();
    windowResults.pop_front();
    return r;
}

std::optional<std::string> ScriptedDialogs::chooseFile(const std::string& startPath) {
    shown.push_back({"file", startPath});
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ScriptedDialogs::chooseSaveFile(const std::string& startPath) {
    shown.push_back({"savefile", startPath});
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ScriptedDialogs::chooseFolder(const std::string& startPath) {
    shown.push_back({"folder", startPath});
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

// Filters shown by kind and keeps the order, so questions, lists and file choices are left out.
std::vector<std::string> ScriptedDialogs::messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown) {
        if (s.kind == "inform" || s.kind == "warn") out.push_back(s.text);
    }
    return out;
}

TempWorkFolder::TempWorkFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veltrano-shell-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created directory's name; on
    // failure the constructor throws, so no object exists with an unset root_.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    // Only the work folder is created here; temp is only named.
    folders_ = Folders::At(root_ + "/work", root_ + "/temp");
    MakeFolders(folders_.work);
}

TempWorkFolder::~TempWorkFolder() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

// Fields not set here keep what CompanyBlank gave them, and the trailing blanks in several values
// are kept as given.
CompanyRecord SampleCompany() {
    CompanyRecord c;
    CompanyBlank(c);
    c.CACCI1 = "IT00ABA123456";
    c.DENOM1 = "Birrificio Val Brenta S.r.l. ";
    c.PARIVA = "01234567897";
    c.CODFIS = "01234567897";
    c.INDIR1 = "Via Roma 12 ";
    c.C_A_P1 = "36061 ";
    c.CITTA1 = "BASSANO DEL GRAPPA ";
    c.CODUTE = "AB12";
    c.UFFDO1 = "VI01";
    c.INDIR2 = "VALBRENTA01";
    c.CITTA2 = "segreta!";
    c.C_A_P2 = "01/10/2026";
    c.DENOM2 = "https://example.test/psw?UC=1&";
    c.DENOM2tail = "SC=1&ST=1";
    c.CAUESO = "C";
    c.TIPOIN = "S";
    return c;
}

void WriteCompany(const Session& s, const CompanyRecord& rec) {
    MakeFolders(s.folders.datiGen);
    SaveCompanyRecord(s.companyPath(), rec);
}

void WriteCompleteSettings(const Session& s) {
    MakeFolders(s.folders.datiGen);
    MakeFolders(s.folders.temp);
    TableRecord signing;
    TableBlank(signing);
    // Only STR1 slots 1 and 2 of the signing record and 3, 5, 7, 8 and 9 of the web record are
    // filled; every other slot keeps what TableBlank gave it.
    signing.STR1[1] = "/srv/firma/dafirmare/";
    signing.STR1[2] = "/srv/firma/firmati/";
    SaveSettingsRecord(s.signingPath(), signing);
    TableRecord web;
    TableBlank(web);
    web.STR1[3] = "https://edi.example.test/reale";
    web.STR1[5] = "https://edi.example.test/prova";
    web.STR1[7] = "https://www.example.test/";
    web.STR1[8] = "https://servizio.example.test";
    web.STR1[9] = "https://servizio-prova.example.test:8443";
    SaveSettingsRecord(s.webPath(), web);
}

void WriteOfficeTable(const Folders& f,
                      const std::vector<std::pair<std::string, std::string>>& offices) {
    MakeFolders(f.datiGen);
    TableStructure st;
    st.searchFields = 1;
    st.name = "TA03";
    st.title = "UFFICI DOGANALI";
    st.columns = "CODICE;DESCRIZIONE";
    st.sizes[0] = 8;
    st.sizes[1] = 60;
    st.labels[0] = "CODICE";
    st.labels[1] = "DESCRIZIONE";
    // The structure record is padded before encoding and written with one atomic replace, so
    // TA03.STR exists before any entry is inserted.
    TableRecord str = st.toRecord();
    TablePad(str);
    ReplaceFileAtomically(JoinPath(f.datiGen, "TA03.STR"), str.encode());
    // Silent drops messages and answers no to every question, so inserting entries never waits on
    // a dialog.
    struct Silent : Prompt {
        void message(const std::string&) override {}
        bool askYesNo(const std::string&) override { return false; }
    } silent;
    // Entries go in one at a time through TableInsertOrdered, each marked TA03 in STR2[0], in the
    // order the pairs are given.
    for (const auto& [code, description] : offices) {
        TableRecord e;
        TableBlank(e);
        e.STR1[0] = code;
        e.STR1[1] = description;
        e.STR2[0] = "TA03";
        TableInsertOrdered(JoinPath(f.datiGen, "TA03.TAB"), e, silent);
    }
}

void AppendMovement(const std::string& path, const MovementRecord& rec) {
    // A padded copy leaves the caller's record as passed; commit follows the single append.
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    MovementRecord padded = rec;
    MovementPad(padded);
    file.append(padded.encode());
    file.commit();
}

Bytes FileBytes(const std::string& path) {
    // A missing or unreadable file gives empty bytes, the same result as an empty file.
    return ReadWholeFile(path).value_or(Bytes{});
}

double Date(int year, int month, int day) {
    return EncodeDate(year, month, day);
}

}  // namespace veltrano::testing

/*
 * Keeps the PEC account's storage and the pure helpers the sending window relies on. The account
 * is a settings record in DATI_GEN/ACCOUNT_PEC.DAT, read back trimmed and saved whole. Alongside
 * it are the port mapping, each mode's RTF body template path, comma splitting of recipients, and
 * the cleaning of server error text, which masks the password before it is shown.
 */
#include "mail/pec_mail.h"

#include <exception>

#include "core/bytes.h"
#include "shell/session.h"

namespace veltrano {

std::string PecAccountPath(const Folders& folders) {
    return JoinPath(folders.datiGen, "ACCOUNT_PEC.DAT");
}

std::string SignaturePicturePath(const Folders& folders) {
    return JoinPath(folders.datiGen, "FIRMA.BMP");
}

TableRecord DefaultPecAccount() {
    TableRecord rec;
    TableBlank(rec);
    TableTrim(rec);
    // INTERI[0] is the port choice index, so 1 means 465 (see PecPort); encryption and
    // authentication are on, the copy to oneself is off.
    rec.INTERI[0] = 1;
    rec.INTERI[1] = 1;
    rec.INTERI[2] = 1;
    rec.INTERI[3] = 0;
    return rec;
}

std::optional<TableRecord> ReadPecAccount(const Folders& folders) {
    std::optional<TableRecord> rec;
    try {
        rec = ReadSettingsRecord(PecAccountPath(folders));
    } catch (const std::exception&) {
        // A damaged or unreadable file is an account that cannot be read: the
        // account window opens, as for a missing one.
        return std::nullopt;
    }
    if (rec) TableTrim(*rec);
    return rec;
}

void SavePecAccount(const Folders& folders, TableRecord account) {
    SaveSettingsRecord(PecAccountPath(folders), std::move(account));
}

// Any value other than 0 or 2, out-of-range stored ones included, gives 465, the same default the
// account window shows.
int PecPort(int choice) {
    switch (choice) {
        case 0:
            return 25;
        case 2:
            return 587;
        default:
            return 465;
    }
}

std::string TemplatePath(const Folders& folders, const std::string& mode) {
    if (mode == "P") return JoinPath(folders.datiGen, "TESTOPEC.RTF");
    if (mode == "A") return JoinPath(folders.datiGen, "TESTOPECACCISA.RTF");
    if (mode == "B") return JoinPath(folders.datiGen, "TESTOBIL.RTF");
    return {};
}

// Empty pieces are dropped: " a@x , ,b@y," gives {"a@x", "b@y"}, and an empty or all-blank list
// gives none.
std::vector<std::string> SplitRecipients(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        std::string one = TrimText(
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!one.empty()) out.push_back(std::move(one));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Control characters are dropped, with CR and LF becoming a single space, and trailing spaces are
// cut; then each occurrence of the trimmed password becomes ****. For example "535 bad pw
// s3cret\r\n" with password "s3cret" becomes "535 bad pw ****".
std::string CleanServerText(const std::string& text, const std::string& password) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) {
            // Line ends become a space, so two answers do not run together.
            if ((b == '\r' || b == '\n') && !out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    const std::string secret = TrimText(password);
    if (!secret.empty()) {
        for (std::size_t at = out.find(secret); at != std::string::npos;
             at = out.find(secret, at + 4)) {
            out.replace(at, secret.size(), "****");
        }
    }
    return out;
}

}  // namespace veltrano

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/table_record.h"

namespace veltrano {

// Messages of the certified-mail windows.
inline constexpr const char* kOnlyBitmaps = "SONO AMMESSE SOLO IMMAGINI DI TIPO BITMAP";
inline constexpr const char* kInvalidPicture = "IMMAGINE NON VALIDA";
inline constexpr const char* kSignatureNotSaved = "SCANSIONE FIRMA NON VALIDA";
inline constexpr const char* kPecFailed = "Invio PEC non riuscito";
inline constexpr const char* kPecSent = "PEC INVIATA";
inline constexpr const char* kCopySent = "copia della PEC inviata al proprio indirizzo";
inline constexpr const char* kCopyFailed =
    "Invio copia della PEC al proprio indirizzo non riuscito";
inline constexpr const char* kNoRecipientsLabel =
    "Non è stato specificato l'indirizzo mail della Dogana destinataria";
inline constexpr const char* kViewBeforeSending =
    "Per attivare il pulsante e inviare la PEC è obbligatorio visualizzare l'allegato";
inline constexpr const char* kCopySubjectPrefix = "copia PEC inviata con oggetto: ";
inline constexpr const char* kDefaultBalanceBody = "In allegato il bilancio di cui in oggetto.";
// The bodies of the other two modes until the user saves one of their own.
inline constexpr const char* kDefaultPreventiveBody =
    "Si trasmette in allegato la comunicazione preventiva di cui in oggetto.\n\nCordiali saluti.";
inline constexpr const char* kDefaultDeclarationBody =
    "Si trasmette in allegato la dichiarazione dell'imposta dovuta di cui in oggetto.\n\n"
    "Cordiali saluti.";
// Asked before a mail without a body leaves.
inline constexpr const char* kEmptyBodyQuestion =
    "Il testo del messaggio è vuoto: inviare la PEC senza testo?";

// DATI_GEN/ACCOUNT_PEC.DAT: the one record of the warehouse's PEC mailbox.
//   STR1[0] SMTP host, STR1[1] PEC address (sender and login), STR1[2] password,
//   STR1[3] the customs office's addresses, comma-separated;
//   INTERI[0] port 0 = 25, 1 = 465, 2 = 587; INTERI[1] 1 = encrypted connection;
//   INTERI[2] 1 = the server requires authentication; INTERI[3] 1 = a copy to
//   the sender's own address.
std::string PecAccountPath(const Folders& folders);
// DATI_GEN/FIRMA.BMP: the scanned signature the documents carry.
std::string SignaturePicturePath(const Folders& folders);
// The record as the window shows it when there is no file yet.
TableRecord DefaultPecAccount();
// The account, trimmed; nothing when the file is missing, empty or unreadable.
std::optional<TableRecord> ReadPecAccount(const Folders& folders);
// Whole-file replacement with the record in padded form.
void SavePecAccount(const Folders& folders, TableRecord account);

// The SMTP port of a port choice (INTERI[0]); an unknown choice is 465.
int PecPort(int choice);

// The message templates, one per mode letter ("P", "A", "B"); empty for another.
std::string TemplatePath(const Folders& folders, const std::string& mode);

// The comma-separated addresses, each trimmed, empty ones left out.
std::vector<std::string> SplitRecipients(const std::string& list);

// A server's answer as it may be shown: control characters removed (a
// server could otherwise forge lines of the message box), and the password
// masked should it ever appear.
std::string CleanServerText(const std::string& text, const std::string& password);

// One mail of the sending window: the SMTP session and the message.
struct PecMessage {
    std::string host;
    int port = 465;
    bool encrypted = true;     // TLS required: implicit on 465, STARTTLS on 25 and 587
    bool authRequired = true;  // as stated by the account
    std::string user;          // the PEC address
    std::string password;
    std::string from;
    std::vector<std::string> recipients;
    std::string subject;         // UTF-8
    std::string body;            // UTF-8, "\n" between lines
    std::string attachmentPath;  // sent unchanged, under its own name
};

struct PecOutcome {
    bool sent = false;
    std::string error;  // the transport's error text, cleaned
};

// The mail transport: SMTP with TLS in the program, a fake in tests.
class PecTransport {
public:
    virtual ~PecTransport() = default;
    virtual PecOutcome send(const PecMessage& message) = 0;
};

}  // namespace veltrano

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "core/table_record.h"
#include "shell/session.h"
#include "shell/user_dialogs.h"

namespace veltrano {

// LOG/ACCOUNT.DAT: the mailbox the labeller's reports are mailed to.
inline constexpr const char* kMailAccountFile = "ACCOUNT.DAT";
inline constexpr const char* kMailAccountWindow = "TFACCOUNT_MAIL";
inline constexpr const char* kFoldersFailed = "Caricamento delle cartelle fallito";

// A message larger than this is not fetched: a report mail is a few kilobytes.
inline constexpr std::uint64_t kMaxLabellerMessage = 16u << 20;

// Where and as whom the mailbox is opened.
struct MailEndpoint {
    std::string host;
    int port = 993;
    // TLS from the first byte (993); otherwise the session must switch to TLS
    // with STARTTLS before logging in, and a server that does not offer it is
    // refused.
    bool implicitTls = true;
    std::string user;
    std::string password;
    std::string workingFolder;  // whose extra certificate authorities are trusted
};

// The endpoint of the account record: STR1[1] the server, INTERI[1] 0 for
// port 143, 1 for 993; STR1[2] the address (also the login), STR1[3] the password.
MailEndpoint EndpointOfAccount(const TableRecord& account, const std::string& workingFolder);

enum class MailOpen { Ok, LoginFailed, FoldersFailed };

// An IMAP mailbox, addressed by unique identifiers only.
class Mailbox {
public:
    virtual ~Mailbox() = default;
    // Connects, logs in and lists the folders. LoginFailed with the error text
    // when the connection, TLS or the login fails.
    virtual MailOpen open(const MailEndpoint& endpoint, std::string& error) = 0;
    // Selects INBOX and answers the untagged lines of
    // "UID FETCH <first>:* (UID FLAGS INTERNALDATE RFC822.SIZE)", first being the
    // lowest UID of the messages that arrived on the day `since` or later
    // ("UID SEARCH SINCE"): the listing spans the days asked for, however many
    // older messages the mailbox keeps. Empty when no message arrived since;
    // nothing when INBOX cannot be selected or a command fails.
    virtual std::optional<std::string> listInbox(double since) = 0;
    // The whole message; nothing when it fails or exceeds `limit` bytes. The
    // server may mark it read (\Seen) on the way.
    virtual std::optional<Bytes> fetch(std::uint32_t uid, std::uint64_t limit) = 0;
    // Takes \Seen off the message's flags; false when the server refused.
    virtual bool markUnread(std::uint32_t uid) = 0;
    // Adds \Deleted to the message's flags; false when the server refused.
    virtual bool markDeleted(std::uint32_t uid) = 0;
    virtual void close() = 0;
};

// One message of the listing.
struct MailSummary {
    std::uint32_t uid = 0;
    bool deleted = false;
    bool seen = false;              // read (\Seen) before the check
    std::optional<double> arrival;  // INTERNALDATE's day; nothing when unreadable
    std::uint64_t size = 0;         // RFC822.SIZE; 0 when missing
    bool hasSize = false;
};

// The messages of a UID FETCH answer, newest (highest UID) first. Lines that are
// not FETCH answers, or carry no UID, are left out.
std::vector<MailSummary> ParseMailListing(std::string_view response);
// "13-Dec-2026 03:08:27 +0000" (the day may be one digit, blank-padded): the day.
std::optional<double> ParseInternalDate(std::string_view text);

// A day as IMAP searches take it: "7-Mar-2026".
std::string ImapSearchDate(double day);
// The lowest UID of the "* SEARCH" lines of an answer; nothing when they name none.
std::optional<std::uint32_t> LowestSearchUid(std::string_view response);

// What a check did, for its callers and tests.
struct LabellerMailReport {
    bool accountWindowOpened = false;
    std::vector<std::uint32_t> filedAndMarked;  // messages whose reports were filed
    std::vector<std::uint32_t> notMarked;       // reports read but not all filed
    std::size_t recordsAdded = 0;
};

// Kept for the length of the process: the account window is offered once per
// session by the activations, not at every one of them.
struct LabellerMailState {
    bool accountOffered = false;
};

enum class LabellerTrigger { Activation, Menu };

// Reads the labeller's report mails of the last 30 days, newest first, into the
// `.TCH` year files and marks each message whose reports were all filed with
// \Deleted (nothing is expunged). Without an account, or with one that names
// no IMAP server, activations do nothing and the menu opens the account window.
LabellerMailReport CheckLabellerMail(Session& session, UserDialogs& dialogs, Mailbox& mailbox,
                                     LabellerMailState& state, LabellerTrigger trigger);

// The error text as shown: characters of code 13 or below removed, and the
// password never shown even when a server echoes it.
std::string CleanMailError(std::string_view text, std::string_view password);

}  // namespace veltrano

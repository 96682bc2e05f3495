/*
 * Checks the labeller's mailbox over IMAP and files the reports it finds. It parses the server's
 * answers (FETCH listings, SEARCH results, INTERNALDATE) and builds the connection from the
 * account settings record. CheckLabellerMail reads the account, opens the mailbox and lists the
 * last 30 days newest-UID first. For each attachment it writes EXP_DATA.CSV and then TEMP.TXT in
 * the temporary folder, and only then calls ReadLabellerExchange, which reads TEMP.TXT back. These
 * two scratch files are overwritten for every attachment. A mail is marked deleted only when each
 * of its attachments was fully filed.
 */
#include "imports/labeller_mail.h"

#include <algorithm>
#include <charconv>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/io_error.h"
#include "imports/labeller_filing.h"
#include "imports/labeller_mime.h"
#include "imports/labeller_text.h"

namespace veltrano {
namespace {

// Succeeds only when the whole view is a number. An empty view, trailing characters ("12a") or a
// value out of T's range (from_chars reports an error) give nullopt.
template <class T>
std::optional<T> Number(std::string_view s) {
    T v{};
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Folds only ASCII a-z to upper case; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Reads the items of one FETCH answer: KEY value pairs, the value an atom, a
// quoted string or a parenthesised list (flags do not nest).
class FetchItems {
public:
    explicit FetchItems(std::string_view s) : s_(s) {}

    // False at the end of the list or on anything unexpected.
    bool next(std::string_view& key, std::string_view& value) {
        skipBlanks();
        if (p_ >= s_.size() || s_[p_] == ')') return false;
        const std::size_t k = p_;
        while (p_ < s_.size() && s_[p_] != ' ' && s_[p_] != '(' && s_[p_] != ')')
            ++p_;
        key = s_.substr(k, p_ - k);
        if (key.empty()) return false;
        skipBlanks();
        if (p_ >= s_.size()) return false;
        // The list value runs to the first ')', so a nested list would be cut there.
        if (s_[p_] == '(') {
            const std::size_t close = s_.find(')', p_);
            if (close == std::string_view::npos) return false;
            value = s_.substr(p_ + 1, close - p_ - 1);
            p_ = close + 1;
            return true;
        }
        // A backslash skips the character after it, so an escaped quote does not end the string.
        // The value keeps the escapes as written, and a backslash at the very end runs past the
        // line and fails.
        if (s_[p_] == '"') {
            std::size_t q = p_ + 1;
            while (q < s_.size() && s_[q] != '"')
                q += (s_[q] == '\\') ? 2 : 1;
            if (q >= s_.size()) return false;
            value = s_.substr(p_ + 1, q - p_ - 1);
            p_ = q + 1;
            return true;
        }
        if (s_[p_] == '{') return false;  // a literal: never asked for here
        // An atom ends at a space or at the ')' that closes the item list.
        const std::size_t v = p_;
        while (p_ < s_.size() && s_[p_] != ' ' && s_[p_] != ')')
            ++p_;
        value = s_.substr(v, p_ - v);
        return true;
    }

private:
    void skipBlanks() {
        while (p_ < s_.size() && s_[p_] == ' ')
            ++p_;
    }
    std::string_view s_;
    std::size_t p_ = 0;
};

// Needs "* <digits> FETCH (" at the start; 8 is the length of " FETCH (". Unknown items are
// ignored. A missing, non-numeric or zero UID rejects the whole line.
std::optional<MailSummary> ParseFetchLine(std::string_view line) {
    if (line.substr(0, 2) != "* ") return std::nullopt;
    const std::size_t fetch = line.find(" FETCH (");
    if (fetch == std::string_view::npos) return std::nullopt;
    if (!Number<std::uint32_t>(line.substr(2, fetch - 2))) return std::nullopt;
    FetchItems items(line.substr(fetch + 8));
    MailSummary m;
    bool hasUid = false;
    std::string_view key, value;
    while (items.next(key, value)) {
        if (EqualsNoCase(key, "UID")) {
            const auto uid = Number<std::uint32_t>(value);
            if (!uid || *uid == 0) return std::nullopt;
            m.uid = *uid;
            hasUid = true;
        } else if (EqualsNoCase(key, "FLAGS")) {
            std::size_t start = 0;
            // With "<=" an empty FLAGS list still yields one empty flag, which matches nothing.
            // "\Seen \Deleted" yields two flags and ends when start passes the end.
            while (start <= value.size()) {
                std::size_t end = value.find(' ', start);
                if (end == std::string_view::npos) end = value.size();
                const std::string_view flag = value.substr(start, end - start);
                if (EqualsNoCase(flag, "\\Deleted")) m.deleted = true;
                if (EqualsNoCase(flag, "\\Seen")) m.seen = true;
                start = end + 1;
            }
        } else if (EqualsNoCase(key, "INTERNALDATE")) {
            // Left empty when the date cannot be read; the scan then skips the mail rather than
            // stopping.
            m.arrival = ParseInternalDate(value);
        } else if (EqualsNoCase(key, "RFC822.SIZE")) {
            // A size that is not a number leaves hasSize false, so the size limit is not applied
            // before fetching.
            if (const auto size = Number<std::uint64_t>(value)) {
                m.size = *size;
                m.hasSize = true;
            }
        }
    }
    if (!hasUid) return std::nullopt;
    return m;
}

// Writes bytes over a file of the temporary folder (the name is ours, never
// the attachment's).
void WriteScratch(const Folders& folders, const char* name, ByteSpan bytes) {
    const std::string path = JoinPath(folders.temp, name);
    RemoveFile(path);
    ReplaceFileAtomically(path, bytes);
}

}  // namespace

// STR1[1] is the host, STR1[2] the user and STR1[3] the password. INTERI[1] equal to 1 selects TLS
// from the start on port 993; any other value selects port 143.
MailEndpoint EndpointOfAccount(const TableRecord& account, const std::string& workingFolder) {
    MailEndpoint e;
    e.host = TrimText(account.STR1[1]);
    e.implicitTls = account.INTERI[1] == 1;
    e.port = e.implicitTls ? 993 : 143;
    e.user = TrimText(account.STR1[2]);
    e.password = TrimText(account.STR1[3]);
    e.workingFolder = workingFolder;
    return e;
}

// Reads "D-Mon-YYYY", ignoring leading spaces and anything after the year. For example "
// 7-Aug-2031 10:00:00 +0200" gives day 7, month 8 and year 2031, encoded with EncodeDate. The
// month must be exactly three letters (the second dash at d1 + 4), and an impossible day such as
// 31-Apr gives nullopt.
std::optional<double> ParseInternalDate(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    const std::size_t d1 = text.find('-');
    if (d1 == std::string_view::npos) return std::nullopt;
    const std::size_t d2 = text.find('-', d1 + 1);
    if (d2 == std::string_view::npos || d2 != d1 + 4) return std::nullopt;
    const auto day = Number<int>(text.substr(0, d1));
    std::size_t yearEnd = text.find(' ', d2 + 1);
    if (yearEnd == std::string_view::npos) yearEnd = text.size();
    const auto year = Number<int>(text.substr(d2 + 1, yearEnd - d2 - 1));
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    // Compared without case, so "aug" and "AUG" both match.
    for (int m = 0; m < 12; ++m) {
        if (EqualsNoCase(text.substr(d1 + 1, 3), kMonths[m])) month = m + 1;
    }
    if (!day || !year || month == 0 || !IsValidCivilDate(*year, month, *day)) return std::nullopt;
    return EncodeDate(*year, month, *day);
}

// Writes the day without zero padding; for example, the 5th of March 2031 gives "5-Mar-2031". A
// day that DecodeDate rejects becomes "1-Jan-1900".
std::string ImapSearchDate(double day) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto d = DecodeDate(day);
    if (!d) return "1-Jan-1900";
    return std::to_string(d->day) + "-" + kMonths[d->month - 1] + "-" + std::to_string(d->year);
}

// Scans every line that starts with "* SEARCH" (any case) and returns the smallest non-zero UID.
// For example "* SEARCH 7 3 12" gives 3, and no numbers at all gives nullopt.
std::optional<std::uint32_t> LowestSearchUid(std::string_view response) {
    std::optional<std::uint32_t> lowest;
    std::size_t start = 0;
    while (start < response.size()) {
        std::size_t end = response.find('\n', start);
        if (end == std::string_view::npos) end = response.size();
        std::string_view line = response.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 8 || !EqualsNoCase(line.substr(0, 8), "* SEARCH")) continue;
        line.remove_prefix(8);
        while (!line.empty()) {
            const std::size_t space = line.find(' ');
            const std::string_view word = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
            // Consecutive spaces give empty words, which are skipped.
            if (word.empty()) continue;
            const auto uid = Number<std::uint32_t>(word);
            if (!uid) break;  // a modifier such as (MODSEQ n) ends the numbers
            if (*uid != 0 && (!lowest || *uid < *lowest)) lowest = *uid;
        }
    }
    return lowest;
}

// Lines that are not FETCH answers are dropped. The result is sorted by descending UID;
// CheckLabellerMail relies on this order because it stops at the first mail on or before its
// oldest day.
std::vector<MailSummary> ParseMailListing(std::string_view response) {
    std::vector<MailSummary> out;
    std::size_t start = 0;
    while (start < response.size()) {
        std::size_t end = response.find('\n', start);
        if (end == std::string_view::npos) end = response.size();
        std::string_view line = response.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto m = ParseFetchLine(line)) out.push_back(*m);
        start = end + 1;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MailSummary& a, const MailSummary& b) { return a.uid > b.uid; });
    return out;
}

// Drops every byte with code 13 or less (tab, CR and LF included) and replaces each occurrence of
// the password with "***".
std::string CleanMailError(std::string_view text, std::string_view password) {
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 13) out += c;
    }
    if (!password.empty()) {
        for (std::size_t at = out.find(password); at != std::string::npos;
             at = out.find(password, at)) {
            out.replace(at, password.size(), "***");
        }
    }
    return out;
}

LabellerMailReport CheckLabellerMail(Session& session, UserDialogs& dialogs, Mailbox& mailbox,
                                     LabellerMailState& state, LabellerTrigger trigger) {
    LabellerMailReport report;
    const Folders& folders = session.folders;
    std::optional<TableRecord> account;
    try {
        // A settings file that cannot be read ends the check silently with an empty report.
        account = ReadSettingsRecord(JoinPath(folders.log, kMailAccountFile));
    } catch (const std::exception&) {
        return report;
    }
    // A folder whose labeller has no mailbox is not asked about it at every
    // start: the account window opens only from the menu.
    if (!account || TrimText(account->STR1[1]).empty()) {
        if (trigger == LabellerTrigger::Menu) {
            state.accountOffered = true;
            report.accountWindowOpened = true;
            dialogs.open(kMailAccountWindow, "");
        }
        return report;
    }
    const MailEndpoint endpoint = EndpointOfAccount(*account, folders.work);
    std::string shown;  // the message for the user, shown with the normal cursor
    {
        BusyCursor busy(dialogs);
        try {
            std::string error;
            // Only a mailbox that opened fine is listed; a login or folder failure leaves the
            // message to show after the busy cursor ends.
            const MailOpen opened = mailbox.open(endpoint, error);
            if (opened == MailOpen::LoginFailed) {
                shown = "ERRORE: " + CleanMailError(error, endpoint.password);
            } else if (opened == MailOpen::FoldersFailed) {
                shown = kFoldersFailed;
            }
            // Mails of 30 days ago or older end the scan: only the days after
            // are listed.
            const double oldest = session.clock.today() - 30;
            // For example, if today is day 45000, oldest is 44970 and the server lists from day
            // 44971. A mail that arrived on day 44970 or earlier ends the loop.
            const auto listing =
                opened == MailOpen::Ok ? mailbox.listInbox(oldest + 1) : std::nullopt;
            for (const MailSummary& m :
                 listing ? ParseMailListing(*listing) : std::vector<MailSummary>{}) {
                if (m.deleted) continue;   // processed before
                if (!m.arrival) continue;  // an unreadable date does not end the scan
                if (*m.arrival <= oldest) break;
                // A mail skipped here or below (too large, not fetched, no usable attachment) goes
                // into neither filedAndMarked nor notMarked.
                if (m.hasSize && m.size > kMaxLabellerMessage) continue;
                const auto message = mailbox.fetch(m.uid, kMaxLabellerMessage);
                // Reading a mail here does not make it read for its people.
                if (!m.seen) (void)mailbox.markUnread(m.uid);
                if (!message) continue;
                const auto attachments = ExtractLabellerAttachments(*message);
                // A mail whose attachments are marked too large is still processed even without
                // reports, so it ends up in notMarked.
                if (!attachments || (attachments->reports.empty() && !attachments->tooLarge)) {
                    continue;
                }
                bool allFiled = !attachments->tooLarge;
                for (const Bytes& bytes : attachments->reports) {
                    // Each attachment overwrites both scratch files before it is read.
                    WriteScratch(folders, kLabellerAttachmentFile, bytes);
                    const auto text = DecodeLabellerReport(bytes);
                    if (!text) {
                        // Removing TEMP.TXT keeps the previous attachment's text from being left
                        // in the temporary folder.
                        RemoveFile(JoinPath(folders.temp, kLabellerTextFile));
                        allFiled = false;
                        continue;
                    }
                    const std::string single = Utf8ToCp1252(*text);
                    WriteScratch(folders, kLabellerTextFile,
                                 ByteSpan(reinterpret_cast<const std::uint8_t*>(single.data()),
                                          single.size()));
                    // The dialogs serve as the prompt for overriding a year file's marker that is
                    // still taken.
                    const LabellerExchange ex = ReadLabellerExchange(folders, &dialogs);
                    report.recordsAdded += ex.filing.added;
                    // Records in a year file that another workstation keeps busy count as neither
                    // added nor present. Such a mail stays unmarked and is tried again at a later
                    // check.
                    if (ex.filing.added + ex.filing.present != ex.taken) allFiled = false;
                }
                // A failed markDeleted also leaves the UID in notMarked.
                if (allFiled && mailbox.markDeleted(m.uid)) {
                    report.filedAndMarked.push_back(m.uid);
                } else {
                    report.notMarked.push_back(m.uid);
                }
            }
        } catch (const std::exception&) {
            // Any other failure ends the check without a message.
        }
        // Runs after the try block, so the mailbox is closed even when a step threw.
        mailbox.close();
    }
    if (!shown.empty()) dialogs.warn(shown);
    return report;
}

}  // namespace veltrano

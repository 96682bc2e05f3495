// The labeller's mailed reports: decoding, the lines taken, the filing into the
// `.TCH` year files, the attachment extraction, the scan of the mailbox (with a
// scripted mailbox) and the account window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "core/dates.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "imports/labeller_filing.h"
#include "imports/labeller_mail.h"
#include "imports/labeller_mime.h"
#include "imports/labeller_text.h"
#include "imports/mail_account_form.h"
#include "shell/clock.h"
#include "shell_support.h"
#include "support/labeller_fixture.h"

namespace veltrano {
namespace {

using testing::BytesOf;
using testing::ReportMail;
using testing::ReportText;
using testing::Utf16;

// Tests the labeller report path from raw bytes to filed records. Report bytes are decoded to
// text, each dated line becomes a padded MovementRecord, and the records are filed into per-year
// files keyed by time and day so a report is never filed twice. Report attachments are pulled out
// of MIME mail, and a scripted mailbox is scanned newest first, deleting only mail whose report
// was filed. The filing and mail fixtures share a temporary work folder; the mail fixture adds a
// fixed clock, a Session, scripted dialogs and a ScriptedMailbox that records every call. The mail
// tests call WriteAccount before Run so that the scan reaches the mailbox at all.
void Write(const std::string& path, const Bytes& bytes) {
    ReplaceFileAtomically(path, bytes);
}

// Opens the year file only when present and returns its records trimmed, so tests can compare
// fields against unpadded strings.
std::vector<MovementRecord> ReadTch(const Folders& f, int year) {
    const RecordFile file =
        RecordFile::OpenIfPresent(LabellerYearFilePath(f, year), MovementRecord::kSize);
    return ReadTrimmedMovements(file);
}

// --- encodings ---

struct DecodeCase {
    // Passed to SCOPED_TRACE so a failing case names itself in the test output.
    const char* name;
    Bytes bytes;
    std::optional<TextEncoding> encoding;  // nothing: not checked
    std::optional<std::string> text;       // nothing: not decoded
};

// Each case checks DetectTextEncoding only when an encoding is given, then DecodeLabellerReport;
// an empty optional text means the decode must give no value at all.
TEST(LabellerDecode, EveryEncodingTheReportComesIn) {
    // The same line is spelled twice: line in UTF-8, cp1252 in Windows-1252, so the Windows-1252
    // case must decode back to exactly line.
    const std::string line = "09-05-2026;10:15:00;33 cl;1200;3600;€ àè";
    const std::string cp1252 = "09-05-2026;10:15:00;33 cl;1200;3600;\x80 \xE0\xE8";
    // A last odd byte: half of the last character, or one byte too many.
    Bytes odd = Utf16(line, true, true);
    // Dropping the final byte of little-endian UTF-16 with a mark leaves half of the last
    // character, which the decoder is expected to leave out.
    odd.pop_back();
    // Big-endian without a mark plus one surplus zero byte: the whole line must still come back,
    // the extra byte ignored.
    Bytes oddBigEndian = Utf16(line, false, false);
    oddBigEndian.push_back(0x00);
    // The last character takes two bytes in UTF-8, so cutting two bytes removes exactly that
    // character.
    const std::string lineButItsLastCharacter = line.substr(0, line.size() - 2);  // "è"
    // In little-endian order the two bytes 0x00 0xD8 form the unit 0xD800, a high surrogate, and
    // it is followed by an ordinary character instead of a low surrogate.
    Bytes lonelyHigh = Utf16("12", true, true);
    lonelyHigh.push_back(0x00);
    lonelyHigh.push_back(0xD8);
    lonelyHigh.push_back(0x41);
    lonelyHigh.push_back(0x00);
    // NUL bytes make a single-byte text fail to decode, while NUL characters in UTF-16 are dropped
    // and the rest is kept; the UTF-8 mark in front of Windows-1252 bytes shows the mark wins and
    // the stray byte still reaches the text.
    const std::vector<DecodeCase> cases = {
        {"utf-16 LE with mark", Utf16(line, true, true), TextEncoding::Utf16Le, line},
        {"utf-16 BE with mark", Utf16(line, false, true), TextEncoding::Utf16Be, line},
        {"utf-16 LE without mark", Utf16(line, true, false), TextEncoding::Utf16Le, line},
        {"utf-16 BE without mark", Utf16(line, false, false), TextEncoding::Utf16Be, line},
        {"utf-16 surrogate pair", Utf16("1;\xF0\x9F\x8D\xBA;2", true, true), TextEncoding::Utf16Le,
         "1;\xF0\x9F\x8D\xBA;2"},
        {"utf-8", BytesOf(line), TextEncoding::Utf8, line},
        {"utf-8 with mark", BytesOf("\xEF\xBB\xBF" + line), TextEncoding::Utf8, line},
        {"windows-1252", BytesOf(cp1252), TextEncoding::Windows1252, line},
        {"utf-8 mark on windows-1252",
         BytesOf("\xEF\xBB\xBF"
                 "1;L-1\x96"),
         TextEncoding::Utf8, "1;L-1\xE2\x80\x93"},
        {"plain ascii", BytesOf("01-02-2026;08:00:00"), TextEncoding::Utf8, "01-02-2026;08:00:00"},
        {"empty", Bytes{}, TextEncoding::Utf8, ""},
        {"utf-16 of odd length: the half character left out", odd, TextEncoding::Utf16Le,
         lineButItsLastCharacter},
        {"utf-16 of odd length: the byte too many left out", oddBigEndian, TextEncoding::Utf16Be,
         line},
        {"utf-16 lone high surrogate", lonelyHigh, TextEncoding::Utf16Le, std::nullopt},
        {"NUL bytes in a single-byte text", BytesOf(std::string("01;AB\0CD;EFGH", 13)),
         std::nullopt, std::nullopt},
        {"NUL characters in utf-16 dropped", Utf16(std::string("1;A\0B", 5), true, false),
         TextEncoding::Utf16Le, "1;AB"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.encoding) {
            EXPECT_EQ(DetectTextEncoding(c.bytes), *c.encoding);
        }
        EXPECT_EQ(DecodeLabellerReport(c.bytes), c.text);
    }
}

// The limit is inclusive: a report of exactly kMaxLabellerReport bytes decodes and one past it
// does not.
TEST(LabellerDecode, RefusesAReportLargerThanTheLimit) {
    Bytes big(kMaxLabellerReport + 2, '1');
    EXPECT_FALSE(DecodeLabellerReport(big).has_value());
    big.resize(kMaxLabellerReport);
    EXPECT_TRUE(DecodeLabellerReport(big).has_value());
}

// --- lines ---

TEST(LabellerLines, FieldsOfALine) {
    // The fields are split on ';' and trimmed. The beer and lot fields are upper-cased, "1.200"
    // reads as 1200, and the time keeps only its first 8 characters. The sixth and seventh fields
    // reach none of the fields checked below.
    const auto rec = LabellerRecordFromLine(
        "09-05-2026; 10:15:00.250 ;bionda 33 cl;1.200;3600;mario;r7; l-2026-05 ");
    ASSERT_TRUE(rec.has_value());
    // The copy is trimmed so that rec keeps its padding for the size check at the end.
    MovementRecord r = *rec;
    MovementTrim(r);
    EXPECT_EQ(FormatDate(r.DATMOV), "09/05/2026");
    EXPECT_EQ(r.NUMDOC, "10:15:00");  // the first 8 characters: the time
    EXPECT_EQ(r.TBIRRA, "BIONDA 33 CL");
    EXPECT_EQ(r.INIZIO, 1200);
    EXPECT_EQ(r.FINALE, 3600);
    // "-" becomes "/" only in the date: the lot keeps its dashes.
    EXPECT_EQ(r.LMOSTO, "L-2026-05");
    // The line fills neither TIPMOV nor NUMMOV; they stay blank and zero.
    EXPECT_EQ(r.TIPMOV, "");
    EXPECT_EQ(r.NUMMOV, 0);
    // Stored padded, like every record of a year file.
    EXPECT_EQ(rec->LMOSTO.size(), MovementRecord::Layout::wLMOSTO);
}

// A line is taken only when it starts with a digit and begins with a real day written DD-MM-YYYY
// or DD/MM/YYYY. Text after the date in the first field does not matter, and a line of just the
// date is taken with empty other fields.
TEST(LabellerLines, WhichLinesAreTaken) {
    struct Case {
        const char* line;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"Data oper.;ora oper.;formato;n.etichette;etichette/h;;;Lotto", false},
        {"", false},
        {" 09-05-2026;10:00:00;F;1;1;;;L", false},  // first character not a digit
        {"09/05/2026;10:00:00;F;1;1;;;L", true},
        {"9-5-2026;10:00:00;F;1;1;;;L", false},    // not DD/MM/YYYY
        {"31-02-2026;10:00:00;F;1;1;;;L", false},  // no such day
        {"09-05-2026 10:00;10:00:00;F;1;1;;;L", true},
        {"09-05-2026", true},  // the other fields are empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(LabellerRecordFromLine(c.line).has_value(), c.taken);
    }
    // ReportText ends each line; the extra line appended without a terminator shows that the last
    // line is read anyway.
    const std::string text = ReportText({"09-05-2026;10:00:00;A;1;2;;;L1", "31-02-2026;11:00:00;B",
                                         "10-05-2026;12:00:00;C;3;4;;;L2"}) +
                             "11-05-2026;13:00:00;D;5;6;;;L3";  // the last line unterminated
    const LabellerLines lines = ReadLabellerLines(text);
    // Only the line with an impossible day counts as skipped; the records keep the order of the
    // text, so index 1 is the second valid line and index 2 the unterminated one.
    ASSERT_EQ(lines.records.size(), 3u);
    EXPECT_EQ(lines.skipped, 1u);
    EXPECT_EQ(TrimText(lines.records[2].LMOSTO), "L3");
    EXPECT_EQ(TrimText(lines.records[1].NUMDOC), "12:00:00");
}

// --- filing ---

class LabellerFilingTest : public ::testing::Test {
protected:
    // The work folders are created before each test, since filing writes into them.
    void SetUp() override { folders_.create(); }
    // Dereferences without a check, so only lines known to be taken may be passed.
    MovementRecord Report(const std::string& line) { return *LabellerRecordFromLine(line); }

    testing::TempWorkFolder work_;
    // Initialised from work_, which works only because work_ is declared first and members are
    // built in declaration order.
    Folders folders_ = work_.folders();
    testing::ScriptedDialogs dialogs_;
};

// The key is the time in NUMDOC together with the day in DATMOV. Three records fall in one year
// and one in the year before, so the later file holds 3 records and the earlier holds 1.
TEST_F(LabellerFilingTest, FilesEachReportOnceByTimeAndDay) {
    const std::vector<MovementRecord> recs = {
        Report("09-05-2026;10:00:00;A;100;200;;;L1"), Report("09-05-2026;11:00:00;B;100;200;;;L1"),
        Report("10-05-2026;10:00:00;C;100;200;;;L2"),  // same time, another day: another report
        Report("31-12-2025;23:00:00;D;100;200;;;L0"),  // the previous year's file
    };
    const LabellerFiling first = FileLabellerRecords(folders_, recs);
    EXPECT_EQ(first.added, 4u);
    EXPECT_EQ(first.present, 0u);
    const Bytes y2026 = testing::FileBytes(LabellerYearFilePath(folders_, 2026));
    EXPECT_EQ(y2026.size(), 3 * MovementRecord::kSize);
    EXPECT_EQ(ReadTch(folders_, 2025).size(), 1u);
    // The bytes are those of the padded records, in the order read.
    EXPECT_EQ(Bytes(y2026.begin(), y2026.begin() + MovementRecord::kSize), recs[0].encode());

    // Again, and with another value under a key already filed: nothing is added.
    std::vector<MovementRecord> again = recs;
    // A changed value under a key already filed is not written over: the second call adds nothing,
    // counts all 4 as present and leaves the file's bytes identical.
    again[1].INIZIO = 999;
    const LabellerFiling second = FileLabellerRecords(folders_, again);
    EXPECT_EQ(second.added, 0u);
    EXPECT_EQ(second.present, 4u);
    EXPECT_EQ(testing::FileBytes(LabellerYearFilePath(folders_, 2026)), y2026);
    // The lock marker taken for the year file must be gone once filing returns.
    EXPECT_FALSE(FileExists(LockMarkerPath(LabellerYearFilePath(folders_, 2026))));
}

// Four forked processes file at the same moment, over four rounds on four different days. Each
// files 20 shared reports at hour 0 and 10 of its own at hour w+1, so each round adds 20 + 4 × 10
// = 60 records and the file holds 60, 120, 180 and 240 after the rounds.
TEST_F(LabellerFilingTest, WorkstationsFilingAtOnceLoseNothingAndFileEachReportOnce) {
    constexpr int kWorkstations = 4;
    constexpr int kShared = 20;  // the same mail read by every workstation
    constexpr int kOwn = 10;     // reports only one workstation has
    std::size_t expected = 0;
    for (int round = 0; round < 4; ++round) {
        // The day is round + 1 and the time is hour:k:00, so the round, hour and k together fix
        // each key; the shared reports are identical across processes.
        const auto report = [&](int hour, int k) {
            char line[80];
            std::snprintf(line, sizeof line, "0%d-05-2026;%02d:%02d:00;F;%d;1;;;L%d", round + 1,
                          hour, k, k, round);
            return Report(line);
        };
        // The pipe is a start gate. Each child blocks reading one byte, and the parent closing its
        // write end after forking all of them makes every read return at once.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> kids;
        for (int w = 0; w < kWorkstations; ++w) {
            std::vector<MovementRecord> recs;
            for (int k = 0; k < kShared; ++k)
                recs.push_back(report(0, k));
            for (int k = 0; k < kOwn; ++k)
                recs.push_back(report(w + 1, k));
            // The records are built before the fork, so each child carries its own copy.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child closes its copy of the write end; otherwise the read could never see end
            // of file and the child would wait forever.
            if (pid == 0) {
                ::close(go[1]);
                char c;
                (void)!::read(go[0], &c, 1);  // all start together
                // An exception becomes exit status 1 so the parent's status check fails. _exit
                // keeps the child from running the test framework's exit handling and the
                // fixture's destructors on the shared folder.
                try {
                    FileLabellerRecords(folders_, recs);
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            kids.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t pid : kids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        expected += kShared + kWorkstations * kOwn;
        const auto filed = ReadTch(folders_, 2026);
        EXPECT_EQ(filed.size(), expected) << "round " << round;
        // If the set of (time, day) keys is as large as the file, no report was filed twice
        // despite the concurrent writers.
        std::set<std::pair<std::string, double>> keys;
        for (const auto& r : filed)
            keys.insert({r.NUMDOC, r.DATMOV});
        EXPECT_EQ(keys.size(), filed.size()) << "round " << round;
    }
}

// Duplicates are caught inside a single batch too: the second copy counts as present, not added.
TEST_F(LabellerFilingTest, TheSameReportTwiceInOneAttachmentIsFiledOnce) {
    const MovementRecord r = Report("09-05-2026;10:00:00;A;100;200;;;L1");
    const LabellerFiling f = FileLabellerRecords(folders_, {r, r});
    EXPECT_EQ(f.added, 1u);
    EXPECT_EQ(f.present, 1u);
    EXPECT_EQ(ReadTch(folders_, 2026).size(), 1u);
}

// Days count as the same when they differ by less than a tenth: 0.09 matches and 0.11 does not.
// Times are compared trimmed, so padding matches, while one second apart does not.
TEST_F(LabellerFilingTest, DaysCloserThanATenthAreTheSameReport) {
    const MovementRecord a = Report("09-05-2026;10:00:00;A;1;2;;;L1");
    ASSERT_EQ(FileLabellerRecords(folders_, {a}).added, 1u);
    const struct {
        double days;
        const char* time;
        bool same;
    } cases[] = {{0.09, "10:00:00", true},
                 {0.11, "10:00:00", false},
                 {0, "  10:00:00  ", true},
                 {0, "10:00:01", false}};
    for (const auto& c : cases) {
        MovementRecord b = a;
        // DATMOV is a day serial, so adding a fraction moves the time within or past the same day.
        b.DATMOV = a.DATMOV + c.days;
        b.NUMDOC = c.time;
        const LabellerFiling f = FileLabellerRecords(folders_, {b});
        EXPECT_EQ(f.present, c.same ? 1u : 0u) << c.days << " " << c.time;
        EXPECT_EQ(f.added, c.same ? 0u : 1u) << c.days << " " << c.time;
        // After a case that added a record, the file is rebuilt with a alone so the next case is
        // compared against one record only.
        if (!c.same) {  // back to the single first report for the next case
            RemoveFile(LabellerYearFilePath(folders_, 2026));
            ASSERT_EQ(FileLabellerRecords(folders_, {a}).added, 1u);
        }
    }
}

// A year file of 100 bytes of 'x' cannot be read as records. Filing throws before writing, leaves
// the bytes as they were and still removes its lock marker.
TEST_F(LabellerFilingTest, ADamagedYearFileIsNotWrittenTo) {
    const std::string path = LabellerYearFilePath(folders_, 2026);
    Write(path, Bytes(100, 'x'));
    EXPECT_ANY_THROW(FileLabellerRecords(folders_, {Report("09-05-2026;10:00:00;A;1;2;;;L1")}));
    EXPECT_EQ(testing::FileBytes(path), Bytes(100, 'x'));
    EXPECT_FALSE(FileExists(LockMarkerPath(path)));
}

// ReadLabellerExchange reads the text copy kept in the temporary folder. A byte that is not valid
// UTF-8 is read as Windows-1252 and stored as UTF-8.
TEST_F(LabellerFilingTest, ReadsTheSingleByteCopyOfTheTemporaryFolder) {
    const std::string text = ReportText({"09-05-2026;10:00:00;CL 33 \xE8;1;2;;;L1"});
    Write(JoinPath(folders_.temp, kLabellerTextFile), BytesOf(text));
    const LabellerExchange ex = ReadLabellerExchange(folders_);
    EXPECT_EQ(ex.taken, 1u);
    EXPECT_EQ(ex.filing.added, 1u);
    const auto recs = ReadTch(folders_, 2026);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].TBIRRA, "CL 33 \xC3\xA8");  // è, read as Windows-1252
}

// --- attachments ---

TEST(LabellerMime, TakesTheReportsByNameAndDecodesThem) {
    // The report is UTF-16 with a mark, and the extracted bytes must equal it unchanged, so
    // extraction does not decode.
    const Bytes report = Utf16(ReportText({"09-05-2026;10:00:00;A;1;2;;;L1"}), true, true);
    const std::string mail = ReportMail("lavori", "Tue, 12 May 2026 08:00:00 +0200",
                                        {{"foto.jpg", BytesOf("not a report")},
                                         {"exp_data.csv", report},
                                         {"../../Exp_Data.CSV.bak", BytesOf("x")}});
    // The image is left out. The name with path parts, different case and a trailing suffix is
    // still taken, so the match is not plain equality of names.
    const auto got = ExtractLabellerAttachments(BytesOf(mail));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->reports.size(), 2u);
    EXPECT_EQ(got->reports[0], report);
    EXPECT_EQ(got->reports[1], BytesOf("x"));
    EXPECT_FALSE(got->tooLarge);
}

// A mail that is itself the attachment, with no multipart, is still read. Its quoted-printable
// escape becomes one raw byte, and the body keeps its CRLF.
TEST(LabellerMime, QuotedPrintableAndASinglePartMail) {
    const std::string mail =
        "From: a@b.example\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/csv; "
        "name=\"EXP_DATA.CSV\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        "Content-Disposition: attachment; filename=\"EXP_DATA.CSV\"\r\n\r\n"
        "09-05-2026;10:00:00;CL=E8;1;2;;;L1\r\n";
    const auto got = ExtractLabellerAttachments(BytesOf(mail));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->reports.size(), 1u);
    EXPECT_EQ(got->reports[0], BytesOf("09-05-2026;10:00:00;CL\xE8;1;2;;;L1\r\n"));
}

// A mail with no matching attachment still gives a value, with no reports, so it is not treated as
// unreadable.
TEST(LabellerMime, AMailWithoutTheReport) {
    const auto got =
        ExtractLabellerAttachments(BytesOf(ReportMail("x", "", {{"DATI.CSV", BytesOf("1")}})));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->reports.empty());
}

// A mail whose body nests `levels` containers, each the only part of the one
// above, the report at the bottom.
std::string NestedMail(int levels, bool messages) {
    std::string mail = "From: a@b.example\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
    std::string ends;
    for (int i = 0; i < levels; ++i) {
        const std::string b = "b" + std::to_string(i);
        if (messages && i % 2 == 1) {
            mail += "Content-Type: message/rfc822\r\n\r\nSubject: dentro\r\n";
            continue;
        }
        mail += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
        ends = "\r\n--" + b + "--\r\n" + ends;
    }
    mail +=
        "Content-Type: text/csv\r\nContent-Disposition: attachment; "
        "filename=\"EXP_DATA.CSV\"\r\n\r\n09-05-2026;10:00:00;A;1;2;;;L1\r\n";
    return mail + ends;
}

// Six levels of multiparts yield the report. For 100,000 levels either no value or a value with no
// reports and no size flag is accepted, so such a mail is never filed.
TEST(LabellerMime, NestingFarPastAnyMailIsSkippedWithoutExhaustingTheStack) {
    // A few levels, as mail programs nest them: the report is found.
    const auto shallow = ExtractLabellerAttachments(BytesOf(NestedMail(6, false)));
    ASSERT_TRUE(shallow.has_value());
    EXPECT_EQ(shallow->reports.size(), 1u);
    // 100,000 levels of multiparts, and of multiparts and messages in turn: the
    // mail is read without a crash and gives no report, so it is passed over.
    for (const bool messages : {false, true}) {
        SCOPED_TRACE(messages ? "multiparts and messages" : "multiparts");
        const auto deep = ExtractLabellerAttachments(BytesOf(NestedMail(100000, messages)));
        EXPECT_TRUE(!deep.has_value() || (deep->reports.empty() && !deep->tooLarge));
    }
}

// --- the mailbox scan ---

// A mailbox that answers from a script and records what was asked of it.
class ScriptedMailbox : public Mailbox {
public:
    MailOpen opens = MailOpen::Ok;
    std::string openError;
    // An empty optional makes listInbox fail, as when the inbox cannot be listed.
    std::optional<std::string> listing;
    // A UID missing here makes fetch fail.
    std::map<std::uint32_t, Bytes> messages;
    // markDeleted returns false for these UIDs and does not record them.
    std::set<std::uint32_t> refuseStore;

    std::vector<MailEndpoint> endpoints;
    std::vector<std::uint32_t> fetched;
    std::vector<std::uint32_t> marked;
    std::vector<double> listedSince;
    std::vector<std::uint32_t> unread;
    int closes = 0;

    MailOpen open(const MailEndpoint& e, std::string& error) override {
        endpoints.push_back(e);
        error = openError;
        return opens;
    }
    std::optional<std::string> listInbox(double since) override {
        listedSince.push_back(since);
        return listing;
    }
    // Like a server with a size cap, fetch fails for a message larger than the limit passed in.
    std::optional<Bytes> fetch(std::uint32_t uid, std::uint64_t limit) override {
        fetched.push_back(uid);
        const auto it = messages.find(uid);
        if (it == messages.end() || it->second.size() > limit) return std::nullopt;
        return it->second;
    }
    bool markUnread(std::uint32_t uid) override {
        unread.push_back(uid);
        return true;
    }
    bool markDeleted(std::uint32_t uid) override {
        if (refuseStore.count(uid)) return false;
        marked.push_back(uid);
        return true;
    }
    void close() override { ++closes; }
};

// Formats a day serial as an IMAP INTERNALDATE with a fixed time and zone. The serial must decode,
// since DecodeDate's result is dereferenced.
std::string InternalDate(double serial) {
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const CivilDate d = *DecodeDate(serial);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d 09:30:00 +0100", d.day, kMonths[d.month - 1],
                  d.year);
    return buf;
}

// Builds one untagged FETCH answer line carrying UID, FLAGS, INTERNALDATE and RFC822.SIZE; the
// size defaults to 2000 bytes.
std::string FetchLine(std::uint32_t seq, std::uint32_t uid, const std::string& flags,
                      const std::string& date, std::uint64_t size = 2000) {
    return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags +
           ") INTERNALDATE \"" + date + "\" RFC822.SIZE " + std::to_string(size) + ")\r\n";
}

class LabellerMailTest : public ::testing::Test {
protected:
    void SetUp() override { folders_.create(); }

    // STR1[1] is the IMAP host, padded with spaces to test trimming; STR1[2] and STR1[3] are the
    // login. INTERI[1] selects the port: 1 gives 993 with implicit TLS and 0 gives 143 without, as
    // the port test checks.
    void WriteAccount(int imapPort = 1) {
        TableRecord rec;
        TableBlank(rec);
        rec.STR1[1] = "  imap.birrificio.example ";
        rec.STR1[2] = "etichette@birrificio.example";
        rec.STR1[3] = "Pa55-segreta";
        rec.INTERI[1] = imapPort;
        SaveSettingsRecord(JoinPath(folders_.log, kMailAccountFile), rec);
    }
    // Wraps a report as a single UTF-16 little-endian attachment with a mark, named as the
    // labeller names it unless told otherwise.
    std::string Mail(const std::string& report, const std::string& name = "EXP_DATA.CSV") {
        return ReportMail("m", "", {{name, Utf16(report, true, true)}});
    }
    // state_ is kept across calls, so several Run calls in one test act as successive checks of
    // one session.
    LabellerMailReport Run(LabellerTrigger trigger = LabellerTrigger::Activation) {
        return CheckLabellerMail(session_, dialogs_, mailbox_, state_, trigger);
    }

    testing::TempWorkFolder work_;
    Folders folders_ = work_.folders();
    // The clock stands at a fixed time of day, so the scan's day window, counted back from today,
    // is the same on every run.
    FixedClock clock_{EncodeDate(2026, 5, 20) + 0.4};
    // Declared after folders_ and clock_ because it is initialised from them.
    Session session_{folders_, clock_};
    testing::ScriptedDialogs dialogs_;
    ScriptedMailbox mailbox_;
    LabellerMailState state_;
};

TEST_F(LabellerMailTest, WithoutAServerTheWindowOpensOnlyFromTheMenu) {
    // Counts the windows opened so far and checks that each one is the mail account window.
    const auto opens = [this] {
        std::size_t n = 0;
        for (const auto& s : dialogs_.shown) {
            if (s.kind == "open") {
                EXPECT_EQ(s.text, kMailAccountWindow);
                ++n;
            }
        }
        return n;
    };
    // No account at all, then an account whose IMAP server is blank.
    for (const bool blankAccount : {false, true}) {
        SCOPED_TRACE(blankAccount);
        dialogs_.clear();
        if (blankAccount) {
            TableRecord rec;
            TableBlank(rec);
            // The SMTP host is set but the IMAP host is only spaces, which must count as no server
            // once trimmed.
            rec.STR1[0] = "smtp.birrificio.example";
            rec.STR1[1] = "   ";
            SaveSettingsRecord(JoinPath(folders_.log, kMailAccountFile), rec);
        }
        // A start and the activations after it open nothing unexplained.
        EXPECT_FALSE(Run().accountWindowOpened);
        EXPECT_FALSE(Run().accountWindowOpened);
        EXPECT_EQ(opens(), 0u);
        // From the menu the user asked for it: every time.
        EXPECT_TRUE(Run(LabellerTrigger::Menu).accountWindowOpened);
        EXPECT_TRUE(Run(LabellerTrigger::Menu).accountWindowOpened);
        EXPECT_EQ(opens(), 2u);
        EXPECT_TRUE(mailbox_.endpoints.empty());
    }
}

TEST_F(LabellerMailTest, TheAccountGivesServerPortTlsAndLogin) {
    WriteAccount(1);
    // An empty listing lets each run end right after listing.
    mailbox_.listing = "";
    Run();
    WriteAccount(0);
    Run();
    ASSERT_EQ(mailbox_.endpoints.size(), 2u);
    EXPECT_EQ(mailbox_.endpoints[0].host, "imap.birrificio.example");
    EXPECT_EQ(mailbox_.endpoints[0].port, 993);
    EXPECT_TRUE(mailbox_.endpoints[0].implicitTls);
    EXPECT_EQ(mailbox_.endpoints[0].user, "etichette@birrificio.example");
    EXPECT_EQ(mailbox_.endpoints[0].password, "Pa55-segreta");
    EXPECT_EQ(mailbox_.endpoints[0].workingFolder, folders_.work);
    EXPECT_EQ(mailbox_.endpoints[1].port, 143);
    EXPECT_FALSE(mailbox_.endpoints[1].implicitTls);
    // A busy depth back at 0 shows every busy indicator raised during the run was lowered.
    EXPECT_EQ(dialogs_.busyDepth, 0);
}

TEST_F(LabellerMailTest, LoginFailureShowsTheCleanedErrorWithoutThePassword) {
    WriteAccount();
    mailbox_.opens = MailOpen::LoginFailed;
    // The error holds CR, LF, a tab and the password. The shown message drops the control
    // characters, masks the password with *** and adds the "ERRORE: " prefix.
    mailbox_.openError = "Login denied\r\n\tfor Pa55-segreta";
    Run();
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{"ERRORE: Login deniedfor ***"});
    EXPECT_EQ(dialogs_.busyDepth, 0);
    // Pins which bytes CleanMailError removes: 0x01 and CR go, while 0x0E stays.
    EXPECT_EQ(CleanMailError("a\x01"
                             "b\x0D"
                             "c\x0E",
                             ""),
              "abc\x0E");
}

TEST_F(LabellerMailTest, FolderListFailureHasItsMessageAndMissingInboxNone) {
    WriteAccount();
    mailbox_.opens = MailOpen::FoldersFailed;
    Run();
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{kFoldersFailed});
    dialogs_.clear();
    mailbox_.opens = MailOpen::Ok;
    // A missing inbox ends the check with no message and no fetch.
    mailbox_.listing = std::nullopt;
    Run();
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_TRUE(mailbox_.fetched.empty());
}

// The listing is walked from its last line back. Flagged-deleted mail, mail with an unreadable
// date and mail over kMaxLabellerMessage are skipped unfetched. A mail 31 days old stops the scan,
// so the one before it is never looked at. Only mail whose report was filed is marked deleted, and
// a refused mark lands in notMarked.
TEST_F(LabellerMailTest, ScansNewestFirstAndMarksOnlyWhatWasFiled) {
    WriteAccount();
    const double today = clock_.today();
    const std::string good = ReportText({"18-05-2026;10:00:00;A;100;200;;;L1"});
    // Sequence numbers deliberately out of step with the UIDs.
    mailbox_.listing =
        "* OK still here\r\n" + FetchLine(1, 101, "\\Seen", InternalDate(today - 40)) +
        FetchLine(2, 102, "", InternalDate(today - 31)) +             // stops the scan
        FetchLine(3, 103, "", InternalDate(today - 29)) +             // good, 29 days: taken
        FetchLine(4, 104, "", "32-Foo-2026 99:00:00 +0000") +         // unreadable: skipped
        FetchLine(5, 105, "\\Seen \\DELETED", InternalDate(today)) +  // processed before
        FetchLine(6, 106, "", InternalDate(today), kMaxLabellerMessage + 1) +  // too large
        FetchLine(7, 107, "", InternalDate(today)) +  // UTF-16 of odd length: its lines taken
        FetchLine(8, 108, "", InternalDate(today)) +  // no report attached
        FetchLine(9, 109, "", InternalDate(today)) +  // store refused
        FetchLine(10, 110, "", InternalDate(today - 1));
    mailbox_.messages[101] = BytesOf(Mail(ReportText({"01-04-2026;07:00:00;Z;1;1;;;OLD"})));
    mailbox_.messages[102] = BytesOf(Mail(ReportText({"01-04-2026;08:00:00;Z;1;1;;;OLD"})));
    mailbox_.messages[103] = BytesOf(Mail(ReportText({"21-04-2026;09:00:00;Q;1;1;;;L9"})));
    mailbox_.messages[104] = BytesOf(Mail(good));
    mailbox_.messages[106] = BytesOf(Mail(good));
    // Removing the last byte makes the UTF-16 report odd in length; its complete lines are still
    // filed and the mail is marked.
    Bytes cut = Utf16(ReportText({"19-05-2026;10:00:00;B;1;1;;;L2"}), true, true);
    cut.pop_back();
    mailbox_.messages[107] = BytesOf(ReportMail("cut", "", {{"EXP_DATA.CSV", cut}}));
    mailbox_.messages[108] = BytesOf(Mail(good, "ALTRO.CSV"));
    mailbox_.messages[109] = BytesOf(Mail(ReportText({"19-05-2026;11:00:00;C;1;1;;;L3"})));
    // A hostile name: compared, never a path.
    mailbox_.messages[110] = BytesOf(Mail(good, "../../../exp_data.csv"));
    mailbox_.refuseStore = {109};

    // Four lots are filed: from 110, 107, 109 and 103. Mail 109's records stay filed though its
    // mark was refused, and 108 is fetched but neither marked nor listed as not marked, since it
    // had no report.
    const LabellerMailReport r = Run();
    EXPECT_EQ(mailbox_.fetched, (std::vector<std::uint32_t>{110, 109, 108, 107, 103}));
    EXPECT_EQ(mailbox_.marked, (std::vector<std::uint32_t>{110, 107, 103}));
    EXPECT_EQ(r.filedAndMarked, (std::vector<std::uint32_t>{110, 107, 103}));
    EXPECT_EQ(r.notMarked, (std::vector<std::uint32_t>{109}));
    const auto recs = ReadTch(folders_, 2026);
    std::set<std::string> lots;
    for (const auto& rec : recs)
        lots.insert(rec.LMOSTO);
    EXPECT_EQ(lots, (std::set<std::string>{"L1", "L2", "L3", "L9"}));
    EXPECT_EQ(recs.size(), 4u);
    EXPECT_EQ(r.recordsAdded, 4u);
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_EQ(mailbox_.closes, 1);
    EXPECT_EQ(dialogs_.busyDepth, 0);
    // The hostile attachment name is only compared, so nothing is written at that relative path;
    // the scratch copies use the fixed names checked next.
    EXPECT_FALSE(FileExists(JoinPath(folders_.temp, "../../../exp_data.csv")));
    EXPECT_FALSE(FileExists(JoinPath(folders_.temp, "../../../EXP_DATA.CSV")));
    // The scratch copies have our names, in the temporary folder.
    EXPECT_TRUE(FileExists(JoinPath(folders_.temp, kLabellerAttachmentFile)));
    EXPECT_TRUE(FileExists(JoinPath(folders_.temp, kLabellerTextFile)));
}

TEST_F(LabellerMailTest, AReportThatCannotBeFiledLeavesTheMailUnmarked) {
    WriteAccount();
    // Ten bytes of 'x' make the year file unreadable, so filing fails.
    Write(LabellerYearFilePath(folders_, 2026), Bytes(10, 'x'));  // damaged
    mailbox_.listing = FetchLine(1, 7, "", InternalDate(clock_.today()));
    mailbox_.messages[7] = BytesOf(Mail(ReportText({"18-05-2026;10:00:00;A;1;2;;;L1"})));
    Run();
    // Filing failed, so the mail is not deleted, no message is shown and the damaged file is left
    // as it was.
    EXPECT_TRUE(mailbox_.marked.empty());
    EXPECT_TRUE(dialogs_.messages().empty());  // ends silently
    EXPECT_EQ(testing::FileBytes(LabellerYearFilePath(folders_, 2026)), Bytes(10, 'x'));
}

TEST_F(LabellerMailTest, AMailReadByTheCheckIsLeftAsUnreadAsItWas) {
    WriteAccount();
    const double today = clock_.today();
    // The fetch may set the seen flag, so the check calls markUnread on each mail that was not
    // seen before. That covers a mail with no report, a filed one and one whose fetch fails (UID
    // 23 has no message), but not the one already seen.
    mailbox_.listing = FetchLine(1, 20, "", InternalDate(today)) +           // no report
                       FetchLine(2, 21, "\\Seen", InternalDate(today)) +     // read before
                       FetchLine(3, 22, "\\Flagged", InternalDate(today)) +  // filed
                       FetchLine(4, 23, "", InternalDate(today));            // fetch fails
    const std::string good = ReportText({"18-05-2026;10:00:00;A;100;200;;;L1"});
    mailbox_.messages[20] = BytesOf(Mail(good, "ALTRO.CSV"));
    mailbox_.messages[21] = BytesOf(Mail(good, "ALTRO.CSV"));
    mailbox_.messages[22] = BytesOf(Mail(good));
    Run();
    EXPECT_EQ(mailbox_.fetched, (std::vector<std::uint32_t>{23, 22, 21, 20}));
    EXPECT_EQ(mailbox_.unread, (std::vector<std::uint32_t>{23, 22, 20}));
    EXPECT_EQ(mailbox_.marked, (std::vector<std::uint32_t>{22}));
}

TEST_F(LabellerMailTest, OnlyTheDaysThatCanStillBeTakenAreListed) {
    WriteAccount();
    mailbox_.listing = "";
    // A mail 30 days old ends the scan, so the listing starts 29 days before the clock's day.
    Run();
    // A mail of 30 days ago ends the scan: the listing starts the day after.
    EXPECT_EQ(mailbox_.listedSince, std::vector<double>{EncodeDate(2026, 4, 21)});
}

// The lowest UID is taken across all SEARCH lines, with the keyword in any case. A trailing MODSEQ
// group is ignored, but a 0 or a non-number makes the whole answer give no UID. An empty SEARCH
// gives no UID too, and other untagged lines are passed over.
TEST(LabellerListing, SearchAnswersAndTheirDates) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> answers = {
        {"* SEARCH 40001 39990 40100\r\n", 39990},
        {"* search 7\r\n* SEARCH 5 9\r\n", 5},
        {"* SEARCH\r\n", std::nullopt},
        {"", std::nullopt},
        {"* SEARCH 12 14 (MODSEQ 917162500)\r\n", 12},
        {"* 3 FETCH (UID 2)\r\n* SEARCH 0 x 8\r\n", std::nullopt},
        {"* OK [UIDNEXT 9] Predicted next UID\r\n* SEARCH 8\r\n", 8},
    };
    for (const auto& [answer, lowest] : answers)
        EXPECT_EQ(LowestSearchUid(answer), lowest) << answer;
    // The day is written without a leading zero, followed by the English three-letter month.
    EXPECT_EQ(ImapSearchDate(EncodeDate(2026, 3, 7)), "7-Mar-2026");
    EXPECT_EQ(ImapSearchDate(EncodeDate(2025, 12, 31)), "31-Dec-2025");
}

// Only FETCH lines with a nonzero UID are kept, returned by UID from highest down. The flags and
// date may come in any order, and month names match in any case. A line cut by a literal still
// gives its UID, and a bare LF ends a line as CRLF does.
TEST(LabellerListing, ReadsTheFetchAnswer) {
    const std::string r =
        "* 2 FETCH (UID 20 FLAGS (\\Seen \\Deleted) INTERNALDATE \" 3-Dec-2026 03:08:27 +0000\" "
        "RFC822.SIZE 71)\r\n"
        "* 1 FETCH (FLAGS () UID 7 RFC822.SIZE 30 INTERNALDATE \"13-dec-2026 03:08:27 -0500\")\r\n"
        "* 3 FETCH (FLAGS (\\Seen) INTERNALDATE \"13-Dec-2026 03:08:27 +0000\")\r\n"  // no UID
        "* 4 FETCH (UID 0 FLAGS ())\r\n"                                              // UID 0
        "* 5 FETCH (UID 30 BODY[] {12}\r\n"                                           // literal
        "* 6 EXISTS\r\n"
        "* 7 FETCH (UID 40 FLAGS (\\Deletedx) INTERNALDATE \"31-Feb-2026 00:00:00 +0000\")\n"
        "A003 OK done\r\n";
    const auto list = ParseMailListing(r);
    ASSERT_EQ(list.size(), 4u);
    // "\Deletedx" is not the deleted flag, so flags must match whole. An impossible day leaves
    // arrival empty but keeps the entry.
    EXPECT_EQ(list[0].uid, 40u);
    EXPECT_FALSE(list[0].deleted);
    EXPECT_FALSE(list[0].arrival.has_value());
    EXPECT_EQ(list[1].uid, 30u);
    EXPECT_EQ(list[2].uid, 20u);
    EXPECT_TRUE(list[2].deleted);
    EXPECT_EQ(list[2].arrival, EncodeDate(2026, 12, 3));
    EXPECT_EQ(list[2].size, 71u);
    EXPECT_EQ(list[3].uid, 7u);
    EXPECT_EQ(list[3].arrival, EncodeDate(2026, 12, 13));
    EXPECT_TRUE(list[3].hasSize);
    // A date alone, with no time, parses, while spaces in place of dashes do not.
    EXPECT_EQ(ParseInternalDate("13-Dec-2026"), EncodeDate(2026, 12, 13));
    EXPECT_FALSE(ParseInternalDate("13 Dec 2026").has_value());
    EXPECT_FALSE(ParseInternalDate("").has_value());
}

// --- the account window ---

TEST(MailAccountWindow, StartsWithTheDefaultsAndSavesTrimmedTexts) {
    testing::TempWorkFolder work;
    Folders folders = work.folders();
    folders.create();
    FixedClock clock(EncodeDate(2026, 5, 20));
    Session session(folders, clock);
    testing::ScriptedDialogs dialogs;
    {
        MailAccountForm form(session, dialogs);
        form.open();
        EXPECT_EQ(form.caption(), "Impostazioni della casella di posta elettronica");
        EXPECT_EQ(form.text("ST1250_0"), "");
        EXPECT_EQ(form.text("INTERI_0"), "1");  // 465
        EXPECT_EQ(form.text("INTERI_1"), "1");  // 993
        EXPECT_EQ(form.text("INTERI_2"), "1");
        EXPECT_EQ(form.text("INTERI_3"), "1");
        // The password field is of the secret kind.
        EXPECT_EQ(form.field("ST1250_3")->kind, FieldKind::Secret);
        form.keyPressed();
        form.type("ST1250_0", " SMTP.Birrificio.example ");
        form.type("ST1250_1", " imap.birrificio.example ");
        form.type("ST1250_2", " Etichette@Birrificio.example");
        form.type("ST1250_3", " Pa55 ");
        form.type("INTERI_0", "2");
        form.type("INTERI_1", "0");
        form.type("INTERI_2", "0");
        // Host and user texts are saved trimmed and lower-cased; the password is only trimmed,
        // keeping its case.
        form.confirm();
        EXPECT_TRUE(form.closed());
    }
    const std::string path = JoinPath(folders.log, kMailAccountFile);
    // The account file holds exactly one TableRecord, and its lock marker is gone after saving.
    EXPECT_EQ(testing::FileBytes(path).size(), TableRecord::kSize);
    TableRecord rec = *ReadSettingsRecord(path);
    TableTrim(rec);
    EXPECT_EQ(rec.STR1[0], "smtp.birrificio.example");
    EXPECT_EQ(rec.STR1[1], "imap.birrificio.example");
    EXPECT_EQ(rec.STR1[2], "etichette@birrificio.example");
    EXPECT_EQ(rec.STR1[3], "Pa55");
    EXPECT_EQ(rec.INTERI[0], 2);
    EXPECT_EQ(rec.INTERI[1], 0);
    EXPECT_EQ(rec.INTERI[2], 0);
    EXPECT_EQ(rec.INTERI[3], 1);
    EXPECT_FALSE(FileExists(LockMarkerPath(path)));

    // A second form loads the saved values, and abandon leaves the file unchanged.
    MailAccountForm again(session, dialogs);
    again.open();
    EXPECT_EQ(again.text("ST1250_1"), "imap.birrificio.example");
    EXPECT_EQ(again.text("ST1250_3"), "Pa55");
    EXPECT_EQ(again.text("INTERI_0"), "2");
    EXPECT_EQ(again.text("INTERI_1"), "0");
    EXPECT_EQ(again.text("INTERI_2"), "0");
    again.abandon();
    EXPECT_EQ(ReadSettingsRecord(path)->INTERI[0], 2);
    EXPECT_TRUE(dialogs.messages().empty());  // the password is never shown
}

}  // namespace
}  // namespace veltrano

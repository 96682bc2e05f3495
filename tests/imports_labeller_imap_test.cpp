// The labeller mail check against a real IMAP server on loopback: a private
// dovecot started by the test with a test CA made here, a non-root mail user and
// mails whose reports come in every encoding the labeller's export may take.
// Needs root (to start the server and own the mail user); skipped otherwise.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/dates.h"
#include "core/record_file.h"
#include "imports/labeller_filing.h"
#include "imports/labeller_mail.h"
#include "platform/curl_mailbox.h"
#include "platform/tls_trust.h"
#include "shell/clock.h"
#include "shell_support.h"
#include "support/labeller_fixture.h"

namespace veltrano {
namespace {

using testing::BytesOf;
using testing::ReportMail;
using testing::ReportText;
using testing::Utf16;

// Tests the labeller mail check over real IMAP on loopback. ImapServer builds a dovecot instance
// in a temporary folder with its own CAs, server certificate, password file and maildir, picks two
// free ports, starts it and waits until both listen and the master has written its pid. Mail is
// delivered by writing maildir files directly and inspected through doveadm; LoopbackMailbox wraps
// CurlMailbox, moving the account's port onto the server's and recording ports, listing dates and
// fetched UIDs. The fixture starts the server in SetUp, skipping when it cannot, and trusts the
// test CA; each test writes the account before calling Check. A last test drives a hand-written
// plain server on a thread to show no login leaves without TLS.
constexpr const char* kMailUser = "veltranomail";
constexpr const char* kLogin = "etichette@birrificio.example";
constexpr const char* kPassword = "Pa55-segreta";

// Output is discarded; the result is -1 when system() cannot run the shell, otherwise the
// command's exit status, which callers compare with 0.
int Run(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

// Collects all of a command's standard output through popen; an empty string when the pipe cannot
// be opened, which the pid wait in start reads as 0 through atoi.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode writes mails and certificates byte for byte, CRLF line ends included; the
    // temporary stream flushes and closes at the end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

// Binding to port 0 has the kernel choose an unused loopback port, read back through getsockname;
// the socket is closed at once so the server can take the port.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A successful connect means something listens on the loopback port; start polls this until both
// server ports answer.
bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A dovecot of its own: configuration, certificates, passwords and mail below
// one temporary folder; started and stopped by its process id.
class ImapServer {
public:
    // Temporary folder holding configuration, keys, password file, run state and mail; removed by
    // stop.
    std::string root;
    // implicitPort speaks TLS from the first byte; starttlsPort is the plain listener that
    // upgrades.
    int implicitPort = 0;
    int starttlsPort = 0;
    std::string failure;  // why it could not start

    // Each failing step returns through fail, leaving failure set for the skip message; on success
    // both ports accept connections and pid_ holds the master's process id.
    bool start() {
        if (::geteuid() != 0) return fail("not root");
        if (!FileExists("/usr/sbin/dovecot")) return fail("dovecot not installed");
        // Tests run side by side may both create it: only its existence counts.
        if (::getpwnam(kMailUser) == nullptr) {
            Run(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
                kMailUser);
        }
        // Looked up again after the attempt; a missing user or uid 0 aborts, as the configuration
        // accepts uids from 1 up.
        const passwd* pw = ::getpwnam(kMailUser);
        if (pw == nullptr || pw->pw_uid == 0) return fail("cannot create the mail user");
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        char pattern[] = "/tmp/vlt-imap-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return fail("mkdtemp");
        root = pattern;
        ::chmod(root.c_str(), 0755);
        const std::string r = root + "/";
        // The test CA, the server's certificate for localhost, and another CA.
        WriteText(r + "server.ext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        const std::string ca =
            "-addext basicConstraints=critical,CA:TRUE -addext "
            "keyUsage=critical,keyCertSign";
        // Two self-signed CAs, the second for the refusal test, then a key and request for
        // localhost signed by the test CA with the names from server.ext; any failing command
        // aborts the start.
        if (Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test Mail CA' " + ca +
                " -keyout " + r + "ca.key -out " + r + "ca.pem") != 0 ||
            Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Other CA' " + ca +
                " -keyout " + r + "other.key -out " + r + "other.pem") != 0 ||
            Run("openssl req -newkey rsa:2048 -nodes -subj '/CN=localhost' -keyout " + r +
                "server.key -out " + r + "server.csr") != 0 ||
            Run("openssl x509 -req -in " + r + "server.csr -CA " + r + "ca.pem -CAkey " + r +
                "ca.key -set_serial 7 -days 2 -extfile " + r + "server.ext -out " + r +
                "server.pem") != 0) {
            return fail("openssl");
        }
        ::chmod((r + "server.key").c_str(), 0644);
        // One passwd-file entry with the password in the PLAIN scheme and the remaining fields
        // empty.
        WriteText(r + "passwd", std::string(kLogin) + ":{PLAIN}" + kPassword + "::::::\n");
        maildir_ = r + "mail/" + kLogin;
        // The empty suffix is the maildir itself; it and its three subfolders belong to the mail
        // user, the identity the server writes mail with.
        for (const char* d : {"", "/cur", "/new", "/tmp"}) {
            MakeFolders(maildir_ + d);
            if (::chown((maildir_ + d).c_str(), uid_, gid_) != 0) return fail("chown");
        }
        ::chmod((r + "mail").c_str(), 0755);
        // Two distinct ports: FreePort may hand back the same one twice, so it is drawn again
        // until they differ.
        implicitPort = FreePort();
        starttlsPort = FreePort();
        while (starttlsPort == implicitPort)
            starttlsPort = FreePort();
        MakeFolders(r + "run");
        conf_ = r + "dovecot.conf";
        WriteText(conf_, "base_dir = " + r + "run\nstate_dir = " + r + "run\nlog_path = " + r +
                             "dovecot.log\nprotocols = imap\nlisten = 127.0.0.1\n"
                             "ssl = required\nssl_cert = <" +
                             r + "server.pem\nssl_key = <" + r +
                             "server.key\nssl_min_protocol = TLSv1.2\n"
                             "disable_plaintext_auth = yes\nauth_mechanisms = plain login\n"
                             "first_valid_uid = 1\nmail_location = maildir:" +
                             r + "mail/%u\npassdb {\n  driver = passwd-file\n  args = " + r +
                             "passwd\n}\nuserdb {\n  driver = static\n  args = uid=" +
                             std::to_string(uid_) + " gid=" + std::to_string(gid_) + " home=" + r +
                             "mail/%u\n}\nservice imap-login {\n"
                             "  inet_listener imap {\n    address = 127.0.0.1\n    port = " +
                             std::to_string(starttlsPort) +
                             "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n"
                             "    port = " +
                             std::to_string(implicitPort) +
                             "\n    ssl = yes\n  }\n  chroot =\n}\nservice anvil {\n"
                             "  chroot =\n}\n");
        if (Run("/usr/sbin/dovecot -c " + conf_) != 0) return fail("dovecot did not start");
        // One 10 s deadline covers both the listening wait and the pid wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(Accepts(implicitPort) && Accepts(starttlsPort))) {
            if (std::chrono::steady_clock::now() > until) return fail("dovecot not listening");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The master listens before it writes its process id: wait for both.
        while ((pid_ = std::atoi(Output("cat " + r + "run/master.pid 2>/dev/null").c_str())) <= 0) {
            if (std::chrono::steady_clock::now() > until) {
                Run("/usr/sbin/dovecot -c " + conf_ + " stop");
                return fail("no master.pid");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // SIGTERM the master, then probe it with signal 0 every 50 ms for at most 100 tries, 5 s,
    // until it is gone; the folder is removed either way, also after a failed start where pid_ is
    // still 0.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 100 && ::kill(pid_, 0) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            pid_ = 0;
        }
        if (!root.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }

    // Puts a mail in INBOX as arrived `daysAgo` days ago (the arrival date is
    // the file's time) and lets the server give it the next UID.
    void deliver(const std::string& mail, double daysAgo, bool deleted = false) {
        // count_ makes each file name unique and predicts the UID: after n deliveries with UIDs
        // from 1, uidnext is n + 1, expunges leaving it unchanged.
        ++count_;
        const std::string name =
            std::to_string(1700000000 + count_) + ".M" + std::to_string(count_) + "P1.veltrano";
        // Written under tmp, timestamped and given to the mail user before the rename, so the
        // server never sees a partial or root-owned mail.
        const std::string tmp = maildir_ + "/tmp/" + name;
        WriteText(tmp, mail);
        // Seconds since the epoch less the days asked, e.g. 40 days is 3456000 seconds earlier;
        // used as both access and modification time.
        const double when =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count() -
            daysAgo * 86400.0;
        timeval times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
        times[0].tv_usec = times[1].tv_usec = 0;
        ::utimes(tmp.c_str(), times);
        ASSERT_EQ(::chown(tmp.c_str(), uid_, gid_), 0);
        // A deleted mail goes to cur with the maildir flags S and T, which the server shows as
        // \Seen and \Deleted; the others arrive in new.
        const std::string dest =
            deleted ? maildir_ + "/cur/" + name + ":2,ST" : maildir_ + "/new/" + name;
        ASSERT_EQ(::rename(tmp.c_str(), dest.c_str()), 0);
        // Asking for uidnext makes the server take the mail in now, so UIDs follow delivery order,
        // and checks it gave the expected one.
        const std::string status =
            Output("doveadm -c " + conf_ + " mailbox status -u " + kLogin + " uidnext INBOX");
        ASSERT_NE(status.find("uidnext=" + std::to_string(count_ + 1)), std::string::npos)
            << status;
    }

    // Removes a message for good: the sequence numbers after it no longer match
    // the UIDs.
    void expunge(std::uint32_t uid) {
        // By UID through the server's own tool, so its index drops the message; UIDs are not
        // reused, so later deliveries keep counting up.
        ASSERT_EQ(Run("doveadm -c " + conf_ + " expunge -u " + kLogin + " mailbox INBOX uid " +
                      std::to_string(uid)),
                  0);
    }

    // The UIDs of INBOX flagged \Deleted, as the server says.
    std::set<std::uint32_t> deletedUids() const { return flaggedUids("\\Deleted"); }
    // The UIDs of INBOX carrying a flag, as the server says.
    std::set<std::uint32_t> flaggedUids(const std::string& flag) const {
        // doveadm prints a uid: line then a flags: line per message; the last uid seen is added
        // when its flags line contains the flag as a substring.
        const std::string out = Output("doveadm -c " + conf_ + " fetch -u " + kLogin +
                                       " 'uid flags' mailbox INBOX all");
        std::set<std::uint32_t> uids;
        std::uint32_t uid = 0;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(start, end - start);
            if (line.rfind("uid: ", 0) == 0)
                uid = static_cast<std::uint32_t>(std::stoul(line.substr(5)));
            if (line.rfind("flags: ", 0) == 0 && line.find(flag) != std::string::npos) {
                uids.insert(uid);
            }
            start = end + 1;
        }
        return uids;
    }
    std::size_t messages() const {
        // Reads messages=N from the status output; 0 when the field is absent, e.g. when doveadm
        // failed.
        const std::string out =
            Output("doveadm -c " + conf_ + " mailbox status -u " + kLogin + " messages INBOX");
        const auto at = out.find("messages=");
        return at == std::string::npos ? 0 : std::stoul(out.substr(at + 9));
    }

private:
    // Always false, so start can return fail(...) in one step.
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    // Master process id read from master.pid; 0 until known and after stop.
    pid_t pid_ = 0;
    int count_ = 0;
    std::string conf_;
    std::string maildir_;
};

// The account's ports (143, 993) are those of the test's server.
class LoopbackMailbox : public Mailbox {
public:
    LoopbackMailbox(int implicitPort, int starttlsPort)
        : implicit_(implicitPort), starttls_(starttlsPort) {}
    MailOpen open(const MailEndpoint& e, std::string& error) override {
        // The endpoint is copied, so only the local copy gets the test port, chosen by the TLS
        // mode, and recorded in ports.
        MailEndpoint local = e;
        local.port = e.implicitTls ? implicit_ : starttls_;
        ports.push_back(local.port);
        return real_.open(local, error);
    }
    std::optional<std::string> listInbox(double since) override {
        // Listing dates and fetched UIDs are recorded before the call is passed on, so a failing
        // call is still counted.
        listedSince.push_back(since);
        return real_.listInbox(since);
    }
    std::optional<Bytes> fetch(std::uint32_t uid, std::uint64_t limit) override {
        fetched.push_back(uid);
        return real_.fetch(uid, limit);
    }
    // Marking and close pass straight through unrecorded; the tests read flags back from the
    // server instead.
    bool markUnread(std::uint32_t uid) override { return real_.markUnread(uid); }
    bool markDeleted(std::uint32_t uid) override { return real_.markDeleted(uid); }
    void close() override { real_.close(); }

    // Public so tests can read what the check asked of the server.
    std::vector<int> ports;
    std::vector<std::uint32_t> fetched;
    std::vector<double> listedSince;

private:
    CurlMailbox real_;
    int implicit_;
    int starttls_;
};

class LabellerImapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When the server cannot start, stop still removes whatever folder it created before the
        // test is skipped.
        if (!server_.start()) {
            server_.stop();
            GTEST_SKIP() << "no IMAP server for the test: " << server_.failure;
        }
        folders_.create();
        // Every test starts trusting the test CA; the refusal test replaces it with the other one.
        TrustCa("ca.pem");
    }
    void TearDown() override { server_.stop(); }

    void TrustCa(const std::string& name) {
        // A missing PEM fails the test before anything is written to the work folder's extra-CA
        // file.
        const auto pem = ReadWholeFile(server_.root + "/" + name);
        ASSERT_TRUE(pem.has_value());
        MakeFolders(folders_.datiGen);
        ReplaceFileAtomically(JoinPath(folders_.work, kExtraCaFile), *pem);
    }
    // The tests pass 1 for TLS from the first byte and 0 for STARTTLS; LoopbackMailbox then puts
    // the matching server port in place.
    void WriteAccount(int imapPort, const std::string& password = kPassword) {
        TableRecord rec;
        TableBlank(rec);
        rec.STR1[1] = "localhost";
        rec.STR1[2] = kLogin;
        rec.STR1[3] = password;
        rec.INTERI[1] = imapPort;
        SaveSettingsRecord(JoinPath(folders_.log, kMailAccountFile), rec);
    }
    LabellerMailReport Check() {
        // A fresh LoopbackMailbox per check, so fetched_ holds only this check's UIDs; session_,
        // dialogs_ and state_ carry over between checks in one test.
        LoopbackMailbox mailbox(server_.implicitPort, server_.starttlsPort);
        LabellerMailReport r =
            CheckLabellerMail(session_, dialogs_, mailbox, state_, LabellerTrigger::Activation);
        fetched_ = mailbox.fetched;
        return r;
    }
    std::vector<MovementRecord> Filed(int year) {
        return ReadTrimmedMovements(
            RecordFile::OpenIfPresent(LabellerYearFilePath(folders_, year), MovementRecord::kSize));
    }

    // Declaration order matters: folders_ is built from work_, and session_ from folders_ and
    // clock_, so these must stay below them.
    ImapServer server_;
    testing::TempWorkFolder work_;
    Folders folders_ = work_.folders();
    SystemClock clock_;
    Session session_{folders_, clock_};
    testing::ScriptedDialogs dialogs_;
    LabellerMailState state_;
    std::vector<std::uint32_t> fetched_;
};

std::string Mail(const std::string& subject, const Bytes& report,
                 const std::string& name = "EXP_DATA.CSV",
                 const std::string& date = "Mon, 10 Mar 2025 18:00:00 +0100") {
    // One mail with a single attachment, by default named EXP_DATA.CSV and carrying a valid Date
    // header.
    return ReportMail(subject, date, {{name, report}});
}

TEST_F(LabellerImapTest, FilesEveryEncodingOnceAndMarksOnlyWhatWasFiled) {
    // A UTF-16 report with its last byte dropped, so its length is odd.
    Bytes cut = Utf16(ReportText({"07-03-2025;09:00:00;CUT;1;1;;;TAGLIATO"}), true, true);
    cut.pop_back();
    std::string huge =
        Mail("grande", Utf16(ReportText({"07-03-2025;10:00:00;BIG;1;1;;;GRANDE"}), true, true));
    // An extra text part of kMaxLabellerMessage bytes before the closing boundary pushes the mail
    // over the limit, so it is never fetched.
    huge.insert(huge.find("--=_confine_--"), "--=_confine_\r\nContent-Type: text/plain\r\n\r\n" +
                                                 std::string(kMaxLabellerMessage, 'x') + "\r\n");
    // A first mail removed: from here on a message's sequence number is its UID
    // less one, so a request by sequence number would reach the wrong message.
    server_.deliver(Mail("u0", BytesOf(ReportText({"01-03-2025;05:00:00;F;1;1;;;TOLTO"}))), 1);
    server_.expunge(1);
    // In arrival order: each gets the next UID.
    server_.deliver(Mail("u1", BytesOf(ReportText({"01-03-2025;06:00:00;F;1;1;;;MAI"}))), 2);
    server_.deliver(
        Mail("u2", Utf16(ReportText({"01-03-2025;07:00:00;F;1;1;;;VECCHIO"}), true, true)),
        40);  // 30 days or more: the scan stops here
    server_.deliver(
        Mail("u3", Utf16(ReportText({"03-03-2025;08:00:00;BOTT. 33 CL;1200;3600;;;LE-1",
                                     "03-03-2025;09:30:00;BOTT. 33 CL;800;3400;;;LE-2"}),
                         true, true)),
        9);
    server_.deliver(
        Mail("u4", Utf16(ReportText({"04-03-2025;08:00:00;FUSTO \xE2\x82\xAC;10;60;;;BE-1"}), false,
                         false)),
        8);
    server_.deliver(
        Mail("u5", BytesOf(ReportText({"05-03-2025;08:00:00;LATTINA \xC3\xA8;500;4000;;;U8-1"}))),
        7);
    // Its second line repeats u3's LE-1 line, which is filed only once.
    server_.deliver(
        Mail("u6", BytesOf(ReportText({"06-03-2025;08:00:00;CARTONE \xE8;24;240;;;W-1",
                                       "03-03-2025;08:00:00;BOTT. 33 CL;1200;3600;;;LE-1"}))),
        6);
    // A Date header that is no date does not stop the filing: DATA-X is filed.
    server_.deliver(
        Mail("u7", Utf16(ReportText({"07-03-2025;08:00:00;F;1;1;;;DATA-X"}), true, true),
             "EXP_DATA.CSV", "questa non e' una data"),
        5);
    server_.deliver(huge, 4);
    // UID 10, already \Seen and \Deleted on arrival.
    server_.deliver(Mail("u9", Utf16(ReportText({"07-03-2025;11:00:00;F;1;1;;;GIA"}), true, true)),
                    3, /*deleted=*/true);
    // Another attachment name: fetched, nothing filed, so never marked deleted.
    server_.deliver(
        Mail("u10", BytesOf(ReportText({"07-03-2025;12:00:00;F;1;1;;;ALTRO"})), "ALTRO.CSV"), 2);
    server_.deliver(Mail("u11", cut), 1);
    // Twelve delivered, one expunged.
    ASSERT_EQ(server_.messages(), 11u);
    ASSERT_EQ(server_.deletedUids(), (std::set<std::uint32_t>{10}));

    WriteAccount(1);  // 993: TLS from the first byte
    const LabellerMailReport first = Check();
    EXPECT_TRUE(dialogs_.messages().empty()) << dialogs_.messages().front();
    // Newest first; the \Deleted one and the oversized one are never fetched;
    // the old one is not fetched either: its arrival date alone stops the scan.
    EXPECT_EQ(fetched_, (std::vector<std::uint32_t>{12, 11, 8, 7, 6, 5, 4}));
    // Marked are the mails that filed something plus the one deleted before; 11 filed nothing and
    // stays.
    EXPECT_EQ(server_.deletedUids(), (std::set<std::uint32_t>{4, 5, 6, 7, 8, 10, 12}));
    // Read by the check, each mail is as unread as it was: only the one read
    // before is.
    EXPECT_EQ(server_.flaggedUids("\\Seen"), (std::set<std::uint32_t>{10}));
    // u3 gives 2; u4, u5, u7 and u11 one each; u6 one new line beside its repeat: 7.
    EXPECT_EQ(first.recordsAdded, 7u);

    const auto recs = Filed(2025);
    ASSERT_EQ(recs.size(), 7u);
    // Keyed by lot; with seven records above, seven distinct lots show no line was filed twice.
    std::map<std::string, MovementRecord> byLot;
    for (const auto& r : recs)
        byLot[r.LMOSTO] = r;
    std::set<std::string> lots;
    for (const auto& kv : byLot)
        lots.insert(kv.first);
    // The report of odd length: its last half character left out, its line taken.
    EXPECT_EQ(lots,
              (std::set<std::string>{"LE-1", "LE-2", "BE-1", "U8-1", "W-1", "DATA-X", "TAGLIATO"}));
    // The time goes to NUMDOC and the two counts to INIZIO and FINALE.
    EXPECT_EQ(byLot["LE-2"].NUMDOC, "09:30:00");
    EXPECT_EQ(byLot["LE-2"].INIZIO, 800);
    EXPECT_EQ(byLot["LE-2"].FINALE, 3400);
    EXPECT_EQ(FormatDate(byLot["LE-1"].DATMOV), "03/03/2025");
    EXPECT_EQ(byLot["BE-1"].TBIRRA, "FUSTO \xE2\x82\xAC");
    EXPECT_EQ(byLot["U8-1"].TBIRRA, "LATTINA \xC3\xA8");
    EXPECT_EQ(byLot["W-1"].TBIRRA, "CARTONE \xC3\xA8");
    // Kept to show that the second check leaves the register unchanged byte for byte.
    const Bytes filed = testing::FileBytes(LabellerYearFilePath(folders_, 2025));

    // Again, over STARTTLS on the other port: nothing new is filed or marked.
    WriteAccount(0);
    const LabellerMailReport second = Check();
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_EQ(second.recordsAdded, 0u);
    // Only 11 is fetched again: the filed ones are \Deleted, 9 is oversized and 3 still ends the
    // scan.
    EXPECT_EQ(fetched_, (std::vector<std::uint32_t>{11}));
    EXPECT_EQ(testing::FileBytes(LabellerYearFilePath(folders_, 2025)), filed);
    EXPECT_EQ(server_.deletedUids(), (std::set<std::uint32_t>{4, 5, 6, 7, 8, 10, 12}));
    EXPECT_EQ(server_.messages(), 11u);  // nothing is expunged
}

TEST_F(LabellerImapTest, TheListingStartsAtTheFirstMessageOfTheDaysAsked) {
    // UIDs 1 to 5 sixty days old, then 6 at three days, 7 at forty-five and 8 at one.
    for (int k = 0; k < 5; ++k)
        server_.deliver(Mail("vecchia", BytesOf(ReportText({"01-01-2025;05:00:00;F;1;1;;;V"}))),
                        60);
    server_.deliver(Mail("nuova", BytesOf(ReportText({"01-03-2025;05:00:00;F;1;1;;;N1"}))), 3);
    server_.deliver(Mail("vecchia", BytesOf(ReportText({"01-01-2025;06:00:00;F;1;1;;;V"}))), 45);
    server_.deliver(Mail("nuova", BytesOf(ReportText({"01-03-2025;06:00:00;F;1;1;;;N2"}))), 1);

    LoopbackMailbox mailbox(server_.implicitPort, server_.starttlsPort);
    MailEndpoint e;
    e.host = "localhost";
    e.implicitTls = true;
    e.user = kLogin;
    e.password = kPassword;
    e.workingFolder = folders_.work;
    std::string error;
    ASSERT_EQ(mailbox.open(e, error), MailOpen::Ok) << error;
    // 29 days back from today: UID 6, three days old, is the first message inside.
    const auto listing = mailbox.listInbox(clock_.today() - 29);
    ASSERT_TRUE(listing.has_value());
    std::vector<std::uint32_t> uids;
    for (const MailSummary& m : ParseMailListing(*listing))
        uids.push_back(m.uid);
    // From the first message of the days asked on: an older one among them is
    // listed (its date ends the scan), those before them are not.
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{8, 7, 6}));

    // Since tomorrow: a successful listing with no messages, not a failure.
    const auto none = mailbox.listInbox(clock_.today() + 1);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(ParseMailListing(*none).empty());
    mailbox.close();
}

TEST_F(LabellerImapTest, AServerCertificateFromAnotherAuthorityIsRefused) {
    server_.deliver(Mail("u1", Utf16(ReportText({"03-03-2025;08:00:00;F;1;1;;;L1"}), true, true)),
                    1);
    // The client now trusts only the other CA, so both the implicit-TLS and the STARTTLS session
    // must fail the certificate check.
    TrustCa("other.pem");
    for (const int port : {1, 0}) {
        SCOPED_TRACE(port);
        // Cleared each round so each port is judged on its own single message.
        dialogs_.clear();
        WriteAccount(port);
        Check();
        const auto shown = dialogs_.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("ERRORE: ", 0), 0u) << shown[0];
        EXPECT_TRUE(fetched_.empty());
    }
    // Nothing filed and nothing marked after both refusals.
    EXPECT_TRUE(Filed(2025).empty());
    EXPECT_TRUE(server_.deletedUids().empty());
}

TEST_F(LabellerImapTest, AWrongPasswordIsShownAsALoginErrorWithoutThePassword) {
    WriteAccount(1, "Sbagliata-77");
    Check();
    const auto shown = dialogs_.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("ERRORE: ", 0), 0u);
    // The message neither names the wrong password nor holds a carriage return.
    EXPECT_EQ(shown[0].find("Sbagliata-77"), std::string::npos);
    EXPECT_EQ(shown[0].find('\r'), std::string::npos);
}

// A server on the plain port that does not offer STARTTLS, or offers it and
// then refuses it: the session ends before any login is sent.
std::string PlainServerSession(bool offersStartTls, MailOpen& outcome) {
    // Port 0 on loopback: the kernel picks the port, read back for the client.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0) {
        ::close(listener);
        return "no listener";
    }
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    const std::string caps =
        std::string("IMAP4rev1 AUTH=PLAIN LOGIN") + (offersStartTls ? " STARTTLS" : "");
    std::string received;
    // Serves one connection; received is written only here and read after join.
    std::thread server([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        const auto say = [c](const std::string& s) { (void)!::write(c, s.data(), s.size()); };
        // The greeting already lists the capabilities, STARTTLS only when offered.
        say("* OK [CAPABILITY " + caps + "] pronto\r\n");
        std::string pending;
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            received.append(buf, static_cast<std::size_t>(n));
            // Splits buffered input at CRLF; the tag is the first word, echoed in the tagged
            // reply.
            for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 2);
                const std::string tag = line.substr(0, line.find(' '));
                if (line.find("CAPABILITY") != std::string::npos) {
                    say("* CAPABILITY " + caps + "\r\n" + tag + " OK fatto\r\n");
                } else if (line.find("LOGOUT") != std::string::npos) {
                    say("* BYE\r\n" + tag + " OK\r\n");
                } else if (line.find("STARTTLS") != std::string::npos) {
                    // STARTTLS is refused, so a client that asked for it is left without TLS.
                    say(tag + " NO non adesso\r\n");
                } else {
                    // Anything else, a login included, is answered OK, so only received shows
                    // whether credentials were sent.
                    say(tag + " OK\r\n");
                }
            }
        }
        ::close(c);
    });
    CurlMailbox mailbox;
    MailEndpoint e;
    e.host = "127.0.0.1";
    e.port = port;
    e.implicitTls = false;
    e.user = kLogin;
    e.password = kPassword;
    std::string error;
    outcome = mailbox.open(e, error);
    mailbox.close();
    // Joined before received is returned, so it holds everything the client sent.
    server.join();
    ::close(listener);
    return received;
}

TEST(LabellerImapPlain, NoLoginWithoutTls) {
    // STARTTLS not offered, then offered and refused: the client asks for capabilities, tries
    // STARTTLS only when offered, and never sends LOGIN, AUTHENTICATE or the password.
    for (const bool offers : {false, true}) {
        SCOPED_TRACE(offers);
        MailOpen outcome = MailOpen::Ok;
        const std::string received = PlainServerSession(offers, outcome);
        EXPECT_EQ(outcome, MailOpen::LoginFailed);
        EXPECT_NE(received.find("CAPABILITY"), std::string::npos) << received;
        EXPECT_EQ(received.find("STARTTLS") != std::string::npos, offers) << received;
        EXPECT_EQ(received.find("LOGIN "), std::string::npos) << received;
        EXPECT_EQ(received.find("AUTHENTICATE"), std::string::npos) << received;
        EXPECT_EQ(received.find(kPassword), std::string::npos) << received;
    }
}

}  // namespace
}  // namespace veltrano

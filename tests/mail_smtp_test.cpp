// The SMTP transport against real servers on loopback.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/record_file.h"
#include "mail/pec_forms.h"
#include "mail_support.h"
#include "platform/mail/curl_pec_transport.h"
#include "platform/mail/pec_mime.h"
#include "platform/tls_trust.h"
#include "shell_support.h"

namespace veltrano::testing {
namespace {

// Checks the mail path from message to delivery: ComposePecMime builds the raw multipart text with
// a UTF-8 body and a base64 PDF, and CurlPecTransport sends it to SmtpServer instances on loopback
// that present certificates from a test PKI and log each login, envelope and message. Parse reads
// received bytes back through GMime into ParsedMail, so tests compare what a mail reader sees with
// what was sent. Server tests skip when no server can run; SmtpFormTest then drives the sending
// window against a server and checks what the movement file stores.
constexpr const char* kUser = "birrificio@pec.prova.it";
// The password the servers accept; tests search errors and logs for it to show it never appears
// there.
constexpr const char* kPassword = "Pec-Segreta!77";

// What a mail reader finds in a received message.
struct ParsedMail {
    // Set only when the message has exactly two parts and the second is a leaf part; a failed
    // parse leaves every field empty.
    bool ok = false;
    std::string subject;
    std::string from;
    std::string to;
    std::string contentType;
    std::string bodyType;
    std::string bodyCharset;
    std::string body;
    std::string attachmentName;
    std::string attachmentDisposition;
    // GMime's content-encoding value, compared with GMIME_CONTENT_ENCODING_BASE64.
    int attachmentEncoding = 0;
    std::string attachment;
};

// Parses the whole raw message from memory; address lists are rendered with encoding off, so
// headers come back decoded.
ParsedMail Parse(const std::string& raw) {
    // GMime is set up once per process, on the first call, by this static initialiser.
    static const bool init = [] {
        g_mime_init();
        return true;
    }();
    (void)init;
    ParsedMail m;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    // The message is built before the parser and its stream are released.
    g_object_unref(parser);
    g_object_unref(stream);
    // Unparseable input returns the empty ParsedMail with ok false.
    if (msg == nullptr) return m;
    if (const char* s = g_mime_message_get_subject(msg)) m.subject = s;
    if (InternetAddressList* l = g_mime_message_get_from(msg)) {
        char* t = internet_address_list_to_string(l, nullptr, FALSE);
        m.from = t;
        g_free(t);
    }
    if (InternetAddressList* l = g_mime_message_get_to(msg)) {
        char* t = internet_address_list_to_string(l, nullptr, FALSE);
        m.to = t;
        g_free(t);
    }
    GMimeObject* top = g_mime_message_get_mime_part(msg);
    // Only a multipart top part is examined; a single-part message leaves contentType and the rest
    // empty.
    if (top != nullptr && GMIME_IS_MULTIPART(top)) {
        char* ct = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(top));
        m.contentType = ct;
        g_free(ct);
        GMimeMultipart* mixed = GMIME_MULTIPART(top);
        // Exactly two parts are expected: the text body first, the attachment second.
        if (g_mime_multipart_get_count(mixed) == 2) {
            GMimeObject* first = g_mime_multipart_get_part(mixed, 0);
            GMimeObject* second = g_mime_multipart_get_part(mixed, 1);
            if (GMIME_IS_TEXT_PART(first)) {
                char* t = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(first));
                m.bodyType = t;
                g_free(t);
                if (const char* cs = g_mime_text_part_get_charset(GMIME_TEXT_PART(first)))
                    m.bodyCharset = cs;
                // Returns the body converted to UTF-8 from its charset, as a string the caller
                // must free.
                char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(first));
                m.body = text;
                g_free(text);
            }
            if (GMIME_IS_PART(second)) {
                GMimePart* part = GMIME_PART(second);
                if (const char* n = g_mime_part_get_filename(part)) m.attachmentName = n;
                if (const char* d = g_mime_object_get_disposition(second))
                    m.attachmentDisposition = d;
                m.attachmentEncoding = g_mime_part_get_content_encoding(part);
                GMimeStream* out = g_mime_stream_mem_new();
                // Writing through the data wrapper undoes the transfer encoding, so attachment
                // holds the original bytes, not base64.
                g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), out);
                GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
                m.attachment.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
                g_object_unref(out);
                // ok is set only here, so a message without an attachment part fails
                // ASSERT_TRUE(p.ok).
                m.ok = true;
            }
        }
    }
    g_object_unref(msg);
    return m;
}

// Every line of the raw bytes ends with CR LF.
bool OnlyCrLf(const std::string& raw) {
    // "a\r\n" passes; a lone LF, a CR not followed by LF, or a CR as the last byte fails.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) return false;
        if (raw[i] == '\r' && (i + 1 == raw.size() || raw[i + 1] != '\n')) return false;
    }
    // An empty input counts as no message, so it fails.
    return !raw.empty();
}

// Drops every CR and all trailing LFs: "x\r\ny\r\n" becomes "x\ny", matching bodies written with
// bare LF and no final line end.
std::string Lf(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The message alone, as it would go on the wire (no server needed).
TEST(PecMimeTest, MultipartWithEncodedSubjectUtf8BodyAndBase64Pdf) {
    PecMessage m;
    m.from = "birrificio@pec.prova.it";
    m.recipients = {"a@pec.prova.it", "b@pec.prova.it"};
    m.subject = "BIRRA BIRRIFICIO       IT00TVB00123X - comunicazione n. 3 – perché";
    // The lone-dot line and the accented word must both come back in the parsed body.
    m.body = "Riga uno\nriga due: città\n.\nfine";
    std::string pdf = "%PDF-1.4\n";
    // Every byte value appears, so base64 must carry all 256 unchanged.
    for (int b = 0; b < 256; ++b)
        pdf += static_cast<char>(b);
    // Date and message id are passed in so the header is predictable; the id gains angle brackets.
    const std::string raw =
        ComposePecMime(m, ByteSpan(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()),
                       "3.PDF", "Tue, 12 May 2026 16:42:10 +0200", "abc.123@pec.prova.it");
    EXPECT_TRUE(OnlyCrLf(raw));
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    // Every header byte is 7-bit ASCII; the non-ASCII subject is therefore encoded, as the '=?'
    // check shows.
    for (char c : head)
        EXPECT_LT(static_cast<unsigned char>(c), 128u);
    EXPECT_NE(head.find("Date: Tue, 12 May 2026 16:42:10 +0200\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Message-Id: <abc.123@pec.prova.it>"), std::string::npos) << head;
    EXPECT_NE(head.find("=?"), std::string::npos) << head;
    const ParsedMail p = Parse(raw);
    ASSERT_TRUE(p.ok);
    // The spaces of the padded name survive the encoding.
    EXPECT_EQ(p.subject, m.subject);
    EXPECT_EQ(p.from, m.from);
    // Both recipients share one To header, in order.
    EXPECT_EQ(p.to, "a@pec.prova.it, b@pec.prova.it");
    EXPECT_EQ(p.contentType, "multipart/mixed");
    EXPECT_EQ(p.bodyType, "text/plain");
    EXPECT_EQ(p.bodyCharset, "utf-8");
    // The wire body has CR LF line ends; Lf strips them before comparing.
    EXPECT_EQ(Lf(p.body), m.body);
    EXPECT_EQ(p.attachmentName, "3.PDF");
    EXPECT_EQ(p.attachmentDisposition, "attachment");
    EXPECT_EQ(p.attachmentEncoding, GMIME_CONTENT_ENCODING_BASE64);
    EXPECT_EQ(p.attachment, pdf);
}

class SmtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty reason means no server can run here, so the test is skipped rather than
        // failed.
        const std::string why = SmtpServerUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        work.folders().create();
        // Creates the CA and the certificates the servers present, under the temporary root.
        pki = std::make_unique<MailPki>(JoinPath(work.root(), "pki"));
        ASSERT_TRUE(pki->ok);
        // The test CA is trusted the way a brewery adds its own.
        WriteTextFile(JoinPath(work.folders().work, kExtraCaFile), ReadText(pki->path("ca.pem")));
        // A "PDF" holding every byte value, lines starting with a dot and bare
        // CRs and LFs: it must arrive unchanged.
        for (int i = 0; i < 3; ++i) {
            // Three copies of the pattern: a lone dot line, a line starting with two dots, a bare
            // CR, a bare LF, then all 256 byte values.
            pdf += "%PDF-1.4\n.\r\n..lone CR\rend\n";
            for (int b = 0; b < 256; ++b)
                pdf += static_cast<char>(b);
        }
        // The file every message attaches; its folder must exist before writing.
        attachment = JoinPath(work.folders().preventive, "3.PDF");
        MakeFolders(work.folders().preventive);
        WriteTextFile(attachment, pdf);
    }

    // Options for one server: port, TLS mode ("implicit", "starttls" or "none"), the certificate
    // named "server" and the one login it accepts.
    SmtpServer::Options server(int port, const std::string& tls) const {
        SmtpServer::Options o;
        o.port = port;
        o.tls = tls;
        o.cert = "server";
        o.user = kUser;
        o.password = kPassword;
        return o;
    }
    // A message aimed at that server, its host taken from the server itself; encrypted says
    // whether the transport must use TLS.
    PecMessage message(const SmtpServer& s, int port, bool encrypted) const {
        PecMessage m;
        m.host = s.host();
        m.port = port;
        m.encrypted = encrypted;
        m.user = kUser;
        m.password = kPassword;
        m.from = kUser;
        m.recipients = {"dogana.uno@pec.prova.it", "dogana.due@pec.prova.it"};
        m.subject = "Comunicazione preventiva n. 3/2026 – già pronta";
        m.body = "Buongiorno,\nin allegato la comunicazione.\n.\nCordiali saluti – il birraio";
        m.attachmentPath = attachment;
        return m;
    }
    // A path under the temporary root for one server's files; each server in a loop gets its own
    // name.
    std::string out(const std::string& name) const { return JoinPath(work.root(), name); }

    TempWorkFolder work;
    std::unique_ptr<MailPki> pki;
    std::string pdf;
    std::string attachment;
};

TEST_F(SmtpTest, ImplicitTlsOn465DeliversTheMessageWithItsAttachmentUnchanged) {
    SmtpServer s(*pki, out("srv"), server(465, "implicit"));
    ASSERT_TRUE(s.ready());
    // Built on the work folder, where SetUp wrote the extra CA file.
    CurlPecTransport transport(work.folders().work, 20);
    const PecMessage m = message(s, 465, true);
    const PecOutcome r = transport.send(m);
    ASSERT_TRUE(r.sent) << r.error;

    // The server logs a login that succeeded over TLS.
    EXPECT_NE(s.events().find(std::string("AUTH LOGIN ") + kUser + " ok tls"), std::string::npos)
        << s.events();
    // The greeting names the server as the account does.
    EXPECT_EQ(s.events().rfind("EHLO " + s.host() + "\n", 0), 0u) << s.events();
    // The first message's envelope: sender, each recipient in order, and whether TLS was on.
    EXPECT_EQ(s.envelope(1),
              std::string("FROM ") + kUser +
                  "\nTO dogana.uno@pec.prova.it\nTO dogana.due@pec.prova.it\nTLS 1\n");
    const std::string raw = s.message(1);
    EXPECT_TRUE(OnlyCrLf(raw));
    // The subject travels encoded, never as raw 8-bit bytes.
    const auto subjectAt = raw.find("\r\nSubject: ");
    ASSERT_NE(subjectAt, std::string::npos);
    // Just the first line of the Subject header, from its leading CR LF up to the next one; a
    // folded continuation is not included.
    const std::string subjectLine =
        raw.substr(subjectAt, raw.find("\r\n", subjectAt + 2) - subjectAt);
    EXPECT_NE(subjectLine.find("=?"), std::string::npos) << subjectLine;
    // Every header byte before the first blank line is ASCII.
    for (char c : raw.substr(0, raw.find("\r\n\r\n")))
        EXPECT_LT(static_cast<unsigned char>(c), 128u);

    const ParsedMail p = Parse(raw);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.subject, m.subject);
    EXPECT_EQ(p.from, kUser);
    EXPECT_EQ(p.to, "dogana.uno@pec.prova.it, dogana.due@pec.prova.it");
    EXPECT_EQ(p.contentType, "multipart/mixed");
    EXPECT_EQ(p.bodyType, "text/plain");
    EXPECT_EQ(p.bodyCharset, "utf-8");
    EXPECT_EQ(Lf(p.body), m.body);
    EXPECT_EQ(p.attachmentName, "3.PDF");
    EXPECT_EQ(p.attachmentDisposition, "attachment");
    EXPECT_EQ(p.attachmentEncoding, GMIME_CONTENT_ENCODING_BASE64);
    EXPECT_EQ(p.attachment, pdf);
}

TEST_F(SmtpTest, StartTlsOn25And587LogsInOnlyAfterTheHandshake) {
    for (int port : {25, 587}) {
        SCOPED_TRACE(port);
        // A fresh server per port, each with its own folder, upgrading with STARTTLS before login.
        SmtpServer s(*pki, out("srv" + std::to_string(port)), server(port, "starttls"));
        ASSERT_TRUE(s.ready());
        CurlPecTransport transport(work.folders().work, 20);
        const PecOutcome r = transport.send(message(s, port, true));
        ASSERT_TRUE(r.sent) << r.error;
        EXPECT_NE(s.events().find(std::string("AUTH LOGIN ") + kUser + " ok tls"),
                  std::string::npos)
            << s.events();
        // TLS 1 shows the mail itself went over the encrypted session.
        EXPECT_NE(s.envelope(1).find("TLS 1"), std::string::npos);
        const std::string raw = s.message(1);
        EXPECT_TRUE(OnlyCrLf(raw));
        EXPECT_EQ(Parse(raw).attachment, pdf);
    }
}

TEST_F(SmtpTest, AServerWithoutStartTlsGetsNoCredentialsAndNoMail) {
    for (int port : {25, 587}) {
        SCOPED_TRACE(port);
        // It even offers a login in the clear.
        SmtpServer s(*pki, out("plain" + std::to_string(port)), server(port, "none"));
        ASSERT_TRUE(s.ready());
        CurlPecTransport transport(work.folders().work, 20);
        // encrypted is true, so a server that cannot upgrade must stop the transport before any
        // login.
        const PecOutcome r = transport.send(message(s, port, true));
        EXPECT_FALSE(r.sent);
        EXPECT_FALSE(r.error.empty());
        // The error explains the failure without quoting the password.
        EXPECT_EQ(r.error.find(kPassword), std::string::npos);
        EXPECT_EQ(s.events().find("AUTH"), std::string::npos) << s.events();
        // An empty first message means nothing was delivered.
        EXPECT_EQ(s.message(1), "");
    }
}

TEST_F(SmtpTest, EncryptionOffStaysPlainAndNeverSendsThePassword) {
    {
        // A server that wants a login refuses the mail: nothing is sent.
        SmtpServer::Options o = server(25, "none");
        // This server refuses mail from a client that has not logged in.
        o.authRequired = true;
        SmtpServer s(*pki, out("wantslogin"), o);
        ASSERT_TRUE(s.ready());
        CurlPecTransport transport(work.folders().work, 20);
        // With encryption off the transport never logs in, so this server refuses and the password
        // never crosses the plain link.
        const PecOutcome r = transport.send(message(s, 25, false));
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(r.error.find(kPassword), std::string::npos);
        EXPECT_EQ(s.events().find("AUTH"), std::string::npos) << s.events();
        EXPECT_EQ(s.message(1), "");
    }
    {
        // One that does not gets the mail over the plain session.
        SmtpServer s(*pki, out("open"), server(587, "none"));
        ASSERT_TRUE(s.ready());
        CurlPecTransport transport(work.folders().work, 20);
        const PecOutcome r = transport.send(message(s, 587, false));
        ASSERT_TRUE(r.sent) << r.error;
        EXPECT_EQ(s.events().find("AUTH"), std::string::npos) << s.events();
        // TLS 0: the session stayed unencrypted, yet the attachment arrives intact.
        EXPECT_NE(s.envelope(1).find("TLS 0"), std::string::npos);
        EXPECT_EQ(Parse(s.message(1)).attachment, pdf);
    }
}

TEST_F(SmtpTest, ARefusedRecipientOrMessageIsAFailure) {
    {
        SmtpServer::Options o = server(465, "implicit");
        // Only the second of the two recipients is refused.
        o.refuseRcpt = {"dogana.due@pec.prova.it"};
        SmtpServer s(*pki, out("rcpt"), o);
        ASSERT_TRUE(s.ready());
        CurlPecTransport transport(work.folders().work, 20);
        const PecOutcome r = transport.send(message(s, 465, true));
        EXPECT_FALSE(r.sent);
        // The error carries the server's reply code.
        EXPECT_NE(r.error.find("550"), std::string::npos) << r.error;
        // The server's answer carries a control character: it is not shown.
        for (char c : r.error)
            EXPECT_GE(static_cast<unsigned char>(c), 32u) << r.error;
        // One refused recipient is enough for no message to be stored.
        EXPECT_EQ(s.message(1), "");
    }
    {
        SmtpServer::Options o = server(465, "implicit");
        // Recipients are accepted but the message data is refused.
        o.refuseData = true;
        SmtpServer s(*pki, out("data"), o);
        ASSERT_TRUE(s.ready());
        CurlPecTransport transport(work.folders().work, 20);
        const PecOutcome r = transport.send(message(s, 465, true));
        EXPECT_FALSE(r.sent);
        EXPECT_NE(s.events().find("REFUSED DATA"), std::string::npos);
    }
}

TEST_F(SmtpTest, AWrongPasswordIsAFailureThatNeverShowsIt) {
    SmtpServer s(*pki, out("srv"), server(465, "implicit"));
    ASSERT_TRUE(s.ready());
    CurlPecTransport transport(work.folders().work, 20);
    PecMessage m = message(s, 465, true);
    // A password the server rejects; the error must not echo it.
    m.password = "sbagliata-123";
    const PecOutcome r = transport.send(m);
    EXPECT_FALSE(r.sent);
    // The server logs the failed login.
    EXPECT_NE(s.events().find(std::string("AUTH LOGIN ") + kUser + " bad"), std::string::npos);
    EXPECT_NE(r.error.find("535"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find("sbagliata-123"), std::string::npos) << r.error;
    EXPECT_EQ(s.message(1), "");
}

TEST_F(SmtpTest, AWrongCertificateIsRefusedBeforeAnyLogin) {
    // Signed by a CA nobody trusts, or trusted but made out to another address.
    for (const char* cert : {"rogue", "elsewhere"}) {
        // Each bad certificate is tried with both implicit TLS and STARTTLS: four servers in all.
        for (auto [port, tls] : {std::pair<int, std::string>{465, "implicit"}, {587, "starttls"}}) {
            SCOPED_TRACE(std::string(cert) + " " + std::to_string(port));
            SmtpServer::Options o = server(port, tls);
            o.cert = cert;
            SmtpServer s(*pki, out(std::string(cert) + std::to_string(port)), o);
            ASSERT_TRUE(s.ready());
            CurlPecTransport transport(work.folders().work, 20);
            const PecOutcome r = transport.send(message(s, port, true));
            EXPECT_FALSE(r.sent);
            // No AUTH in the log: the connection ended at the certificate check, before any login.
            EXPECT_EQ(s.events().find("AUTH"), std::string::npos) << s.events();
            EXPECT_EQ(s.message(1), "");
        }
    }
}

TEST_F(SmtpTest, AMissingAttachmentFailsWithoutConnecting) {
    SmtpServer s(*pki, out("srv"), server(465, "implicit"));
    ASSERT_TRUE(s.ready());
    CurlPecTransport transport(work.folders().work, 20);
    PecMessage m = message(s, 465, true);
    // A file that was never written.
    m.attachmentPath = JoinPath(work.folders().preventive, "99.PDF");
    const PecOutcome r = transport.send(m);
    EXPECT_FALSE(r.sent);
    EXPECT_NE(r.error.find("99.PDF"), std::string::npos);
    // An empty server log means the file was checked before connecting.
    EXPECT_EQ(s.events(), "");
}

// The sending window end to end: a preventive communication mailed to a real
// server has its sending recorded; refused, nothing is recorded.
class SmtpFormTest : public SmtpTest {
protected:
    void SetUp() override {
        SmtpTest::SetUp();
        // If the base SetUp skipped, no server can run and nothing else is prepared.
        if (IsSkipped()) return;
        session.company = SampleCompany();
        CompanyTrim(session.company);
        session.mode = "P";
        // A preventive communication, number 3, stored as the first record of the year file; the
        // window sends it and writes back the sending day and time.
        MovementRecord rec;
        MovementBlank(rec);
        rec.NUMMOV = 4;
        rec.NUMCTT = 3;
        rec.DATMOV = Date(2026, 5, 13);
        rec.NUMDOC = "07:30";
        rec.TBIRRA = "BIONDA";
        rec.LITPRE = 1000;
        MovementPad(rec);
        AppendMovement(YearFilePath(work.folders(), 2026, "PRV"), rec);
        // The form works on this copy; what it records is read back from the file by stored().
        current = rec;
        MakeFolders(JoinPath(work.folders().preventive, "2026"));
        // The same PDF bytes, placed in the year's subfolder.
        WriteTextFile(JoinPath(work.folders().preventive, "2026/3.PDF"), pdf);
    }
    void account(const std::string& host, const std::string& recipients) {
        TableRecord a = DefaultPecAccount();
        a.STR1[0] = host;
        a.STR1[1] = kUser;
        a.STR1[2] = kPassword;
        // Recipients go in as one comma-separated string.
        a.STR1[3] = recipients;
        a.INTERI[0] = 1;
        SavePecAccount(work.folders(), a);
    }
    // Reads record 0 of the year file back, trimmed, to see what the window stored.
    MovementRecord stored() const {
        const RecordFile f = RecordFile::OpenIfPresent(YearFilePath(work.folders(), 2026, "PRV"),
                                                       MovementRecord::kSize);
        return MovementRecord::decodeTrimmed(f.record(0));
    }

    // The clock's day plus a time of day; the notice and the record show only hours and minutes.
    FixedClock clock{Date(2026, 5, 12) + EncodeTime(16, 42, 10)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    MovementRecord current;
};

TEST_F(SmtpFormTest, ASentCommunicationIsRecordedWithDayAndTime) {
    SmtpServer s(*pki, out("srv"), server(465, "implicit"));
    ASSERT_TRUE(s.ready());
    account(s.host(), "dogana.uno@pec.prova.it");
    CurlPecTransport transport(work.folders().work, 20);
    PecSendForm form(session, dialogs, transport, current);
    form.open();
    // Sends through the real transport and closes the window when done.
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"PEC inviata alle ore: 16:42 in data 12/05/2026"}));
    // DATPRE holds the day alone, with no time fraction; LMOSTO holds the time as hh:mm.
    EXPECT_DOUBLE_EQ(stored().DATPRE, Date(2026, 5, 12));
    EXPECT_EQ(stored().LMOSTO, "16:42");
    EXPECT_EQ(Parse(s.message(1)).attachment, pdf);
}

TEST_F(SmtpFormTest, ARefusedRecipientRecordsNothing) {
    SmtpServer::Options o = server(465, "implicit");
    o.refuseRcpt = {"dogana.due@pec.prova.it"};
    SmtpServer s(*pki, out("srv"), o);
    ASSERT_TRUE(s.ready());
    account(s.host(), "dogana.uno@pec.prova.it, dogana.due@pec.prova.it");
    CurlPecTransport transport(work.folders().work, 20);
    PecSendForm form(session, dialogs, transport, current);
    form.open();
    form.confirm();
    // The window closes even though the send failed.
    ASSERT_TRUE(form.closed());
    // A failed send shows two messages: the transport error first, then the standard failure
    // notice.
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("ERRORE: ", 0), 0u) << messages[0];
    EXPECT_EQ(messages[0].find(kPassword), std::string::npos);
    EXPECT_EQ(messages[1], kPecFailed);
    // Both fields keep their blank values: nothing is recorded for a refused send.
    EXPECT_DOUBLE_EQ(stored().DATPRE, 0);
    EXPECT_EQ(stored().LMOSTO, "");
    EXPECT_EQ(s.message(1), "");
}

}  // namespace
}  // namespace veltrano::testing

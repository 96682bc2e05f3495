// The customs web service's client without a network: requests, the reading of
// answers (plain, multipart, inline, hostile), the success rule, the outcome
// file, the retries and their messages, and the marking of an accepted flow.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "shell_support.h"
#include "signing_pki.h"
#include "support/child_process.h"
#include "telematics/customs_service.h"
#include "telematics/flow_store.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::TempWorkFolder;

// Turns text into the byte vector the service API takes, one byte per char, so escapes such as
// "\xE0" reach the code as single raw bytes.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Reverse of B, used to compare decoded or saved bytes with expected text.
std::string S(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Wraps a body fragment in a SOAP 1.1 envelope with the "s" prefix; every answer test feeds the
// parser through this, so a change here changes what they all check.
std::string Env(const std::string& inner) {
    return "<?xml version=\"1.0\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>";
}

// A put answer whose return element holds the text; the operation element has its own namespace
// prefix, so the parser must find return whatever the prefix.
std::string PutAnswer(const std::string& text) {
    return Env("<ns:putResponse xmlns:ns=\"urn:x\"><return>" + text + "</return></ns:putResponse>");
}

// A header whose registration number is 123456789012345 and flag `flag`.
std::string Header(char flag) {
    // Starts with a fixed prefix and a flow name, padded to 27 characters so the registration
    // number fills columns 27 to 41 and the flag lands at column 42. For example, Header('1') has
    // '1' at index 42, which the outcome reader uses to decide acceptance.
    std::string h = "ALCOMB  AB120315.C01";
    h.resize(27, ' ');
    return h + "123456789012345" + flag + " ESITO";
}

TEST(CustomsBase64, RoundTripsEveryLengthAndRefusesForeignCharacters) {
    // Holds all 256 byte values, so prefixes of this buffer exercise every byte.
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    // Lengths 0 to 5 cover the three remainders mod 3: no padding, two '=' and one '='. Lengths
    // 255 and 256 cover every byte value.
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        const auto back = Base64Decode(Base64Encode(part));
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, part) << n;
    }
    // "Ma" is two bytes, so one '=' pads the final group.
    EXPECT_EQ(Base64Encode(B("Ma")), "TWE=");
    // Line breaks inside the text are skipped, as in wrapped base64, rather than refused.
    EXPECT_EQ(S(*Base64Decode("TW\r\nE=")), "Ma");
    // A character outside the alphabet, a length not a multiple of four and padding before a data
    // character each give an empty result.
    EXPECT_FALSE(Base64Decode("TW*="));
    EXPECT_FALSE(Base64Decode("TWE"));
    EXPECT_FALSE(Base64Decode("TW=E"));
}

TEST(CustomsRequests, PutCarriesTheBytesAndTheEscapedNameGetTheName) {
    // The bytes include a '<', so the content must travel encoded, never raw in the XML.
    const Bytes p7m = {0x30, 0x82, 0x00, 0xFF, '<'};
    // The name holds '<' and '>', which must be escaped as entities in the request, while the
    // content appears only as base64.
    const std::string put = BuildPutRequest(p7m, "AB12<0315>.C01.p7m");
    EXPECT_NE(put.find("<fileMsg_Content>" + Base64Encode(p7m) + "</fileMsg_Content>"),
              std::string::npos);
    EXPECT_NE(put.find("<fileMsg_Nome>AB12&lt;0315&gt;.C01.p7m</fileMsg_Nome>"), std::string::npos);
    // Only the local part ":put>" is checked, so any namespace prefix on the operation element
    // passes.
    EXPECT_NE(put.find(":put>"), std::string::npos);
    const std::string get = BuildGetRequest("AB120315.J01.p7m");
    EXPECT_NE(get.find("<fileName>AB120315.J01.p7m</fileName>"), std::string::npos);
    EXPECT_NE(get.find(":get>"), std::string::npos);
}

TEST(CustomsSuccessRule, OnlyTheWordSuccessoNotPrecededByALetter) {
    // Only lowercase "successo" counts, and only when the byte before it is not a letter; a
    // bracket or colon before it is fine.
    const struct {
        const char* text;
        bool success;
    } cases[] = {
        {"File AB120315.C01.p7m trasferito con successo", true},
        {"successo", true},
        {"(successo)", true},
        {"esito:successo", true},
        {"Trasferimento con insuccesso", false},
        {"INSUCCESSO", false},
        {"SUCCESSO", false},
        {"Successo", false},
        {"\xC3\xA8successo", false},
        {"insuccesso, poi successo", true},
        {"", false},
    };
    // Any standing occurrence is enough, so "insuccesso, poi successo" passes on its second word,
    // while a UTF-8 accented letter just before "successo" counts as a letter and blocks it.
    for (const auto& c : cases)
        EXPECT_EQ(ContainsSuccessWord(c.text), c.success) << c.text;
}

// The word rule alone is not enough: the exchange must have reached the server, returned HTTP 200,
// parsed as a SOAP envelope and carried no Fault.
TEST(CustomsSuccessRule, NeedsAnHttp200SoapAnswerThatIsNotAFault) {
    const std::string ok = PutAnswer("trasferito con successo");
    // The fault string contains the word, yet it must still fail, so the fault check outranks the
    // word check.
    const std::string fault = Env(
        "<s:Fault><faultcode>s:Server</faultcode><faultstring>successo</faultstring></s:Fault>");
    const std::string html = "<html><body>successo</body></html>";
    const struct {
        long status;
        std::string body;
        bool success;
    } cases[] = {{200, ok, true}, {500, ok, false}, {200, fault, false}, {200, html, false}};
    for (const auto& c : cases) {
        HttpAnswer http{true, c.status, "text/xml", B(c.body)};
        EXPECT_EQ(PutSucceeded(http, ParseSoapAnswer(http.contentType, http.body)), c.success)
            << c.status << " " << c.body;
    }
    // A false first field means the request never reached the server; even a perfect body then
    // fails.
    HttpAnswer unreached{false, 200, "text/xml", B(ok)};
    EXPECT_FALSE(PutSucceeded(unreached, ParseSoapAnswer("text/xml", B(ok))));
}

TEST(CustomsAnswers, FaultAndReturnAreRead) {
    // The fault string is read from inside the Fault element, and both fault and soap are set.
    const SoapAnswer fault = ParseSoapAnswer(
        "text/xml", B(Env("<s:Fault><faultcode>s:Client</faultcode><faultstring>nome non valido"
                          "</faultstring></s:Fault>")));
    EXPECT_TRUE(fault.soap);
    EXPECT_TRUE(fault.fault);
    EXPECT_EQ(fault.faultText, "nome non valido");
    // Entities in the return text are decoded, so "&amp;" becomes "&".
    const SoapAnswer put = ParseSoapAnswer("text/xml", B(PutAnswer("ok &amp; basta")));
    EXPECT_TRUE(put.soap);
    EXPECT_FALSE(put.fault);
    EXPECT_EQ(put.returnText, "ok & basta");
    // A put answer carries no file, so attachment stays empty.
    EXPECT_FALSE(put.attachment);
}

TEST(CustomsAnswers, ADocumentTypeIsRefusedAndNoEntityExpanded) {
    // A document type declaring an external entity makes the whole answer refused. It is not
    // treated as SOAP, and the entity is never resolved into the return text.
    const std::string hostile =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<putResponse><return>&x; successo</return></putResponse></s:Body></s:Envelope>";
    const SoapAnswer a = ParseSoapAnswer("text/xml", B(hostile));
    EXPECT_FALSE(a.soap);
    // Checks that nothing from the referenced local file ended up in the text.
    EXPECT_EQ(a.returnText.find("root"), std::string::npos);
    // The refusal carries through to the success rule even though the body contains the word.
    EXPECT_FALSE(PutSucceeded({true, 200, "text/xml", B(hostile)}, a));
    // Not XML, or XML that is not an envelope.
    EXPECT_FALSE(ParseSoapAnswer("text/xml", B("<a><b>successo</b></a>")).soap);
    // Bytes that are not XML at all leave soap false without the parse call failing.
    EXPECT_FALSE(ParseSoapAnswer("text/xml", B("\x01\x02garbage")).soap);
}

// A get answer with a fixed return text; extra goes beside return inside the operation, which is
// where the file element sits.
std::string GetEnvelope(const std::string& extra) {
    return Env("<ns:getResponse xmlns:ns=\"urn:x\"><return>File prelevato</return>" + extra +
               "</ns:getResponse>");
}

TEST(CustomsAnswers, TheFileComesInlineAsAttachmentOrThroughXop) {
    // An outcome with an accepted header and one remark line, used as the file in all three
    // transport forms.
    const std::string outcome = Header('0') + "\r\n SRiga 2\r\n";
    // Inline base64 beside the return string.
    {
        // The content type carries a charset parameter, which must not stop the body being read as
        // XML.
        const SoapAnswer a =
            ParseSoapAnswer("text/xml; charset=UTF-8",
                            B(GetEnvelope("<file>" + Base64Encode(B(outcome)) + "</file>")));
        ASSERT_TRUE(a.attachment);
        EXPECT_EQ(S(*a.attachment), outcome);
        EXPECT_EQ(a.returnText, "File prelevato");
    }
    // SOAP with attachments: the envelope is the start part, the file the other.
    {
        // The start parameter names Content-ID <root@x>, so that part is the envelope. The other
        // part, sent in base64, is the file, and it is decoded.
        const std::string body = "--XyZ\r\nContent-Type: text/xml\r\nContent-ID: <root@x>\r\n\r\n" +
                                 GetEnvelope("") +
                                 "\r\n--XyZ\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: base64\r\nContent-ID: <f@x>\r\n\r\n" +
                                 Base64Encode(B(outcome)) + "\r\n--XyZ--\r\n";
        const SoapAnswer a = ParseSoapAnswer(
            "multipart/related; boundary=XyZ; type=\"text/xml\"; start=\"<root@x>\"", B(body));
        EXPECT_TRUE(a.soap);
        ASSERT_TRUE(a.attachment);
        EXPECT_EQ(S(*a.attachment), outcome);
    }
    // MTOM: the xop:Include names the part, which here comes before the envelope.
    {
        // The file part comes before the envelope and a decoy part comes first, so the parser must
        // follow the Include reference rather than take the first non-envelope part.
        const std::string body =
            "--b1\r\nContent-Type: application/octet-stream\r\nContent-ID: <other@x>\r\n\r\n"
            "not this one\r\n--b1\r\nContent-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: binary\r\nContent-ID: <esito@x>\r\n\r\n" +
            outcome +
            "\r\n--b1\r\nContent-Type: application/xop+xml; type=\"text/xml\"\r\n"
            "Content-ID: <root@x>\r\n\r\n" +
            GetEnvelope(
                "<file><xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" "
                "href=\"cid:esito%40x\"/></file>") +
            "\r\n--b1--\r\n";
        // The href is "cid:esito%40x"; percent-decoding gives "esito@x", which matches Content-ID
        // <esito@x>, and that part's binary content is taken as it is.
        const SoapAnswer a = ParseSoapAnswer(
            "multipart/related; boundary=\"b1\"; type=\"application/xop+xml\"; start=\"<root@x>\"",
            B(body));
        EXPECT_TRUE(a.soap);
        ASSERT_TRUE(a.attachment);
        EXPECT_EQ(S(*a.attachment), outcome);
    }
    // A start part that is not there: nothing is read.
    {
        // start names <zz@x> but the only part is <a@x>; the parser does not fall back to the
        // first part, so soap stays false.
        const std::string body = "--b\r\nContent-Type: text/xml\r\nContent-ID: <a@x>\r\n\r\n" +
                                 GetEnvelope("") + "\r\n--b--\r\n";
        EXPECT_FALSE(
            ParseSoapAnswer("multipart/related; boundary=b; start=\"<zz@x>\"", B(body)).soap);
    }
}

TEST(CustomsAnswers, AnOversizedFileIsDropped) {
    // Ten bytes over the limit, sent once as a raw part and once inline as base64.
    const std::string big(kMaxOutcomeBytes + 10, 'x');
    const std::string body = "--b\r\nContent-Type: text/xml\r\n\r\n" + GetEnvelope("") +
                             "\r\n--b\r\nContent-Type: application/octet-stream\r\n\r\n" + big +
                             "\r\n--b--\r\n";
    // With no start parameter, the text/xml part is taken as the envelope.
    const SoapAnswer a = ParseSoapAnswer("multipart/related; boundary=b", B(body));
    // The envelope still counts as SOAP; only the file is dropped and flagged as too large, so
    // callers can tell an oversize file from a missing one.
    EXPECT_TRUE(a.soap);
    EXPECT_FALSE(a.attachment);
    EXPECT_TRUE(a.attachmentTooLarge);
    const SoapAnswer inline_ =
        ParseSoapAnswer("text/xml", B(GetEnvelope("<file>" + Base64Encode(B(big)) + "</file>")));
    // The limit also applies to the decoded size of inline content.
    EXPECT_FALSE(inline_.attachment);
    EXPECT_TRUE(inline_.attachmentTooLarge);
}

// `inner` wrapped in `levels` elements, as a hostile or broken sender might nest it.
std::string Nested(const std::string& inner, int levels) {
    // Each opening tag is three characters and each closing tag four, hence the reservations.
    std::string open, close;
    open.reserve(static_cast<std::size_t>(levels) * 3);
    close.reserve(static_cast<std::size_t>(levels) * 4);
    for (int i = 0; i < levels; ++i) {
        open += "<a>";
        close += "</a>";
    }
    return open + inner + close;
}

TEST(CustomsAnswers, ADeeplyNestedAnswerIsRefusedWithoutExhaustingTheStack) {
    // Deep enough that a recursive walk of the tree could run out of stack.
    constexpr int kDeep = 100000;
    const std::string file = "<file>" + Base64Encode(B(Header('0'))) + "</file>";
    // Each case nests 100,000 elements somewhere in the body. In every one the whole answer is
    // refused, so no return text, file or success comes out, even where the wanted element sits at
    // a shallow level.
    const std::string cases[] = {
        // The return string far below the operation.
        Env("<ns:putResponse xmlns:ns=\"urn:x\">" +
            Nested("<return>File trasferito con successo</return>", kDeep) + "</ns:putResponse>"),
        // Nothing to find: the whole depth would be searched.
        Env("<ns:putResponse xmlns:ns=\"urn:x\">" + Nested("", kDeep) + "</ns:putResponse>"),
        // The file beside a deep sibling; a fault with depth beside its text.
        GetEnvelope(file + Nested("x", kDeep)),
        Env("<s:Fault><faultstring>errore</faultstring>" + Nested("", kDeep) + "</s:Fault>"),
    };
    for (const std::string& xml : cases) {
        const SoapAnswer a = ParseSoapAnswer("text/xml", B(xml));
        EXPECT_FALSE(a.soap);
        EXPECT_TRUE(a.returnText.empty());
        EXPECT_FALSE(a.attachment);
        EXPECT_FALSE(PutSucceeded({true, 200, "text/xml", B(xml)}, a));
    }
    // The same as the root part of a multipart answer.
    const std::string body = "--b\r\nContent-Type: text/xml\r\n\r\n" + cases[0] + "\r\n--b--\r\n";
    // The same depth refusal applies when the envelope arrives as the root part of a multipart
    // answer.
    EXPECT_FALSE(ParseSoapAnswer("multipart/related; boundary=b", B(body)).soap);
}

TEST(CustomsAnswers, DeeplyNestedMultipartsAreReadWithoutExhaustingTheStack) {
    // Each part a multipart of its own, 100,000 deep, the envelope at the bottom.
    std::string body;
    // Each part's header declares another multipart with its own boundary, giving 100,000 levels
    // before the envelope.
    for (int i = 0; i < 100000; ++i) {
        const std::string b = "b" + std::to_string(i);
        body += "--" + b + "\r\nContent-Type: multipart/related; boundary=" + b + "x\r\n\r\n";
    }
    body += PutAnswer("successo");
    const SoapAnswer a = ParseSoapAnswer("multipart/related; boundary=b0", B(body));
    // Nesting this deep is refused, so the put answer at the bottom is never read and cannot count
    // as success.
    EXPECT_FALSE(a.soap);
    EXPECT_FALSE(PutSucceeded({true, 200, "multipart/related; boundary=b0", B(body)}, a));
}

TEST(CustomsAnswers, TheReturnIsTheFirstInDocumentOrderAtAnyReasonableDepth) {
    // The search follows document order depth-first: "primo", inside a, b and c, comes before its
    // sibling "secondo" and before "terzo" at the top level.
    const SoapAnswer a = ParseSoapAnswer(
        "text/xml",
        B(Env("<ns:putResponse xmlns:ns=\"urn:x\"><x/><a><b><c><return>primo</return></c></b>"
              "<return>secondo</return></a><return>terzo</return></ns:putResponse>")));
    EXPECT_TRUE(a.soap);
    EXPECT_EQ(a.returnText, "primo");
    // Forty levels down is still an answer.
    const SoapAnswer deep = ParseSoapAnswer(
        "text/xml", B(Env("<ns:putResponse xmlns:ns=\"urn:x\">" +
                          Nested("<return>successo</return>", 40) + "</ns:putResponse>")));
    // Forty levels is below the depth at which the 100,000-level answers are refused.
    EXPECT_TRUE(deep.soap);
    EXPECT_EQ(deep.returnText, "successo");
    // A sibling after a nested branch is reached too.
    const SoapAnswer after = ParseSoapAnswer(
        "text/xml", B(Env("<ns:putResponse xmlns:ns=\"urn:x\"><a><b><c/></b></a><d/>"
                          "<return>dopo</return></ns:putResponse>")));
    // After going down into a and back out, the walk goes on to the later siblings d and return.
    EXPECT_EQ(after.returnText, "dopo");
}

TEST(CustomsOutcome, TheNameChangesTheTenthCharacter) {
    // Index 9 is the 'C' after the dot; it becomes 'J', with or without the ".p7m" suffix.
    EXPECT_EQ(OutcomeFileName("ABCD0315.C07.p7m"), "ABCD0315.J07.p7m");
    EXPECT_EQ(OutcomeFileName("ABCD0315.C07"), "ABCD0315.J07");
    // A name shorter than ten characters comes back unchanged.
    EXPECT_EQ(OutcomeFileName("short"), "short");
}

TEST(CustomsOutcome, TheReaderTable) {
    const std::string accepted = Header('0');
    // Each case gives input bytes, overall result and report lines. A detail line starts with a
    // space and a letter: 'S' gives a remark and 'E' an error, while other lines such as "Xaltro"
    // are skipped.
    const struct {
        const char* label;
        std::string file;
        std::string result;
        std::vector<std::string> lines;
    } cases[] = {
        {"accepted with a remark",
         accepted + "\r\n SRiga 2: ok\r\n",
         "ESITO POSITIVO",
         {"N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO POSITIVO",
          "ACCETTATO CON SEGNALAZIONI: Riga 2: ok"}},
        {"rejected with errors",
         Header('1') + "\n ERiga 3: importo\n SRiga 4\nXaltro\n",
         "ESITO NEGATIVO - SCARTATO",
         {"N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO NEGATIVO - SCARTATO",
          "ERRORE SCARTATO: Riga 3: importo", "ACCETTATO CON SEGNALAZIONI: Riga 4"}},
        {"no header: details are not read", " ERiga 2\r\n SRiga 3\r\n", "ESITO NEGATIVO", {}},
        {"a header too short for its flag is a rejection",
         "ALCOMB  AB120315.C01       12345",
         "ESITO NEGATIVO - SCARTATO",
         {"N° REGISTRAZIONE DEL FILE: 12345", "ESITO NEGATIVO - SCARTATO"}},
        {"a header of exactly 42 characters",
         accepted.substr(0, 42),
         "ESITO NEGATIVO - SCARTATO",
         {"N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO NEGATIVO - SCARTATO"}},
        {"several headers: a later acceptance does not undo a rejection",
         Header('1') + "\r\n" + accepted + "\r\n",
         "ESITO NEGATIVO - SCARTATO",
         {"N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO NEGATIVO - SCARTATO",
          "N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO POSITIVO"}},
        {"several headers all accepted",
         accepted + "\r\n" + accepted + "\r\n",
         "ESITO POSITIVO",
         {"N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO POSITIVO",
          "N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO POSITIVO"}},
        {"Windows-1252 text",
         accepted + "\r\n Sattivit\xE0\r\n",
         "ESITO POSITIVO",
         {"N° REGISTRAZIONE DEL FILE: 123456789012345", "ESITO POSITIVO",
          "ACCETTATO CON SEGNALAZIONI: attività"}},
        {"empty", "", "ESITO NEGATIVO", {}},
    };
    // With no header the result is plain "ESITO NEGATIVO" and no lines. A header cut before its
    // flag column, as in the 42-character case, reads as a rejection, and once any header rejects,
    // the result stays a rejection. The byte 0xE0 is read as Windows-1252 and comes out as UTF-8
    // "à".
    for (const auto& c : cases) {
        const OutcomeReading r = ReadOutcomeFile(B(c.file));
        EXPECT_EQ(r.result, c.result) << c.label;
        EXPECT_EQ(r.lines, c.lines) << c.label;
    }
}

TEST(CustomsOutcome, ASignedOutcomeIsUnwrappedBeforeReading) {
    // A throwaway folder and test PKI. The signature is made by the openssl command line, so the
    // test needs it available.
    testsupport::TempFolder dir("customs-cms");
    testing::TestPki pki(dir / "pki");
    ASSERT_TRUE(pki.ok);
    const std::string text = Header('0') + "\r\n SRiga 2\r\n";
    ReplaceFileAtomically(dir / "esito.txt", B(text));
    // Signs with the content embedded (-nodetach) and in binary form, giving DER.
    ASSERT_EQ(testing::Shell("openssl cms -sign -nodetach -binary -outform DER -in " +
                             (dir / "esito.txt") + " -signer " + pki.path("signer.pem") +
                             " -inkey " + pki.path("signer.key") + " -out " + (dir / "esito.p7m")),
              0);
    const Bytes der = *ReadWholeFile(dir / "esito.p7m");
    // Checking the first byte makes a non-DER output fail here rather than later.
    ASSERT_EQ(der[0], 0x30);
    ASSERT_TRUE(UnwrapCmsContent(der));
    EXPECT_EQ(S(*UnwrapCmsContent(der)), text);
    // ReadOutcomeFile unwraps the signed envelope itself, giving three lines: registration number,
    // result and the remark.
    const OutcomeReading r = ReadOutcomeFile(der);
    EXPECT_EQ(r.result, "ESITO POSITIVO");
    ASSERT_EQ(r.lines.size(), 3u);
    // Plain text and a short byte run without signed content both give no content.
    EXPECT_FALSE(UnwrapCmsContent(B(text)));
    EXPECT_FALSE(UnwrapCmsContent(Bytes{0x30, 0x03, 0x02, 0x01, 0x00}));
}

TEST(CustomsEndpoint, AddressesAndCredentials) {
    // The STR1 slots hold the host address for each environment.
    TableRecord web;
    web.STR1[kProductionHostSlot] = "https://127.0.0.1:8443/";
    web.STR1[kTestHostSlot] = "  https://prova.example:9443  ";
    // The trailing slash on the production host and the spaces around the test host are removed
    // before the fixed service path is appended.
    EXPECT_EQ(CustomsServiceUrl(web, CustomsEnvironment::Production),
              std::string("https://127.0.0.1:8443") + kCustomsServicePath);
    EXPECT_EQ(CustomsServiceUrl(web, CustomsEnvironment::Test),
              std::string("https://prova.example:9443") + kCustomsServicePath);
    // Each refused address gives an empty URL: empty, plain http, user info in the address, or
    // another scheme.
    for (const char* refused : {"", "http://127.0.0.1:8443", "https://utente:pw@host", "ftp://h"}) {
        web.STR1[kTestHostSlot] = refused;
        EXPECT_EQ(CustomsServiceUrl(web, CustomsEnvironment::Test), "") << refused;
    }
    // After trimming, the user must contain "-00", so the "-01" suffix and a user without a suffix
    // are refused.
    EXPECT_FALSE(CustomsCredentials("RSRLWX43Y41X667P-01 ", "pw"));
    EXPECT_FALSE(CustomsCredentials("RSRLWX43Y41X667P", "pw"));
    // Both user and password are trimmed of surrounding spaces.
    const auto auth = CustomsCredentials(" RSRLWX43Y41X667P-00 ", " Segreto1 ");
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->user, "RSRLWX43Y41X667P-00");
    EXPECT_EQ(auth->password, "Segreto1");
    EXPECT_TRUE(CustomsCredentials("X-001", "pw"));  // "-001" holds "-00"
}

// Records every call and answers from a script; unscripted calls get no answer.
class ScriptedTransport : public SoapTransport {
public:
    // One captured call, including the SOAP action passed apart from the body.
    struct Call {
        std::string url, action, body;
        std::optional<BasicAuth> auth;
    };
    std::vector<Call> calls;
    std::deque<HttpAnswer> answers;
    HttpAnswer post(const std::string& url, const std::string& action, const std::string& body,
                    const std::optional<BasicAuth>& auth) override {
        calls.push_back({url, action, body, auth});
        // An empty script gives a default-built answer, which these tests use as no connection.
        if (answers.empty()) return {};
        HttpAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
};

class CountingSleeper : public Sleeper {
public:
    // Holds the total of the requested pauses and each pause in order, so retry timing is checked
    // without real waiting.
    int seconds = 0;
    std::vector<int> pauses;
    void sleepSeconds(int s) override {
        seconds += s;
        pauses.push_back(s);
    }
};

class RecordingPrompt : public Prompt {
public:
    std::vector<std::string> messages;
    void message(const std::string& text) override { messages.push_back(text); }
    // No tested path should ask a question; one that does fails the test and gets the answer no.
    bool askYesNo(const std::string&) override {
        ADD_FAILURE() << "unexpected question";
        return false;
    }
};

// A reached HTTP 200 answer with a SOAP content type.
HttpAnswer Soap(const std::string& xml) {
    return {true, 200, "text/xml; charset=UTF-8", B(xml)};
}

// A get answer carrying the given file inline as base64.
HttpAnswer WithFile(const std::string& file) {
    return Soap(GetEnvelope("<file>" + Base64Encode(B(file)) + "</file>"));
}

class CustomsServiceTest : public ::testing::Test {
protected:
    // The temp folder must exist for outcome files and the report. The signed flow is a file
    // holding "firmato" at the work root, outside temp.
    CustomsServiceTest() {
        MakeFolders(work.folders().temp);
        signedPath = JoinPath(work.root(), "AB120315.C01.p7m");
        ReplaceFileAtomically(signedPath, B("firmato"));
    }
    // Each call builds a new service over the same transport, prompt and sleeper, so scripted
    // answers and recordings carry across services within a test.
    CustomsService service(std::optional<BasicAuth> auth = std::nullopt) {
        return CustomsService(transport, prompt, sleeper,
                              {"https://127.0.0.1:1/x", std::move(auth), work.folders().temp});
    }
    // Reads the report the service writes into temp; it dereferences the read result, so the
    // report must already exist.
    std::string details() const {
        return S(*ReadWholeFile(JoinPath(work.folders().temp, kDetailsFile)));
    }

    TempWorkFolder work;
    ScriptedTransport transport;
    CountingSleeper sleeper;
    RecordingPrompt prompt;
    std::string signedPath;
};

TEST_F(CustomsServiceTest, SendShowsTheAnswerAndUsesTheRule) {
    transport.answers.push_back(Soap(PutAnswer("File trasferito con successo")));
    CustomsService s = service(BasicAuth{"U-00", "pw"});
    // The body holds the base64 of "firmato" and only the base name of the path, without the
    // folder, and the credentials are passed to the transport.
    EXPECT_TRUE(s.sendFlow(signedPath));
    ASSERT_EQ(transport.calls.size(), 1u);
    EXPECT_EQ(transport.calls[0].action, "put");
    EXPECT_NE(transport.calls[0].body.find(Base64Encode(B("firmato"))), std::string::npos);
    EXPECT_NE(transport.calls[0].body.find(">AB120315.C01.p7m<"), std::string::npos);
    ASSERT_TRUE(transport.calls[0].auth);
    // The return text is shown once, with the prefix.
    EXPECT_EQ(prompt.messages,
              std::vector<std::string>{"risposta del webservice: File trasferito con successo"});
}

TEST_F(CustomsServiceTest, AFailedSendIsAConnectionError) {
    // No connection, an HTTP error, non-SOAP HTML and a SOAP fault all give the same pair of
    // messages, even though each body contains the word.
    const HttpAnswer cases[] = {
        {},                                                    // no connection
        {true, 500, "text/html", B("<html>successo</html>")},  // HTTP error
        {true, 200, "text/html", B("<html>successo</html>")},  // not SOAP
        Soap(Env("<s:Fault><faultstring>successo</faultstring></s:Fault>")),
    };
    for (const HttpAnswer& c : cases) {
        // Messages are cleared per case, and each send takes one answer from the queue, so each
        // case's send gets its own answer.
        prompt.messages.clear();
        transport.answers.push_back(c);
        CustomsService s = service();
        EXPECT_FALSE(s.sendFlow(signedPath));
        EXPECT_EQ(prompt.messages,
                  (std::vector<std::string>{kConnectionError, "risposta del webservice: ERRORE"}));
    }
    // Refused by the service: shown, not a connection error.
    prompt.messages.clear();
    // A proper answer without the word is a refusal by the service: its text is shown and no
    // connection error is added.
    transport.answers.push_back(Soap(PutAnswer("Trasferimento con insuccesso")));
    CustomsService s = service();
    EXPECT_FALSE(s.sendFlow(signedPath));
    EXPECT_EQ(prompt.messages,
              std::vector<std::string>{"risposta del webservice: Trasferimento con insuccesso"});
}

TEST_F(CustomsServiceTest, ADeeplyNestedAnswerIsAFailedExchange) {
    // The put answer nested 100,000 deep is refused by the parser and handled like any failed
    // exchange.
    const std::string deepPut =
        Env("<ns:putResponse xmlns:ns=\"urn:x\">" +
            Nested("<return>File trasferito con successo</return>", 100000) + "</ns:putResponse>");
    transport.answers.push_back(Soap(deepPut));
    CustomsService s = service();
    EXPECT_FALSE(s.sendFlow(signedPath));
    EXPECT_EQ(prompt.messages,
              (std::vector<std::string>{kConnectionError, "risposta del webservice: ERRORE"}));
    // The outcome download: the file beside the depth is not taken.
    transport.answers.push_back(Soap(
        GetEnvelope("<file>" + Base64Encode(B(Header('0'))) + "</file>" + Nested("", 100000))));
    // With one attempt and the file beside deep nesting, the answer is refused, the result is the
    // plain negative and no outcome file is saved.
    EXPECT_EQ(s.readOutcome(signedPath, 1), "ESITO NEGATIVO");
    EXPECT_FALSE(FileExists(JoinPath(work.folders().temp, "AB120315.J01.p7m")));
}

TEST_F(CustomsServiceTest, ThePasswordEchoedByTheServiceIsMasked) {
    // The service echoes the password back; the shown text must not contain it even though the
    // exchange succeeds.
    transport.answers.push_back(Soap(PutAnswer("utente U-00 password Segreto9 successo")));
    CustomsService s = service(BasicAuth{"U-00", "Segreto9"});
    EXPECT_TRUE(s.sendFlow(signedPath));
    for (const std::string& m : prompt.messages)
        EXPECT_EQ(m.find("Segreto9"), std::string::npos) << m;
}

TEST_F(CustomsServiceTest, ThreeFailedAttemptsWait45SecondsAndAreNumbered) {
    // A stale outcome from an earlier reading, which the service must remove before its attempts.
    ReplaceFileAtomically(JoinPath(work.folders().temp, "AB120315.J01.p7m"), B("vecchio"));
    CustomsService s = service();
    // Three failures of different kinds, each one failed attempt: no connection, an envelope
    // without a file (not ready yet), and an HTTP error.
    transport.answers.push_back({});
    transport.answers.push_back(Soap(GetEnvelope("")));  // not ready yet: no file
    transport.answers.push_back({true, 500, "text/html", B("x")});
    EXPECT_EQ(s.readOutcome(signedPath, 3), "ESITO NEGATIVO");
    EXPECT_EQ(transport.calls.size(), 3u);
    for (const auto& c : transport.calls) {
        EXPECT_EQ(c.action, "get");
        EXPECT_NE(c.body.find("<fileName>AB120315.J01.p7m</fileName>"), std::string::npos);
    }
    // A 15-second pause follows each failed attempt, the last one included, making 45 in all, with
    // one numbered message per attempt.
    EXPECT_EQ(sleeper.pauses, (std::vector<int>{15, 15, 15}));
    const std::string tail = ", verifica la disponibilità del sito delle dogane";
    EXPECT_EQ(prompt.messages, (std::vector<std::string>{"Tentativo di connessione N. 1" + tail,
                                                         "Tentativo di connessione N. 2" + tail,
                                                         "Tentativo di connessione N. 3" + tail}));
    // The leftover of an earlier reading is gone; the report says nothing came.
    EXPECT_FALSE(FileExists(JoinPath(work.folders().temp, "AB120315.J01.p7m")));
    // When nothing was received, the report holds two fixed CRLF-terminated lines.
    EXPECT_EQ(details(),
              " -- DETTAGLI NON PERVENUTI DAL WEBSERVICE -- \r\n"
              "    Interroga il sistema telematico doganale E.D.I. per l'esito. \r\n");
}

TEST_F(CustomsServiceTest, NotReadyThenReadyStopsAtTheFileAndWritesTheReport) {
    CustomsService s = service();
    // The first get gives no file and the second gives a rejected outcome; the loop stops there,
    // and the third allowed attempt is never made.
    transport.answers.push_back(Soap(GetEnvelope("")));
    transport.answers.push_back(WithFile(Header('1') + "\r\n ERiga 2: importo errato\r\n"));
    EXPECT_EQ(s.readOutcome(signedPath, 3), "ESITO NEGATIVO - SCARTATO");
    EXPECT_EQ(transport.calls.size(), 2u);
    // One pause, after the single failed attempt.
    EXPECT_EQ(sleeper.seconds, 15);
    // The report is written as single-byte text, with 0xB0 for the degree sign and CRLF line ends.
    EXPECT_EQ(details(),
              "N\xB0 REGISTRAZIONE DEL FILE: 123456789012345\r\nESITO NEGATIVO - SCARTATO\r\n"
              "ERRORE SCARTATO: Riga 2: importo errato\r\n");
    // Saved under the derived name in the workstation folder, nowhere else.
    EXPECT_EQ(S(*ReadWholeFile(JoinPath(work.folders().temp, "AB120315.J01.p7m"))),
              Header('1') + "\r\n ERiga 2: importo errato\r\n");
}

TEST_F(CustomsServiceTest, TheLaterCheckTriesOnceWithItsOwnMessages) {
    // With one attempt there is no pause and a different message. A name without ".p7m" gives an
    // outcome name without it too.
    CustomsService s = service();
    transport.answers.push_back({});
    EXPECT_EQ(s.readOutcome("AB120315.C01", 1), "ESITO NEGATIVO");
    EXPECT_EQ(transport.calls.size(), 1u);
    EXPECT_NE(transport.calls[0].body.find("<fileName>AB120315.J01</fileName>"), std::string::npos);
    EXPECT_EQ(sleeper.seconds, 0);
    EXPECT_EQ(prompt.messages,
              std::vector<std::string>{"Tentativo di prelievo esito senza risposta, attendi "
                                       "qualche secondo prima di fare il prossimo tentativo"});
    // After a single failed try, the report points the user to the interrogation function instead.
    EXPECT_NE(details().find("Usa la funzione INTERROGAZIONE sul sito EDI REALE"),
              std::string::npos);
    // A later try with the same service succeeds; nothing left by the failed try blocks it.
    transport.answers.push_back(WithFile(Header('0')));
    EXPECT_EQ(s.readOutcome("AB120315.C01", 1), "ESITO POSITIVO");
}

// Builds a movement from a blank record. KIWATT differs per record number so records can be told
// apart, and CODPAE holds the period that the marking test later changes.
MovementRecord TaxRecord(int nummov, const std::string& kind, const std::string& period,
                         const std::string& operation) {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = nummov;
    r.TIPREC = kind;
    r.TIPOPE = operation;
    r.LMOSTO = "2024";
    r.CODPAE = period;
    r.KIWATT = 10 * nummov;
    return r;
}

TEST(CustomsMarking, OnlyTheFlowsRecordsStillUnsentAndUnchangedAreMarked) {
    TempWorkFolder work;
    work.folders().create();
    const std::string der = YearFilePath(work.folders(), 2024, "DER");
    // Records 1, 2, 4 and 5 are kind "E"; record 3 is kind "R".
    std::vector<MovementRecord> year = {TaxRecord(1, "E", "01", "I"), TaxRecord(2, "E", "02", "I"),
                                        TaxRecord(3, "R", "02", "I"), TaxRecord(4, "E", "03", "I"),
                                        TaxRecord(5, "E", "04", "I")};
    for (const MovementRecord& r : year)
        AppendMovement(der, r);
    // The flow carried 1, 3, 4 and 5; 2 was not ticked.
    WriteCandidateList(CandidateListPath(work.folders()), year);
    // Indexes 0, 2, 3 and 4 in the candidate list are records 1, 3, 4 and 5, marked with flow 7
    // and that date.
    MarkCandidates(CandidateListPath(work.folders()), {0, 2, 3, 4}, EncodeDate(2024, 3, 15), 7);
    // Meanwhile another workstation sent record 4 with another flow, and record
    // 5 was annulled and its number reused for another period.
    {
        // Index 3 is record 4 and index 4 is record 5. The changes are committed so that the
        // marking reads the altered records.
        RecordFile f = RecordFile::OpenOrCreate(der, MovementRecord::kSize);
        MovementRecord r4 = MovementRecord::decode(f.record(3));
        r4.NUMFLU = 2;
        r4.DATFLU = EncodeDate(2024, 3, 14);
        f.updateAt(3, r4.encode());
        MovementRecord r5 = MovementRecord::decode(f.record(4));
        r5.CODPAE = "05";
        f.updateAt(4, r5.encode());
        f.commit();
    }
    RecordingPrompt prompt;
    // Here only records 1 and 3 are still unsent and unchanged, giving 2 marked. Records 4 and 5
    // are reported in list order and left as they are.
    const FlowMarking marking = MarkAcceptedFlow(work.folders(), 2024, prompt);
    EXPECT_EQ(marking.marked, 2);
    // 4 and 5 were left as they are, and are named.
    ASSERT_EQ(marking.unmarked.size(), 2u);
    EXPECT_EQ(marking.unmarked[0].NUMMOV, 4);
    EXPECT_EQ(marking.unmarked[1].NUMMOV, 5);
    // Reads the year file back. Record 2 was not ticked and stays unsent, record 4 keeps the other
    // flow and date, and record 5 stays unsent under its new period.
    const auto after = ReadTrimmedMovements(RecordFile::OpenIfPresent(der, MovementRecord::kSize));
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0].NUMFLU, 7);
    EXPECT_EQ(after[0].DATFLU, EncodeDate(2024, 3, 15));
    EXPECT_EQ(after[1].NUMFLU, 0);
    EXPECT_EQ(after[2].NUMFLU, 7);
    EXPECT_EQ(after[3].NUMFLU, 2);  // not touched
    EXPECT_EQ(after[3].DATFLU, EncodeDate(2024, 3, 14));
    EXPECT_EQ(after[4].NUMFLU, 0);  // another period now
    // Marking again changes nothing.
    EXPECT_EQ(MarkAcceptedFlow(work.folders(), 2024, prompt).marked, 0);
}

}  // namespace
}  // namespace veltrano

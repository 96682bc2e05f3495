// The integrated signer (a real CAdES signature checked by the openssl program),
// the names and deletion of the external signer's work files, and the wait for
// its signed file.

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/signing/openssl_flow_signer.h"
#include "signing_pki.h"
#include "support/test_support.h"
#include "telematics/flow_signer.h"
#include "telematics/signing_files.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::Installed;
using testing::Shell;
using testing::TestPki;

// Tabs, CR LF pairs and one byte above 0x7F, so any text-mode or character-set conversion in
// signing or verifying changes the enclosed bytes and fails the equality checks.
const std::string kFlow = "ALCOMB\t00001\t\r\nRIGA CON CR LF\t\r\nNOTA: accentata \xE8\t\r\n";

// Copies the string's chars one for one, with no encoding applied.
Bytes AsBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class SigningTest : public ::testing::Test {
protected:
    // The PKI is made once for the suite and shared by every test. The folder name carries the
    // process id, so two runs of the binary at the same time use different folders.
    static void SetUpTestSuite() {
        root_ = new std::string(fs::temp_directory_path() /
                                ("veltrano-signing-" + std::to_string(::getpid())));
        pki_ = new TestPki(*root_ + "/pki");
    }
    // The files are removed before the objects are deleted; remove_all reports errors through ec
    // instead of throwing.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*root_, ec);
        delete pki_;
        delete root_;
    }
    void SetUp() override {
        // Each test stops here when openssl could not make the certificates, instead of failing
        // later with a signing error.
        ASSERT_TRUE(pki_->ok) << "the test certificates could not be made";
        dir_ = work_.path("XFIRMA/2026");
        MakeFolders(dir_);
        // The flow name is a work-file name for code A1B2, and the signed file is the same path
        // plus .p7m.
        flow_ = JoinPath(dir_, "A1B20415.C01");
        testing::WriteBytes(flow_, AsBytes(kFlow));
        signed_ = flow_ + ".p7m";
    }
    // Method 2 signs with the PKCS#12 file named here, opened with pin as its password; passing
    // legacy.p12 exercises the file exported with -legacy.
    SigningSettings FileSettings(const std::string& p12 = "signer.p12") const {
        SigningSettings s;
        s.method = 2;
        s.certificateFile = pki_->path(p12);
        s.pin = TestPki::kPkcs12Password;
        return s;
    }
    // `openssl cms -verify` of the signed file against the test CA; its output
    // is the enclosed content.
    bool VerifiesAgainstCa(std::string* content = nullptr) const {
        // -binary keeps the CR LF bytes untouched, and -cades also makes openssl require the CAdES
        // signed attributes; each call overwrites the same output file.
        const std::string out = work_.path("verified.out");
        const bool ok = Shell("openssl cms -verify -cades -binary -inform DER -CAfile " +
                              pki_->path("ca.pem") + " -in " + signed_ + " -out " + out) == 0;
        if (ok && content != nullptr) {
            const Bytes b = testing::ReadBytes(out);
            *content = std::string(b.begin(), b.end());
        }
        return ok;
    }
    // Names are sorted so comparisons with expected lists do not depend on directory order.
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string* root_;
    static TestPki* pki_;
    testing::TempWorkFolder work_;
    std::string dir_, flow_, signed_;
    OpenSslFlowSigner signer_;
};
std::string* SigningTest::root_ = nullptr;
TestPki* SigningTest::pki_ = nullptr;

// The signed attributes and digest algorithm of the (only) signer.
struct SignerShape {
    int signers = 0;
    std::vector<int> attributes;
    int digest = 0;
    bool attached = false;
};
// d2i_CMS_ContentInfo advances p past what it parsed. A file that does not parse returns a shape
// with zero signers, so the checks on it fail instead of crashing.
SignerShape ShapeOf(const std::string& path) {
    SignerShape shape;
    const Bytes b = testing::ReadBytes(path);
    const unsigned char* p = b.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(b.size()));
    if (cms == nullptr) return shape;
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    shape.signers = sk_CMS_SignerInfo_num(infos);
    // CMS_get0_content gives a pointer to the content slot; a non-null slot means the signed bytes
    // are enclosed, not detached.
    shape.attached = CMS_get0_content(cms) != nullptr && *CMS_get0_content(cms) != nullptr;
    if (shape.signers > 0) {
        CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);
        // Attribute types are collected as NIDs in file order, and the caller sorts them before
        // comparing.
        for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
            shape.attributes.push_back(
                OBJ_obj2nid(X509_ATTRIBUTE_get0_object(CMS_signed_get_attr(si, i))));
        }
        X509_ALGOR* digest = nullptr;
        // Only the digest algorithm is asked for; the other outputs are passed as null.
        CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, nullptr);
        if (digest != nullptr) {
            const ASN1_OBJECT* obj = nullptr;
            X509_ALGOR_get0(&obj, nullptr, nullptr, digest);
            shape.digest = OBJ_obj2nid(obj);
        }
    }
    CMS_ContentInfo_free(cms);
    return shape;
}

TEST_F(SigningTest, CertificateFileSignatureVerifiesAgainstTheCaWithTheFlowBytesEnclosed) {
    const SignOutcome outcome = signer_.sign(FileSettings(), flow_, signed_);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    std::string content;
    ASSERT_TRUE(VerifiesAgainstCa(&content));
    EXPECT_EQ(content, kFlow);  // binary: the CR LF and the Windows-1252 byte as they were

    const SignerShape shape = ShapeOf(signed_);
    EXPECT_EQ(shape.signers, 1);
    EXPECT_TRUE(shape.attached);
    EXPECT_EQ(shape.digest, NID_sha256);
    // These four signed attributes are the ones a CAdES-BES signature carries. Both lists are
    // sorted, so their order in the file does not matter.
    std::vector<int> attributes = shape.attributes;
    std::sort(attributes.begin(), attributes.end());
    std::vector<int> expected = {NID_pkcs9_contentType, NID_pkcs9_signingTime,
                                 NID_pkcs9_messageDigest, NID_id_smime_aa_signingCertificateV2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(attributes, expected);
    // Only the signed file is left beside the flow.
    EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"A1B20415.C01", "A1B20415.C01.p7m"}));
}

TEST_F(SigningTest, OlderCertificateFilesOpenThroughTheLegacyProvider) {
    const SignOutcome outcome = signer_.sign(FileSettings("legacy.p12"), flow_, signed_);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(VerifiesAgainstCa());
}

TEST_F(SigningTest, WrongPasswordIsReportedWithoutThePasswordAndLeavesNoFile) {
    // The third password is the real one without its last character, so a check that compared only
    // a prefix could not accept it.
    for (const char* pin : {"Sbagliata-77", "", "Segreto-8"}) {
        SigningSettings s = FileSettings();
        s.pin = pin;
        const SignOutcome outcome = signer_.sign(s, flow_, signed_);
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.message.find("errat"), std::string::npos) << outcome.message;
        // The empty PIN is skipped because finding an empty string always returns 0, never npos.
        if (*pin != 0) {
            EXPECT_EQ(outcome.message.find(pin), std::string::npos);
        }
        // Checked on every round: a failed attempt must leave no partial or temporary file beside
        // the flow.
        EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"A1B20415.C01"});
    }
}

TEST_F(SigningTest, MissingOrBrokenCertificateFileFailsWithoutAFile) {
    const std::string broken = work_.path("rotto.p12");
    testing::WriteBytes(broken, AsBytes("non un certificato"));
    // One path that does not exist, and one that exists but holds plain text instead of PKCS#12
    // data.
    for (const std::string& file : {work_.path("manca.p12"), broken}) {
        SigningSettings s = FileSettings();
        s.certificateFile = file;
        const SignOutcome outcome = signer_.sign(s, flow_, signed_);
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.message.empty());
        EXPECT_FALSE(FileExists(signed_));
    }
}

TEST_F(SigningTest, SigningAgainReplacesTheSignedFile) {
    // The stale content is not a valid signature, so a passing verification shows that the file
    // was rewritten.
    testing::WriteBytes(signed_, AsBytes("vecchia firma"));
    ASSERT_TRUE(signer_.sign(FileSettings(), flow_, signed_).ok);
    EXPECT_TRUE(VerifiesAgainstCa());
}

TEST_F(SigningTest, SignedContentAcceptsOnlyAttachedSignedData) {
    ASSERT_TRUE(signer_.sign(FileSettings(), flow_, signed_).ok);
    // One extra byte on the expected content must make the comparison fail, so the match is exact,
    // not a prefix.
    EXPECT_TRUE(SignedFileEncloses(signer_, signed_, AsBytes(kFlow)));
    EXPECT_FALSE(SignedFileEncloses(signer_, signed_, AsBytes(kFlow + "X")));

    const std::string detached = work_.path("detached.p7m");
    // Without -nodetach, openssl cms -sign makes a detached signature whose content is left out of
    // the file.
    ASSERT_EQ(Shell("openssl cms -sign -binary -outform DER -md sha256 -in " + flow_ + " -signer " +
                    pki_->path("signer.pem") + " -inkey " + pki_->path("signer.key") + " -out " +
                    detached),
              0);
    const std::string empty = work_.path("vuoto.p7m");
    testing::WriteBytes(empty, {});
    const std::string text = work_.path("testo.p7m");
    testing::WriteBytes(text, AsBytes(kFlow));
    const Bytes signedBytes = testing::ReadBytes(signed_);
    const std::string truncated = work_.path("tronco.p7m");
    // Cutting ten bytes from the end of a good signature leaves DER that no longer parses
    // completely.
    testing::WriteBytes(truncated, Bytes(signedBytes.begin(), signedBytes.end() - 10));
    // Each of these must yield no content: detached, zero bytes, plain text, truncated, and a path
    // that does not exist.
    for (const std::string& path : {detached, empty, text, truncated, work_.path("manca.p7m")}) {
        EXPECT_FALSE(signer_.signedContent(path)) << path;
    }
    // The attached signature made by the openssl program is read too.
    const std::string attached = work_.path("attached.p7m");
    // A signature made outside the program with -nodetach must be read as well, so reading does
    // not depend on the signer's own output.
    ASSERT_EQ(Shell("openssl cms -sign -nodetach -binary -outform DER -md sha256 -in " + flow_ +
                    " -signer " + pki_->path("signer.pem") + " -inkey " + pki_->path("signer.key") +
                    " -out " + attached),
              0);
    EXPECT_TRUE(SignedFileEncloses(signer_, attached, AsBytes(kFlow)));
}

TEST_F(SigningTest, AvailabilityFollowsTheMethodAndWhatItNeeds) {
    SigningSettings s = FileSettings();
    // Method 2 needs both a signer object and an existing certificate file. Method 0 is never
    // integrated, even with a valid file. Method 1 needs a serial, and then the result depends
    // only on whether the default PKCS#11 module exists on this machine.
    EXPECT_TRUE(IntegratedSignerAvailable(&signer_, s));
    EXPECT_FALSE(IntegratedSignerAvailable(nullptr, s));
    s.certificateFile = work_.path("manca.p12");
    EXPECT_FALSE(IntegratedSignerAvailable(&signer_, s));
    s.method = 0;
    s.certificateFile = pki_->path("signer.p12");
    EXPECT_FALSE(IntegratedSignerAvailable(&signer_, s));
    s.method = 1;
    s.serial = "";
    EXPECT_FALSE(IntegratedSignerAvailable(&signer_, s));
    s.serial = "0A1B2C";
    EXPECT_EQ(IntegratedSignerAvailable(&signer_, s),
              FileExists(OpenSslFlowSigner::DefaultPkcs11Module()));
}

// Chosen but unusable: the message says what is missing, with its path, and
// never the PIN.
TEST_F(SigningTest, AnUnusableIntegratedSignerSaysWhatIsMissing) {
    // The certificate lies under a folder that is never created, so the message must name the full
    // path.
    const std::string missing = work_.path("spostato/firma.p12");
    // A signer pointed at a module path that does not exist, used by the method-1 row whose serial
    // is valid.
    const OpenSslFlowSigner noModule("/nessun/modulo/pkcs11.so");
    struct Case {
        int method;
        std::string certificateFile, serial;
        const FlowSigner* signer;
        std::string expected;  // empty: it can sign
    };
    // Each row gives method, certificate file, serial, signer and the fragment expected in the
    // problem. The " : " serial holds only separators and must be reported like an empty one.
    const std::vector<Case> cases = {
        {2, pki_->path("signer.p12"), "", &signer_, ""},
        {2, missing, "", &signer_, "il file del certificato di firma " + missing + " non esiste"},
        {2, "", "", &signer_, "il file del certificato di firma non e' indicato"},
        {1, "", "", &signer_, "numero di serie del certificato"},
        {1, "", " : ", &signer_, "numero di serie del certificato"},
        {1, "", "0A1B2C", &noModule, "modulo PKCS#11 /nessun/modulo/pkcs11.so"},
        {2, pki_->path("signer.p12"), "", nullptr, "non e' disponibile in questo programma"},
        {0, pki_->path("signer.p12"), "", &signer_, "programma di firma esterno"},
        {7, pki_->path("signer.p12"), "", &signer_, "il metodo di firma 7 non e' previsto"},
    };
    for (const Case& c : cases) {
        SigningSettings s = FileSettings();
        s.method = c.method;
        s.certificateFile = c.certificateFile;
        s.serial = c.serial;
        // A distinctive PIN is set in every row, so the absence check below cannot pass by chance.
        s.pin = "Pin-Segreto-5931";
        const std::string problem = IntegratedSignerProblem(c.signer, s);
        // Availability and the problem text must agree: the signer is available exactly when the
        // problem is empty.
        EXPECT_EQ(IntegratedSignerAvailable(c.signer, s), c.expected.empty()) << c.expected;
        if (c.expected.empty()) {
            EXPECT_EQ(problem, "");
            continue;
        }
        // rfind with start 0 only tries position 0, so this checks that the problem begins with
        // the fixed prefix.
        EXPECT_EQ(problem.rfind("IMPOSSIBILE FIRMARE IL FLUSSO CON LA FIRMA INTEGRATA: ", 0), 0u)
            << problem;
        EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
        EXPECT_EQ(problem.find(s.pin), std::string::npos) << problem;
    }
}

// A SoftHSM2 token in a private configuration, with the signer's key and
// certificate under ID 01 and another certificate and key under ID 02; reached
// through p11-kit's proxy module, as a card would be.
class TokenSigningTest : public SigningTest {
protected:
    static constexpr const char* kPin = "4321";
    void SetUp() override {
        // The base SetUp runs first, so the PKI check and the flow file apply here too. GTEST_SKIP
        // in SetUp skips the test body without failing it.
        SigningTest::SetUp();
        if (!Installed("softhsm2-util") || !Installed("pkcs11-tool") ||
            !FileExists(OpenSslFlowSigner::DefaultPkcs11Module()))
            GTEST_SKIP() << "softhsm2 or opensc not installed";
        hsm_ = work_.path("hsm");
        const std::string& hsm = hsm_;
        MakeFolders(hsm + "/tokens");
        // The configuration sends SoftHSM to a token folder under work_, so the token is private
        // to this test and removed with it; SOFTHSM2_CONF is set to it next and unset in TearDown.
        const std::string conf = hsm + "/softhsm2.conf";
        const std::string text = "directories.tokendir = " + hsm +
                                 "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n";
        testing::WriteBytes(conf, AsBytes(text));
        ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
        // pkcs11-tool loads the SoftHSM library directly from whichever of the two paths exists,
        // while the signer goes through its default module.
        const std::string module = FileExists("/usr/lib/softhsm/libsofthsm2.so")
                                       ? "/usr/lib/softhsm/libsofthsm2.so"
                                       : "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so";
        ASSERT_EQ(Shell("softhsm2-util --init-token --free --label veltrano --pin " +
                        std::string(kPin) + " --so-pin 87654321"),
                  0);
        tool_ = "pkcs11-tool --module " + module + " --token-label veltrano --login --pin " + kPin;
        const std::string& tool = tool_;
        // Keys go in as unencrypted PKCS#8 DER and certificates as DER. Each pair shares one ID so
        // the token links key and certificate, and the second pair gives the signer a certificate
        // it must not pick.
        for (const auto& [name, id] : {std::pair{"signer", "01"}, std::pair{"other", "02"}}) {
            const std::string base = hsm + "/" + name;
            ASSERT_EQ(Shell("openssl pkcs8 -topk8 -nocrypt -outform DER -in " +
                            pki_->path(std::string(name) + ".key") + " -out " + base + ".key.der"),
                      0);
            ASSERT_EQ(Shell("openssl x509 -outform DER -in " +
                            pki_->path(std::string(name) + ".pem") + " -out " + base + ".der"),
                      0);
            ASSERT_EQ(Shell(tool + " --write-object " + base + ".key.der --type privkey --id " +
                            id + " --label " + name),
                      0);
            ASSERT_EQ(Shell(tool + " --write-object " + base + ".der --type cert --id " + id +
                            " --label " + name),
                      0);
        }
    }
    // Unset after each test so later tests do not reach this token.
    void TearDown() override { ::unsetenv("SOFTHSM2_CONF"); }
    SigningSettings TokenSettings(const std::string& serial) const {
        SigningSettings s;
        s.method = 1;
        s.serial = serial;
        s.pin = kPin;
        return s;
    }
    std::string hsm_;
    std::string tool_;  // pkcs11-tool logged in to the token
};

TEST_F(TokenSigningTest, TokenSignatureWithTheCertificateOfTheSerialVerifies) {
    // The serial as a user may type it: case, blanks, ':' and leading zeros vary.
    for (const char* serial : {"0A1B2C", "0a:1b:2c", "00 0a 1B 2c"}) {
        // The previous round's file is removed, so verification reads only what this round wrote.
        fs::remove(signed_);
        const SignOutcome outcome = signer_.sign(TokenSettings(serial), flow_, signed_);
        ASSERT_TRUE(outcome.ok) << serial << ": " << outcome.message;
        std::string content;
        ASSERT_TRUE(VerifiesAgainstCa(&content));
        EXPECT_EQ(content, kFlow);
        // The certificate enclosed, whose key made the signature that verified,
        // is the one of the serial, not the other one on the token.
        EXPECT_EQ(Shell("openssl pkcs7 -inform DER -print_certs -in " + signed_ +
                        " | openssl x509 -noout -serial | grep -qx serial=0A1B2C"),
                  0);
    }
}

TEST_F(TokenSigningTest, WrongPinOrUnknownSerialFailsClearlyAndWritesNothing) {
    SigningSettings wrong = TokenSettings("0A1B2C");
    wrong.pin = "9999";
    // The wrong PIN must be reported as a PIN problem without its value. The unknown serial, by
    // contrast, must appear in its message.
    SignOutcome outcome = signer_.sign(wrong, flow_, signed_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("PIN"), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.message.find("9999"), std::string::npos) << outcome.message;
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"A1B20415.C01"});

    outcome = signer_.sign(TokenSettings("DEAD"), flow_, signed_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("DEAD"), std::string::npos) << outcome.message;
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"A1B20415.C01"});
}

// A key made on the card that wants the PIN again for every signature
// (context-specific login): the PIN of the settings answers, no console is asked.
TEST_F(TokenSigningTest, AKeyThatAsksForThePinAtEverySignatureIsAnsweredWithTheSettingsPin) {
    const std::string base = hsm_ + "/firma";
    // --always-auth makes the key demand a fresh login for each use. The key is generated on the
    // token, so only its public half can be read out.
    ASSERT_EQ(
        Shell(tool_ + " --keypairgen --key-type rsa:2048 --id 03 --label firma --always-auth"), 0);
    ASSERT_EQ(Shell(tool_ + " --read-object --type pubkey --id 03 -o " + base + ".pub.der"), 0);
    ASSERT_EQ(
        Shell("openssl pkey -pubin -inform DER -in " + base + ".pub.der -out " + base + ".pub.pem"),
        0);
    // The certificate of the card's key, from the test CA (the request only
    // carries the name; the key is forced to the card's).
    ASSERT_EQ(Shell("openssl req -newkey rsa:2048 -nodes -keyout " + base + ".tmp.key -out " +
                    base + ".csr -subj '/CN=Mario Rossi firma'"),
              0);
    // -force_pubkey puts the token key's public half in the certificate, so the throwaway request
    // key only supplies the subject. Serial 0A1B2D differs from the signer's in its last digit.
    ASSERT_EQ(Shell("openssl x509 -req -in " + base + ".csr -force_pubkey " + base +
                    ".pub.pem -CA " + pki_->path("ca.pem") + " -CAkey " + pki_->path("ca.key") +
                    " -set_serial 0x0A1B2D -days 30 -extfile " + pki_->path("signer.ext") +
                    " -outform DER -out " + base + ".der"),
              0);
    // Written under ID 03 so the certificate pairs with the generated key.
    ASSERT_EQ(Shell(tool_ + " --write-object " + base + ".der --type cert --id 03 --label firma"),
              0);
    // The key really asks for the context-specific login.
    ASSERT_EQ(Shell(tool_ + " --list-objects --type privkey | grep -q 'always authenticate'"), 0);

    // Every signature asks again: two in a row, both answered.
    for (int round = 0; round < 2; ++round) {
        fs::remove(signed_);
        // The serial is typed in lowercase with colons and must still select 0A1B2D.
        const SignOutcome outcome = signer_.sign(TokenSettings("0a:1b:2d"), flow_, signed_);
        ASSERT_TRUE(outcome.ok) << outcome.message;
        std::string content;
        ASSERT_TRUE(VerifiesAgainstCa(&content));
        EXPECT_EQ(content, kFlow);
        EXPECT_EQ(Shell("openssl pkcs7 -inform DER -print_certs -in " + signed_ +
                        " | openssl x509 -noout -serial | grep -qx serial=0A1B2D"),
                  0);
    }
}

TEST(SigningText, SecretsAreMaskedAndSerialsComparedAsHex) {
    // Each whole occurrence becomes four asterisks whatever the secret's length, and an empty
    // secret leaves the text unchanged.
    EXPECT_EQ(ScrubSecret("pkcs11:token=x;pin-value=1234 errato 1234", "1234"),
              "pkcs11:token=x;pin-value=**** errato ****");
    EXPECT_EQ(ScrubSecret("nessun segreto", ""), "nessun segreto");
    // Only whole values: a short PIN inside a path, a serial or a word stays.
    struct Scrub {
        const char* text;
        const char* secret;
        const char* masked;
    };
    // A match counts only where its neighbours are not letters or digits: "aaaa" keeps "aa";
    // "u12", the file name and "0012AB3412" keep 12; and the non-ASCII letter before 12 in
    // "città12" keeps it too. A secret may itself contain punctuation, as "9a-b" shows.
    const Scrub scrubs[] = {
        {"aaaa", "aa", "aaaa"},
        {"aa aa", "aa", "**** ****"},
        {"12", "12", "****"},
        {"/home/u12/AB120315.C01 (PIN 12 errato)", "12",
         "/home/u12/AB120315.C01 (PIN **** errato)"},
        {"seriale 0012AB3412, pin '12'", "12", "seriale 0012AB3412, pin '****'"},
        {"12:12,12\n", "12", "****:****,****\n"},
        {"città12 è", "12", "città12 è"},
        {"PIN=9a-b; 9a-b", "9a-b", "PIN=****; ****"},
    };
    for (const Scrub& c : scrubs)
        EXPECT_EQ(ScrubSecret(c.text, c.secret), c.masked) << c.text;

    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Case, blanks, colons and leading zeros are ignored, so "000" matches "0". A trailing zero
    // still counts ("A1B2C0" against "A1B2C"), and a serial that is empty or holds only separators
    // never matches, not even itself.
    for (const Case& c :
         {Case{"0A1B2C", "a1b2c", true}, Case{"0a:1b:2c", "0A 1B 2C", true}, Case{"000", "0", true},
          Case{"0A1B2C", "0A1B2D", false}, Case{"", "", false}, Case{" : ", "", false},
          Case{"A1B2C0", "A1B2C", false}}) {
        EXPECT_EQ(SerialsMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
    }
}

TEST(SigningWorkFiles, OnlyTheWarehousesFlowAndSignedNamesAreWorkFiles) {
    struct Case {
        const char* name;
        bool work;
    };
    // Accepted: the code, a month from 01 to 12 and a non-zero day, a dot, a letter and exactly
    // two digits, with an optional .p7m in any case. C01 and J99 pass but D01 does not. Month 13,
    // day 00, one or three digits, or anything after .p7m are rejected.
    for (const Case& c :
         {Case{"A1B20415.C01", true}, Case{"A1B20415.C01.p7m", true},
          Case{"a1b20415.c01.P7M", true}, Case{"A1B21231.J99", true}, Case{"A1B20415.D01", false},
          Case{"A1B20415.C1", false}, Case{"A1B20415.C012", false}, Case{"A1B21315.C01", false},
          Case{"A1B20400.C01", false}, Case{"A1B2041X.C01", false}, Case{"X1B20415.C01", false},
          Case{"A1B20415.C01.p7m.bak", false}, Case{"A1B20415.C01.pdf", false},
          Case{"A1B2.txt", false}, Case{"A1B2", false}, Case{".A1B20415.C01.p7m.tmp1", false}}) {
        EXPECT_EQ(IsSigningWorkFileName(c.name, "A1B2"), c.work) << c.name;
    }
    // An empty code never matches, even when the rest of the name would.
    EXPECT_FALSE(IsSigningWorkFileName("0415.C01", ""));
}

class SigningDeletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        toSign_ = work_.path("XFIRMA/DAFIRMARE");
        signed_ = work_.path("XFIRMA/FIRMATI");
        MakeFolders(toSign_);
        MakeFolders(signed_);
        // Three of these carry code A1B2 and a valid work name; ALTRO.TXT and the Z9Z9 file must
        // survive.
        for (const char* n :
             {"A1B20415.C01", "A1B20415.C02", "A1B20416.J01", "ALTRO.TXT", "Z9Z90415.C01"})
            testing::WriteBytes(JoinPath(toSign_, n), AsBytes("x"));
        for (const char* n : {"A1B20415.C01.p7m", "A1B20415.C01.P7M.bak"})
            testing::WriteBytes(JoinPath(signed_, n), AsBytes("x"));
        // A link with a work-file name, to a file elsewhere: neither is deleted.
        outside_ = work_.path("DATI_GEN/importante.dat");
        MakeFolders(work_.path("DATI_GEN"));
        testing::WriteBytes(outside_, AsBytes("dati"));
        // The link's name is a work-file name, but its target lies outside both folders.
        fs::create_symlink(outside_, JoinPath(signed_, "A1B20415.C02.p7m"));
        // A folder with a work-file name is left alone.
        MakeFolders(JoinPath(signed_, "A1B20415.C03"));
    }
    testing::TempWorkFolder work_;
    std::string toSign_, signed_, outside_;
};

TEST_F(SigningDeletionTest, DeletesOnlyRegularWorkFilesOfTheWarehouse) {
    // Settings written on the old system end folders with a backslash.
    const SigningDeletion d =
        DeleteSigningWorkFiles("A1B2", toSign_ + "\\", signed_ + "/", work_.root());
    EXPECT_FALSE(d.refused);
    // Three files go from the to-sign folder. In the signed folder only the .p7m counts, not the
    // .bak, the link or the directory.
    EXPECT_EQ(d.toSign, 3);
    EXPECT_EQ(d.signedFiles, 1);
    EXPECT_EQ(SigningDeletionMessage(d),
              "Cancellati: 3 file della cartella DAFIRMARE e 1 file della cartella FIRMATI");
    EXPECT_TRUE(FileExists(JoinPath(toSign_, "ALTRO.TXT")));
    EXPECT_TRUE(FileExists(JoinPath(toSign_, "Z9Z90415.C01")));
    EXPECT_FALSE(FileExists(JoinPath(toSign_, "A1B20415.C01")));
    EXPECT_TRUE(FileExists(JoinPath(signed_, "A1B20415.C01.P7M.bak")));
    EXPECT_FALSE(FileExists(JoinPath(signed_, "A1B20415.C01.p7m")));
    EXPECT_TRUE(fs::is_symlink(JoinPath(signed_, "A1B20415.C02.p7m")));
    EXPECT_TRUE(FileExists(outside_));
    EXPECT_TRUE(fs::is_directory(JoinPath(signed_, "A1B20415.C03")));
}

TEST_F(SigningDeletionTest, RefusedSettingsDeleteNothing) {
    struct Case {
        std::string code, toSign, signedFolder, why;
    };
    // up is the parent of the working folder, so deleting there would reach into it.
    const std::string up = work_.root() + "/..";
    const std::vector<Case> cases = {
        {"", toSign_, signed_, "blank user code"},
        {"    ", toSign_, signed_, "blank user code"},
        {"0000", toSign_, signed_, "user code 0000"},
        {"A1B2", "", signed_, "empty to-be-signed folder"},
        {"A1B2", toSign_, "   ", "blank signed folder"},
        {"A1B2", toSign_, "/", "root"},
        {"A1B2", "C:\\", signed_, "old drive root"},
        {"A1B2", toSign_, "C:", "old drive"},
        {"A1B2", toSign_, work_.root(), "working folder"},
        {"A1B2", work_.root() + "/", signed_, "working folder with separator"},
        {"A1B2", up, signed_, "a folder holding the working folder"},
    };
    // The working folder itself holds work-file names too.
    testing::WriteBytes(work_.path("A1B20415.C09"), AsBytes("x"));
    // The work-file name in the working root gives each refusal something real to protect, and the
    // message still reports zero for both folders.
    for (const Case& c : cases) {
        const SigningDeletion d =
            DeleteSigningWorkFiles(c.code, c.toSign, c.signedFolder, work_.root());
        EXPECT_TRUE(d.refused) << c.why;
        EXPECT_EQ(SigningDeletionMessage(d),
                  "Cancellati: 0 file della cartella DAFIRMARE e 0 file della cartella FIRMATI")
            << c.why;
    }
    EXPECT_TRUE(FileExists(JoinPath(toSign_, "A1B20415.C01")));
    EXPECT_TRUE(FileExists(JoinPath(signed_, "A1B20415.C01.p7m")));
    EXPECT_TRUE(FileExists(work_.path("A1B20415.C09")));
}

TEST(SignedFileWaitTest, ReadyOnlyWhenTheSizeHeldStillAndTheContentMatches) {
    testing::TempWorkFolder work;
    const std::string path = work.path("A1B20415.C01.p7m");
    SignedFileWait wait(path);
    int asked = 0;
    auto encloses = [&](const std::string&) {
        ++asked;
        return true;
    };
    // Trace: no file and an empty file both wait. "part" is the first size seen and waits.
    // "partial" changes the size to 7 and waits. The next call sees 7 again, only then calls
    // encloses, and reports Ready. A false answer from encloses, with the size still 7, gives
    // Wrong.
    EXPECT_EQ(wait.test(encloses), SignedFileWait::State::Waiting);  // not there
    testing::WriteBytes(path, {});
    EXPECT_EQ(wait.test(encloses), SignedFileWait::State::Waiting);  // empty
    testing::WriteBytes(path, AsBytes("part"));
    EXPECT_EQ(wait.test(encloses), SignedFileWait::State::Waiting);  // just appeared
    testing::WriteBytes(path, AsBytes("partial"));
    EXPECT_EQ(wait.test(encloses), SignedFileWait::State::Waiting);  // still growing
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(wait.test(encloses), SignedFileWait::State::Ready);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(wait.test([](const std::string&) { return false; }), SignedFileWait::State::Wrong);
}

}  // namespace
}  // namespace veltrano

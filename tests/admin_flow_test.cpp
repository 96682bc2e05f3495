// veltrano-admin flow write and flow check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "admin/commands.h"
#include "admin/flow_command.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "platform/signing/openssl_flow_signer.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell_support.h"
#include "signing_pki.h"
#include "telematics/flow_file.h"

namespace veltrano::admin {
namespace {

using veltrano::testing::AppendMovement;
using veltrano::testing::FileBytes;
using veltrano::testing::TempWorkFolder;

// A blank movement with the fields the flow uses. NUMFLU defaults to 0, which is how record 1
// (with 3) is kept out of the written flow while records 2 and 3 are included.
MovementRecord RecordE(int nummov, const std::string& period, double duty, int numflu = 0) {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = nummov;
    r.TIPREC = "E";
    r.TIPOPE = "I";
    r.LMOSTO = "2024";
    r.CODPAE = period;
    r.KIWATT = duty;
    r.NUMFLU = numflu;
    return r;
}

class FlowCommandTest : public ::testing::Test {
protected:
    // work, clock and session initialise in that order, so session sees both. The signing settings
    // name DAFIRMARE and FIRMATI under the root, the folders that flow write must refuse.
    FlowCommandTest() : clock(EncodeDate(2024, 3, 15)), session(work.folders(), clock) {
        session.folders.create();
        veltrano::testing::WriteCompany(session, veltrano::testing::SampleCompany());
        TableRecord signing;
        TableBlank(signing);
        signing.STR1[1] = JoinPath(work.root(), "DAFIRMARE") + "/";
        signing.STR1[2] = JoinPath(work.root(), "FIRMATI") + "/";
        SaveSettingsRecord(session.signingPath(), signing);
        AppendMovement(der(), RecordE(1, "01", 10, 3));  // sent
        AppendMovement(der(), RecordE(2, "02", 20.5));
        // A negative duty with three decimals, used to check how the amount is rounded in the flow
        // text.
        AppendMovement(der(), RecordE(3, "03", -1.005));
    }
    std::string der() const { return YearFilePath(session.folders, 2024, "DER"); }
    FlowWriteOptions options(const std::string& folder) const {
        // Aggregate-initialised in field order. year "2024" and number "7" are the fields the
        // tests later overwrite.
        return {"15/03/2024", "2024", "7", folder, session.folders.work, session.folders.temp};
    }

    TempWorkFolder work;
    FixedClock clock;
    Session session;
    std::ostringstream out, err;
};

TEST_F(FlowCommandTest, WritesEveryUnsentRecordAndMarksNothing) {
    const Bytes taxBefore = FileBytes(der());
    const std::string folder = JoinPath(work.root(), "uscita");
    ASSERT_EQ(CommandFlowWrite(options(folder), out, err), kExitOk) << err.str();
    // The only output on stdout is the file name, with the flow number 7 written as C07.
    EXPECT_EQ(out.str(), "AB120315.C07\n");
    const auto company = veltrano::testing::SampleCompany();
    // The expected bytes are built independently from the sample company and the two unsent
    // records only.
    const Bytes expected = BuildFlowFile(
        MakeFlowCompany(company.CODUTE, company.CACCI1, company.PARIVA, company.UFFDO1),
        "AB120315.C07", {RecordE(2, "02", 20.5), RecordE(3, "03", -1.005)});
    EXPECT_EQ(FileBytes(JoinPath(folder, "AB120315.C07")), expected);
    // The DER file is unchanged, so writing a flow marks no record as sent.
    EXPECT_EQ(FileBytes(der()), taxBefore);
    EXPECT_FALSE(FileExists(JoinPath(session.folders.temp, "FLUSSATI.DAT")));
    const std::string text(expected.begin(), expected.end());
    // The double nearest -1.005 is slightly smaller in magnitude. Plain two-decimal formatting of
    // the binary value would therefore print -1.00, while the flow must show -1.01.
    EXPECT_NE(text.find("\t-1.01\t"), std::string::npos);
}

TEST_F(FlowCommandTest, RefusesSigningFoldersAndNumbersOutsideOneToNinetyNine) {
    struct Case {
        std::string folder;
        std::string number;
        const char* message;
    };
    // The signing folders are tried with and without a trailing slash, along with the xfirma year
    // folder and the flow numbers 100 and 0.
    const Case cases[] = {
        {JoinPath(work.root(), "DAFIRMARE"), "7", "cartella della firma"},
        {JoinPath(work.root(), "FIRMATI/"), "7", "cartella della firma"},
        {JoinPath(session.folders.xfirma, "2024"), "7", "cartella della firma"},
        {JoinPath(work.root(), "uscita"), "100", "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99"},
        {JoinPath(work.root(), "uscita"), "0", "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.number);
        // Cleared for each case so the search sees only this case's message.
        err.str("");
        FlowWriteOptions o = options(c.folder);
        o.number = c.number;
        EXPECT_EQ(CommandFlowWrite(o, out, err), kExitUsage);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        // Neither the two-digit name nor a three-digit name may have been written.
        EXPECT_FALSE(FileExists(JoinPath(c.folder, "AB120315.C07")));
        EXPECT_FALSE(FileExists(JoinPath(c.folder, "AB120315.C100")));
    }
}

TEST_F(FlowCommandTest, CheckAcceptsAWrittenFlowAndListsTheProblemsOfABrokenOne) {
    const std::string folder = JoinPath(work.root(), "uscita");
    ASSERT_EQ(CommandFlowWrite(options(folder), out, err), kExitOk);
    const std::string path = JoinPath(folder, "AB120315.C07");
    out.str("");
    // A flow that was just written checks clean and prints nothing.
    EXPECT_EQ(CommandFlowCheck(path, out, err), kExitOk);
    EXPECT_EQ(out.str(), "");
    Bytes bytes = FileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    // The period 02 becomes 12 on a record line, and the row count 00004 becomes 00005. The check
    // must report both problems, in order of line.
    text.replace(text.find("\t2024\t02\t"), 9, "\t2024\t12\t");
    text.replace(text.find("001 00004"), 9, "001 00005");
    ReplaceFileAtomically(path, Bytes(text.begin(), text.end()));
    EXPECT_EQ(CommandFlowCheck(path, out, err), kExitProblems);
    EXPECT_EQ(out.str(),
              "Riga 1: numero di righe \"00005\" invece di 00004\n"
              "Riga 3: periodo \"12\" non ammesso (01..11, 21, 22)\n");
    // A file that does not exist is a usage error, not a list of problems.
    EXPECT_EQ(CommandFlowCheck(JoinPath(folder, "NONC'E"), out, err), kExitUsage);
}

TEST_F(FlowCommandTest, AYearWithNothingToSend) {
    FlowWriteOptions o = options(JoinPath(work.root(), "uscita"));
    o.year = "2023";
    // No unsent record for 2023 gives kExitProblems, with the reason on stderr.
    EXPECT_EQ(CommandFlowWrite(o, out, err), kExitProblems);
    EXPECT_NE(err.str().find("nessun record da inviare nell'anno 2023"), std::string::npos);
}

// flow sign with the real signer and a test CA made at test time.
class FlowSignCommandTest : public FlowCommandTest {
protected:
    // One test CA for the whole suite, in a temporary folder named after the process id so that
    // concurrent runs get separate folders.
    static void SetUpTestSuite() {
        pki_ =
            new veltrano::testing::TestPki((std::filesystem::temp_directory_path() /
                                            ("veltrano-admin-sign-" + std::to_string(::getpid())))
                                               .string());
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error_code overload makes a failed removal silent instead of throwing.
        std::filesystem::remove_all(pki_->folder, ec);
        delete pki_;
    }
    void SetUp() override {
        // If the CA could not be made, each test stops here.
        ASSERT_TRUE(pki_->ok);
        setSigning(2, veltrano::testing::TestPki::kPkcs12Password);
        folder = JoinPath(work.root(), "uscita");
        // Every test signs a freshly written flow. The streams are then cleared so only the
        // signing output is checked.
        ASSERT_EQ(CommandFlowWrite(options(folder), out, err), kExitOk) << err.str();
        flow = JoinPath(folder, "AB120315.C07");
        out.str("");
        err.str("");
    }
    // Starts from the record the constructor saved, so the folders in STR1[1] and STR1[2] are
    // kept. It sets the method, the PKCS#12 path and the pin.
    void setSigning(int method, const std::string& pin) {
        TableRecord signing = *ReadSettingsRecord(session.signingPath());
        signing.INTERI[0] = method;
        signing.STR1[3] = pki_->path("signer.p12");
        signing.STR1[4] = pin;
        SaveSigningSettings(session.signingPath(), signing);
    }
    // An empty out folder means the signature is written next to the flow.
    FlowSignOptions signOptions(const std::string& outFolder = "") const {
        return {flow, outFolder, session.folders.work, session.folders.temp};
    }
    // Verifies the CAdES signature against the test CA with the openssl command. If the command
    // fails it returns false; otherwise it compares the extracted content byte for byte.
    bool verifies(const std::string& p7m, const std::string& expectedContent) const {
        const std::string content = JoinPath(work.root(), "verificato");
        if (veltrano::testing::Shell("openssl cms -verify -cades -binary -inform DER -CAfile " +
                                     pki_->path("ca.pem") + " -in " + p7m + " -out " + content) !=
            0)
            return false;
        const Bytes b = FileBytes(content);
        return std::string(b.begin(), b.end()) == expectedContent;
    }

    static veltrano::testing::TestPki* pki_;
    std::string folder, flow;
    OpenSslFlowSigner signer;
};
veltrano::testing::TestPki* FlowSignCommandTest::pki_ = nullptr;

TEST_F(FlowSignCommandTest, SignsNextToTheFlowOrIntoTheOutFolder) {
    const Bytes bytes = FileBytes(flow);
    const std::string content(bytes.begin(), bytes.end());
    ASSERT_EQ(CommandFlowSign(signOptions(), signer, out, err), kExitOk) << err.str();
    EXPECT_EQ(out.str(), flow + ".p7m\n");
    EXPECT_TRUE(verifies(flow + ".p7m", content));

    const std::string other = JoinPath(work.root(), "firmati-qui");
    MakeFolders(other);
    out.str("");
    ASSERT_EQ(CommandFlowSign(signOptions(other), signer, out, err), kExitOk) << err.str();
    EXPECT_EQ(out.str(), JoinPath(other, "AB120315.C07.p7m") + "\n");
    EXPECT_TRUE(verifies(JoinPath(other, "AB120315.C07.p7m"), content));
}

TEST_F(FlowSignCommandTest, AWrongPinFailsWithoutThePinAndWritesNothing) {
    // A wrong pin must fail without echoing the pin, and must write neither a .p7m nor any stdout.
    setSigning(2, "Pin-Sbagliato-4");
    EXPECT_EQ(CommandFlowSign(signOptions(), signer, out, err), kExitProblems);
    EXPECT_NE(err.str().find("FIRMA NON RIUSCITA"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("Pin-Sbagliato-4"), std::string::npos) << err.str();
    EXPECT_FALSE(FileExists(flow + ".p7m"));
    EXPECT_EQ(out.str(), "");
}

TEST_F(FlowSignCommandTest, RefusesExternalSettingsABrokenFlowAndAMissingFile) {
    // Method 0 is refused as a usage error.
    setSigning(0, veltrano::testing::TestPki::kPkcs12Password);
    EXPECT_EQ(CommandFlowSign(signOptions(), signer, out, err), kExitUsage);
    EXPECT_NE(err.str().find("metodo 0"), std::string::npos) << err.str();

    setSigning(2, veltrano::testing::TestPki::kPkcs12Password);
    Bytes broken = FileBytes(flow);
    // A flow cut to half its length fails its check, so it is not signed.
    broken.resize(broken.size() / 2);
    ReplaceFileAtomically(flow, broken);
    err.str("");
    EXPECT_EQ(CommandFlowSign(signOptions(), signer, out, err), kExitProblems);
    EXPECT_NE(err.str().find("NON PUO' ESSERE INVIATO"), std::string::npos) << err.str();

    FlowSignOptions missing = signOptions();
    // A missing flow file is a usage error, and no .p7m appears for either name.
    missing.file = JoinPath(folder, "AB120315.C99");
    EXPECT_EQ(CommandFlowSign(missing, signer, out, err), kExitUsage);
    EXPECT_FALSE(FileExists(flow + ".p7m"));
    EXPECT_FALSE(FileExists(missing.file + ".p7m"));
}

}  // namespace
}  // namespace veltrano::admin

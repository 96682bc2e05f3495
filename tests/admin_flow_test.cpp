// veltrano-admin flow write and flow check.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "admin/commands.h"
#include "admin/flow_command.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell_support.h"
#include "telematics/flow_file.h"

namespace veltrano::admin {
namespace {

using veltrano::testing::AppendMovement;
using veltrano::testing::FileBytes;
using veltrano::testing::TempWorkFolder;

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
        AppendMovement(der(), RecordE(3, "03", -1.005));
    }
    std::string der() const { return YearFilePath(session.folders, 2024, "DER"); }
    FlowWriteOptions options(const std::string& folder) const {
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
    EXPECT_EQ(out.str(), "AB120315.C07\n");
    const auto company = veltrano::testing::SampleCompany();
    const Bytes expected = BuildFlowFile(
        MakeFlowCompany(company.CODUTE, company.CACCI1, company.PARIVA, company.UFFDO1),
        "AB120315.C07", {RecordE(2, "02", 20.5), RecordE(3, "03", -1.005)});
    EXPECT_EQ(FileBytes(JoinPath(folder, "AB120315.C07")), expected);
    EXPECT_EQ(FileBytes(der()), taxBefore);
    EXPECT_FALSE(FileExists(JoinPath(session.folders.temp, "FLUSSATI.DAT")));
    const std::string text(expected.begin(), expected.end());
    EXPECT_NE(text.find("\t-1.01\t"), std::string::npos);
}

TEST_F(FlowCommandTest, RefusesSigningFoldersAndNumbersOutsideOneToNinetyNine) {
    struct Case {
        std::string folder;
        std::string number;
        const char* message;
    };
    const Case cases[] = {
        {JoinPath(work.root(), "DAFIRMARE"), "7", "cartella della firma"},
        {JoinPath(work.root(), "FIRMATI/"), "7", "cartella della firma"},
        {JoinPath(session.folders.xfirma, "2024"), "7", "cartella della firma"},
        {JoinPath(work.root(), "uscita"), "100", "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99"},
        {JoinPath(work.root(), "uscita"), "0", "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.number);
        err.str("");
        FlowWriteOptions o = options(c.folder);
        o.number = c.number;
        EXPECT_EQ(CommandFlowWrite(o, out, err), kExitUsage);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_FALSE(FileExists(JoinPath(c.folder, "AB120315.C07")));
        EXPECT_FALSE(FileExists(JoinPath(c.folder, "AB120315.C100")));
    }
}

TEST_F(FlowCommandTest, CheckAcceptsAWrittenFlowAndListsTheProblemsOfABrokenOne) {
    const std::string folder = JoinPath(work.root(), "uscita");
    ASSERT_EQ(CommandFlowWrite(options(folder), out, err), kExitOk);
    const std::string path = JoinPath(folder, "AB120315.C07");
    out.str("");
    EXPECT_EQ(CommandFlowCheck(path, out, err), kExitOk);
    EXPECT_EQ(out.str(), "");
    Bytes bytes = FileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    text.replace(text.find("\t2024\t02\t"), 9, "\t2024\t12\t");
    text.replace(text.find("001 00004"), 9, "001 00005");
    ReplaceFileAtomically(path, Bytes(text.begin(), text.end()));
    EXPECT_EQ(CommandFlowCheck(path, out, err), kExitProblems);
    EXPECT_EQ(out.str(),
              "Riga 1: numero di righe \"00005\" invece di 00004\n"
              "Riga 3: periodo \"12\" non ammesso (01..11, 21, 22)\n");
    EXPECT_EQ(CommandFlowCheck(JoinPath(folder, "NONC'E"), out, err), kExitUsage);
}

TEST_F(FlowCommandTest, AYearWithNothingToSend) {
    FlowWriteOptions o = options(JoinPath(work.root(), "uscita"));
    o.year = "2023";
    EXPECT_EQ(CommandFlowWrite(o, out, err), kExitProblems);
    EXPECT_NE(err.str().find("nessun record da inviare nell'anno 2023"), std::string::npos);
}

}  // namespace
}  // namespace veltrano::admin

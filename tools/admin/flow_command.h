#pragma once

#include <iosfwd>
#include <string>

namespace veltrano {
class FlowSigner;
class SoapTransport;
class Sleeper;
}  // namespace veltrano

namespace veltrano::admin {

struct FlowWriteOptions {
    std::string date;           // flow date, DD/MM/YYYY
    std::string year;           // year of the tax records
    std::string number;         // flow number, 1 to 99
    std::string outFolder;      // where the file goes
    std::string workingFolder;  // "." when not given
    std::string tempFolder;     // the workstation's folder; empty for the default
};

// Writes the flow file of every unsent tax record of a year, as the flow window
// does with every item ticked, into a folder that is not a signing folder;
// prints its name. Nothing is marked: neither the list nor the tax records.
// The written file is checked as before signing: problems go to err, status 1.
int CommandFlowWrite(const FlowWriteOptions& options, std::ostream& out, std::ostream& err);

// The check before signing: one line per problem on out, status 1 when any.
int CommandFlowCheck(const std::string& file, std::ostream& out, std::ostream& err);

struct FlowSignOptions {
    std::string file;           // the flow file
    std::string outFolder;      // where FILE.p7m goes; the flow's folder when empty
    std::string workingFolder;  // "." when not given
    std::string tempFolder;     // the workstation's folder; empty for the default
};

// Signs a flow file with the integrated signer and the workstation's signing
// settings (certificate file or card, and the PIN from the settings), after the
// check before signing; writes FILE.p7m and prints its path. Status 1 when the
// flow is refused or the signature fails (nothing written), 2 for bad use or
// settings that do not ask for the integrated signer.
int CommandFlowSign(const FlowSignOptions& options, FlowSigner& signer, std::ostream& out,
                    std::ostream& err);

struct FlowSendOptions {
    std::string file;           // the signed flow, NAME.p7m
    bool test = false;          // the test environment instead of production
    bool mark = false;          // mark the flow's records when accepted
    std::string workingFolder;  // "." when not given
    std::string tempFolder;     // the workstation's folder; empty for the default
};

// Sends a signed flow to the customs service of WEB.CFG with the company's
// credentials, reads the outcome with the window's three attempts and prints
// the report. With --mark an outcome that is not negative marks the flow's
// records (those FLUSSATI.DAT gives this flow). Status 0 accepted, 1 refused,
// rejected or failed, 2 bad use. Messages go to err, the report to out.
int CommandFlowSend(const FlowSendOptions& options, SoapTransport& transport, Sleeper& sleeper,
                    std::ostream& out, std::ostream& err);

}  // namespace veltrano::admin

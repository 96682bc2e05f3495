#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

class WindowRegistry;

// The exchanges with the machine programs these windows run: reading the
// machines' files into the machine data files before a protocol, rewriting the
// lists for the machines after it. None by default.
struct PlcExchangeHooks {
    std::function<void(Session&)> readBrewhouse;    // DATAINVIATI.CSV, DATACOTTA.CSV
    std::function<void(Session&)> readPackaging;    // DATASEND.CSV, DATA.CSV
    std::function<void(Session&)> writePreventive;  // PREVENTIVE.CSV
    std::function<void(Session&)> writeLots;        // LOTTI.CSV
    // What the last reading of the machines' files has to say about lines it
    // could not take as they were (a packaging result filed under today because
    // its date could not be read): shown at the top of the result list.
    std::function<std::vector<std::string>(Session&)> readingNotes;
};

enum class PlcProtocol {
    Packaging,  // TFREGINDUSTRIA40: packaging results into the conditioned-beer register
    Brews,      // TFREGINDUSTRIA40COTTE: brews into the wort and raw-materials registers
};

// The protocol windows: the year ANNOPLC (2019 to 2060), one run per opening,
// the result list Memo1 line by line, BFINE once done. No question is asked.
class PlcProtocolForm : public FormModel {
public:
    PlcProtocolForm(Session& session, UserDialogs& dialogs, PlcProtocol which,
                    PlcExchangeHooks hooks = {});

    // The result list as shown, one entry per line.
    const std::vector<std::string>& resultLines() const { return lines_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;
    void onTyped(const std::string& field) override;

private:
    Check checkYear() const;
    void add(const std::string& line);
    std::string regime() const;

    Session& session_;
    PlcProtocol which_;
    PlcExchangeHooks hooks_;
    std::vector<std::string> lines_;
};

// TFREGINDUSTRIA40 and TFREGINDUSTRIA40COTTE.
void RegisterPlcProtocolWindows(WindowRegistry& registry, PlcExchangeHooks hooks = {});

}  // namespace veltrano

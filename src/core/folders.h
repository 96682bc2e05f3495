#pragma once

#include <string>

namespace veltrano {

std::string JoinPath(const std::string& folder, const std::string& name);
// The folder of a path ("." for a bare name, "/" at the root) and its last part.
std::string FolderOfPath(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The folders of an installation. The working folder is shared between
// workstations; the temporary folder is local to this workstation and user.
struct Folders {
    std::string work;
    std::string datiGen;     // DATI_GEN
    std::string registri;    // REGISTRI
    std::string log;         // LOG
    std::string xfirma;      // XFIRMA
    std::string preventive;  // PREVENTIVE
    std::string bilanci;     // BILANCI
    std::string temp;        // per-workstation scratch folder

    static Folders At(const std::string& workingFolder, const std::string& tempFolder);
    // Working folder = the current folder, temporary folder = DefaultTempFolder().
    static Folders FromEnvironment();
    // Creates the ones that are missing. Creating this workstation's default
    // temporary folder also takes over, once, the files kept in the folder used
    // before (AdoptEarlierWorkstationFiles).
    void create() const;
};

// REGISTRI/<year>.<extension>: the year files of the registers.
std::string YearFilePath(const Folders& folders, int year, const std::string& extension);

// $XDG_STATE_HOME/veltrano/<host name>, or ~/.local/state/veltrano/<host name>
// when it is not set (core/workstation_folder.h).
std::string DefaultTempFolder();
std::string CurrentFolder();

}  // namespace veltrano

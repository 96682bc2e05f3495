#pragma once

#include <cstdint>
#include <string>

#include "core/file_io.h"

namespace veltrano {

// A name the external signing program works with for this warehouse: the user
// code, MMDD, ".C" or ".J" and two digits, with or without ".p7m", in any case.
bool IsSigningWorkFileName(const std::string& name, const std::string& userCode);

// What TFCANCELLA_FILE_FIRMA deleted.
struct SigningDeletion {
    bool refused = false;  // the settings do not allow a deletion: nothing was touched
    int toSign = 0;        // deleted from the to-be-signed folder
    int signedFiles = 0;   // deleted from the signed folder
};

// Deletes the external program's work files of this warehouse: only regular files
// (not links) with a work-file name, the signed folder first. Refused, deleting
// nothing, for a blank or "0000" user code and when either folder is empty, a
// root, the working folder or a folder that holds it. IoError when a file cannot
// be deleted (what was deleted stays deleted).
SigningDeletion DeleteSigningWorkFiles(const std::string& userCode, const std::string& toSignFolder,
                                       const std::string& signedFolder,
                                       const std::string& workingFolder);

// The text shown after the deletion.
std::string SigningDeletionMessage(const SigningDeletion& d);

// The wait for the external program's signed file. The file counts only once it
// is there with the same size at two tests in a row (the program may still be
// writing when it appears) and it encloses the flow's bytes.
class SignedFileWait {
public:
    enum class State { Waiting, Ready, Wrong };
    explicit SignedFileWait(std::string signedPath) : path_(std::move(signedPath)) {}
    // One test; `encloses` is asked only when the size held still.
    template <class Encloses>
    State test(Encloses&& encloses) {
        const std::int64_t size = sizeNow();
        if (size <= 0) {
            lastSize_ = -1;
            return State::Waiting;
        }
        if (size != lastSize_) {
            lastSize_ = size;
            return State::Waiting;
        }
        return encloses(path_) ? State::Ready : State::Wrong;
    }
    const std::string& path() const { return path_; }

private:
    std::int64_t sizeNow() const;
    std::string path_;
    std::int64_t lastSize_ = -1;
};

}  // namespace veltrano

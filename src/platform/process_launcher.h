#pragma once

#include <string>

#include "shell/startup.h"

namespace veltrano {

// Starts programs detached from this process (QProcess::startDetached).
class QtProgramLauncher final : public ProgramLauncher {
public:
    bool start(const std::string& path, const std::string& workingFolder) override;
    std::string lastFailure() const override { return lastFailure_; }

private:
    std::string lastFailure_;
};

// Opens an address or a file with the desktop's default handler; false when the
// file is missing or the desktop has no program for it. The one place this
// program hands anything to the desktop.
bool OpenWithDefaultHandler(const std::string& addressOrPath);

}  // namespace veltrano

// Starts the loopback share with its two client mounts, runs a command with
// VELTRANO_SMB_WORKSTATION1, VELTRANO_SMB_WORKSTATION2 and VELTRANO_SMB_SERVER
// naming the share as each workstation and the server see it, then stops it all.
//
//   smb_share_run COMMAND [ARGS...]
//
// VELTRANO_SMB_LINK_DELAY_MS and VELTRANO_SMB_LINK_MBIT, when set, put a slow
// link (a delay each way, a rate) between the clients and the server.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/smb_share.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: smb_share_run COMMAND [ARGS...]\n");
        return 2;
    }
    const std::string why = veltrano::testsupport::SmbShare::UnavailableReason();
    if (!why.empty()) {
        std::fprintf(stderr, "smb_share_run: %s\n", why.c_str());
        return 77;
    }
    auto setting = [](const char* name) {
        const char* text = std::getenv(name);
        return text != nullptr ? std::atof(text) : 0.0;
    };
    veltrano::testsupport::SmbShare share;
    try {
        share.start(setting("VELTRANO_SMB_LINK_DELAY_MS"), setting("VELTRANO_SMB_LINK_MBIT"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "smb_share_run: %s\n", e.what());
        return 2;
    }
    ::setenv("VELTRANO_SMB_WORKSTATION1", share.workstation(1).c_str(), 1);
    ::setenv("VELTRANO_SMB_WORKSTATION2", share.workstation(2).c_str(), 1);
    ::setenv("VELTRANO_SMB_SERVER", share.serverFolder().c_str(), 1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0) {
    }
    share.stop();
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

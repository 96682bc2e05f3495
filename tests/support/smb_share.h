// A network share for tests: a Samba server on loopback with its own
// configuration, ports and folders, and two FUSE client mounts of it, each with
// its own home, i.e. two workstations with separate sessions.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace veltrano::testsupport {

class SlowLink;

class SmbShare {
public:
    SmbShare();
    SmbShare(const SmbShare&) = delete;
    SmbShare& operator=(const SmbShare&) = delete;
    ~SmbShare();

    // Why the share cannot be set up on this machine at all (FUSE missing);
    // empty when it can.
    static std::string UnavailableReason();

    // Starts the server and mounts both clients; throws std::runtime_error (with
    // the server's and clients' logs) on failure, after undoing what was started.
    // With a delay or a rate the clients reach the server through a SlowLink,
    // as over an office network.
    void start(double linkDelayMs = 0, double linkMegabits = 0);
    // Unmounts and stops the server; also called by the destructor.
    void stop();

    // The share's folder as workstation 1 or 2 sees it.
    const std::string& workstation(int which) const { return which == 1 ? view1_ : view2_; }
    // The folder the server keeps the share in (the truth, seen without a client).
    const std::string& serverFolder() const { return shareDir_; }

    // Waits until `relative` (a folder made through one workstation) is visible
    // through the other; false after the timeout.
    bool waitVisible(const std::string& path, int timeoutMs = 20000) const;

private:
    std::string base_;
    std::string shareDir_;
    std::string mount1_, mount2_;
    std::string view1_, view2_;
    pid_t smbd_ = -1;
    std::unique_ptr<SlowLink> link_;
    bool mounted1_ = false, mounted2_ = false;
    std::string logs() const;
};

}  // namespace veltrano::testsupport

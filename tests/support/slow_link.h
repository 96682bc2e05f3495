// A slow network link for measurements: a TCP relay on loopback that delivers
// every byte a fixed delay after it was sent, and no faster than a set rate, in
// both directions. Placed between a client and a server it stands for an office
// network (a NAS over 100 Mbit/s or Wi-Fi) without touching the machine's
// interfaces, so other programs on loopback keep their speed.
#pragma once

#include <atomic>
#include <thread>

namespace veltrano::testsupport {

class SlowLink {
public:
    // Relays connections made to port() to 127.0.0.1:targetPort. A rate of 0
    // leaves the rate unlimited.
    SlowLink(int targetPort, double delayMs, double megabitsPerSecond);
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;
    ~SlowLink();

    int port() const { return port_; }

private:
    void run();

    int target_;
    double delayMs_, mbit_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace veltrano::testsupport

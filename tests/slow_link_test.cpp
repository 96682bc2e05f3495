// The slow link that share measurements put between clients and server.

#include "support/slow_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using veltrano::testsupport::SlowLink;
using Clock = std::chrono::steady_clock;

// Checks that a SlowLink placed in front of a loopback server delivers every byte in order and
// makes an exchange take at least its delay each way and no less time than its rate allows. The
// helpers open a listener on a port the kernel picks, connect to a port, and read until end of
// stream. exchange joins them: a server thread reads until the client half-closes, then writes the
// bytes back reversed, while the test side connects through the link, sends on its own thread, and
// reads and times the answer. The link is destroyed before the server thread is joined.
int listenOnLoopback(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(s, 4), 0);
    EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
    return s;
}

int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return s;
}

std::string readAll(int fd) {
    std::string out;
    char buf[65536];
    // A read returning 0 (end of stream) or -1 (error) both end the loop, so an error yields
    // whatever arrived so far rather than failing.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Sends `payload` through the link to a server that answers with it reversed,
// and returns the answer and the time the exchange took.
std::pair<std::string, double> exchange(double delayMs, double mbit, const std::string& payload) {
    int port = 0;
    const int server = listenOnLoopback(port);
    // The server answers only after readAll sees the client's SHUT_WR come through the link, and
    // closing c afterwards is what ends the client's readAll.
    std::thread answer([&] {
        const int c = ::accept(server, nullptr, nullptr);
        std::string got = readAll(c);
        std::string back(got.rbegin(), got.rend());
        for (std::size_t at = 0; at < back.size();) {
            const ssize_t n = ::write(c, back.data() + at, back.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(c);
    });
    std::pair<std::string, double> result;
    {
        SlowLink link(port, delayMs, mbit);
        // The clock starts before connect, so connecting through the link counts toward the
        // measured time.
        const Clock::time_point start = Clock::now();
        const int c = connectTo(link.port());
        std::thread send([&] {
            for (std::size_t at = 0; at < payload.size();) {
                const ssize_t n = ::write(c, payload.data() + at, payload.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
        });
        result.first = readAll(c);
        result.second = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        send.join();
        ::close(c);
    }
    answer.join();
    ::close(server);
    return result;
}

TEST(SlowLink, EveryByteArrivesInOrderAfterTheDelayEachWayAndNoFasterThanTheRate) {
    std::string payload(1 << 20, '\0');
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<char>(k * 131 % 251);
    const std::string reversed(payload.rbegin(), payload.rend());
    struct Case {
        double delayMs, mbit, atLeastMs;
    } cases[] = {
        {0, 0, 0},
        {40, 0, 80},   // there and back
        {0, 80, 200},  // 1 MiB each way at 10 MB/s
    };
    for (const Case& c : cases) {
        const auto [answer, ms] = exchange(c.delayMs, c.mbit, payload);
        // EXPECT_TRUE on == reports only the case on failure, rather than printing two 1 MiB
        // strings as EXPECT_EQ would.
        EXPECT_TRUE(answer == reversed) << "delay " << c.delayMs << " rate " << c.mbit;
        EXPECT_GE(ms, c.atLeastMs) << "delay " << c.delayMs << " rate " << c.mbit;
    }
}

}  // namespace

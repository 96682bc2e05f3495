/*
 * Runs a relay thread that accepts loopback connections on its own port, opens a matching
 * connection to the target port for each, and moves bytes both ways through per-direction queues.
 * Each read is stamped with the time the simulated link would finish carrying it plus the fixed
 * delay, and is sent only once that time has passed. One poll loop on that thread owns every
 * socket. The destructor sets stop_ and writes to the wake pipe so that a poll with no timeout
 * returns. A relay lives until both directions have passed their end on, or until one of its
 * sockets fails.
 */
#include "support/slow_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrano::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Sockets the loop touches are non-blocking, so a read, send or accept with nothing to do returns
// EAGAIN instead of stalling every other relay.
void nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Without Nagle's delay a small chunk goes out as soon as it is due, rather than waiting to be
// merged with later bytes, which would add to the measured delay.
void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
    // Counts the bytes of this chunk the socket has already taken, so a partial send resumes where
    // it stopped.
    std::size_t sent = 0;
};

// One direction of a relayed connection: bytes read from `from` wait in
// `queue` until due, then go to `to`.
struct Direction {
    int from = -1, to = -1;
    std::deque<Chunk> queue;
    // The time the simulated link finishes carrying the last queued chunk; a new read cannot start
    // leaving before it, which holds the rate across back-to-back reads.
    Clock::time_point linkFree{};
    bool ended = false;     // `from` reached its end
    bool shutDown = false;  // the end was passed on to `to`
};

// up carries client to server and down carries server to client; they share the two descriptors,
// so closing up.from and up.to closes both.
struct Relay {
    Direction up, down;
    bool broken = false;
};

}  // namespace

SlowLink::SlowLink(int targetPort, double delayMs, double megabitsPerSecond)
    : target_(targetPort), delayMs_(delayMs), mbit_(megabitsPerSecond) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("slow link: socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads which one it was.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listen_);
        throw std::runtime_error("slow link: no port on loopback");
    }
    port_ = ntohs(a.sin_port);
    nonBlocking(listen_);
    // The thread starts last, once listen_, wake_ and port_ are set, because run reads them.
    thread_ = std::thread([this] { run(); });
}

SlowLink::~SlowLink() {
    stop_ = true;
    const char c = 0;
    if (::write(wake_[1], &c, 1) < 0) {
        // The thread also notices stop_ at its next wake-up.
    }
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SlowLink::run() {
    std::list<Relay> relays;
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(delayMs_));
    // 100 Mbit/s gives 100e6 / 8 = 12.5e6 bytes per second; a rate of 0 leaves this at 0, which
    // skips the transmission time in take.
    const double bytesPerSecond = mbit_ > 0 ? mbit_ * 1e6 / 8 : 0;
    std::vector<char> buffer(64 * 1024);

    auto connectTarget = [&]() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(target_));
        // The connect blocks; the socket is made non-blocking only after it succeeds.
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        if (s >= 0) ::close(s);
        return -1;
    };
    // Reads what `d.from` has and queues it at the time the link delivers it.
    auto take = [&](Direction& d, Relay& r) {
        const ssize_t n = ::read(d.from, buffer.data(), buffer.size());
        // End of stream: give half-closes `to` once everything queued before it has gone out.
        if (n == 0) {
            d.ended = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) r.broken = true;
            return;
        }
        const Clock::time_point now = Clock::now();
        // At 100 Mbit/s a 65536-byte read takes 65536 / 12.5e6 ≈ 5.24 ms; on an idle link with a
        // 10 ms delay it is due 15.24 ms from now, and a read right after it starts leaving only
        // 5.24 ms from now.
        Clock::time_point leaves = std::max(now, d.linkFree);
        if (bytesPerSecond > 0)
            leaves += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(n) / bytesPerSecond));
        d.linkFree = leaves;
        d.queue.push_back({leaves + delay, std::vector<char>(buffer.begin(), buffer.begin() + n)});
    };
    auto give = [&](Direction& d, Relay& r) {
        const Clock::time_point now = Clock::now();
        while (!d.queue.empty() && d.queue.front().due <= now) {
            Chunk& c = d.queue.front();
            const ssize_t n =
                ::send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) r.broken = true;
                return;
            }
            c.sent += static_cast<std::size_t>(n);
            // The socket buffer is full: the chunk stays at the front with its offset, and POLLOUT
            // wakes the loop again.
            if (c.sent < c.bytes.size()) return;
            d.queue.pop_front();
        }
        if (d.ended && d.queue.empty() && !d.shutDown) {
            ::shutdown(d.to, SHUT_WR);
            d.shutDown = true;
        }
    };

    while (!stop_) {
        // Entries 0 and 1 are the wake pipe and the listener; each relay then adds four in fixed
        // order (up from, up to, down from, down to), which the stepping of k after poll relies
        // on.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        for (Relay& r : relays) {
            for (Direction* d : {&r.up, &r.down}) {
                short in = d->ended ? 0 : POLLIN;
                short out = 0;
                if (!d->queue.empty()) {
                    if (d->queue.front().due <= now)
                        out = POLLOUT;
                    else
                        next = std::min(next, d->queue.front().due);
                }
                // A descriptor nothing is wanted of stays out of the poll: a
                // peer's hang-up would wake it for nothing, over and over.
                fds.push_back({in != 0 ? d->from : -1, in, 0});
                fds.push_back({out != 0 ? d->to : -1, out, 0});
            }
        }
        int timeout = -1;
        // Rounds the wait up, e.g. 2.3 ms left gives 2300 / 1000 + 1 = 3 ms, so poll does not
        // return just before the chunk is due.
        if (next != Clock::time_point::max())
            timeout = static_cast<int>(std::max<long long>(
                0,
                std::chrono::duration_cast<std::chrono::microseconds>(next - now).count() / 1000 +
                    1));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        std::size_t k = 2;
        for (Relay& r : relays) {
            for (Direction* d : {&r.up, &r.down}) {
                const short inEvents = fds[k].revents;
                // Skips the `to` entry: give decides from the clock, not from that entry's
                // revents.
                k += 2;
                // POLLHUP and POLLERR also lead to a read, so that a closed or failed peer shows
                // up as n == 0 or as an error.
                if (inEvents & (POLLIN | POLLHUP | POLLERR)) take(*d, r);
            }
            // Due bytes go out whether or not poll asked about them this round.
            give(r.up, r);
            give(r.down, r);
        }
        // Accepted after the round: a new relay has no place in its poll list.
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connectTarget();
                if (server < 0) {
                    ::close(client);
                } else {
                    for (int fd : {client, server}) {
                        nonBlocking(fd);
                        noDelay(fd);
                    }
                    // std::list keeps references to existing relays valid while one is appended.
                    Relay& r = relays.emplace_back();
                    r.up.from = r.down.to = client;
                    r.up.to = r.down.from = server;
                }
            }
        }
        for (auto it = relays.begin(); it != relays.end();) {
            const bool done = it->up.shutDown && it->down.shutDown;
            if (it->broken || done) {
                ::close(it->up.from);
                ::close(it->up.to);
                it = relays.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Relays still open at stop are closed without sending what is left in their queues.
    for (Relay& r : relays) {
        ::close(r.up.from);
        ::close(r.up.to);
    }
}

}  // namespace veltrano::testsupport

/*
 * Builds a throwaway Samba setup for tests in a temporary folder: the server's configuration,
 * state and log folders, the shared folder, and two client homes and mount points. start writes a
 * configuration for a free loopback port, launches smbd in its own process group, optionally puts
 * a SlowLink in front of it, and mounts the share twice with smbnetfs, each run with its own HOME.
 * Helpers launch programs through posix_spawn and poll conditions every 50 ms until a deadline.
 * stop undoes these steps and may be called again, as the destructor does, since it checks the
 * flags, smbd_ and base_ before acting.
 */
#include "support/smb_share.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/slow_link.h"

// The calling process's environment, used as the base of each child's.
extern char** environ;

namespace veltrano::testsupport {
namespace {

namespace fs = std::filesystem;

// Looks only in these fixed folders, not PATH; the first executable match wins, and an empty
// string means none was found.
std::string findProgram(const std::string& name) {
    for (const char* dir :
         {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string p = std::string(dir) + "/" + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// Starts argv with extra environment entries, output to log; returns the pid.
// With ownGroup the program leads a process group of its own, so that its
// shutdown (which signals its group) never reaches the test.
pid_t launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log, bool ownGroup = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads /dev/null, stdout appends to the log (created with mode 0600 if missing), and
    // stderr is duplicated from stdout, so both land in one file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const auto& x : env) {
            // Comparing through the '=' means "HOME=..." replaces only HOME and not, say,
            // HOMEPATH; each entry must contain '=', since without one the length becomes npos + 1
            // = 0 and every inherited variable would match.
            if (std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
        }
        if (!replaced) envStore.emplace_back(*e);
    }
    for (const auto& x : env)
        envStore.push_back(x);
    // These pointers refer into envStore and argv, which stay alive until posix_spawn has
    // returned.
    std::vector<char*> envp, args;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's pid its group id, which is the group stop's kill(-smbd_)
        // addresses.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Shell convention: a normal exit gives its code, death by a signal gives 128 plus the signal,
    // e.g. SIGTERM gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& log) {
    return waitExit(launch(argv, env, log));
}

// Binding port 0 makes the kernel choose an unused port; the socket is closed at once and only the
// number is kept for smbd's configuration.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) ::close(s);
        throw std::runtime_error("no free port on loopback");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

// True when something listens on the port; the connection is dropped at once.
bool accepting(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The predicate is tried before the deadline is checked, so a condition that already holds returns
// true even with a zero timeout; otherwise it is retried every 50 ms.
template <class Pred>
bool waitFor(Pred pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool isDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isMounted(const std::string& mountPoint) {
    std::ifstream in("/proc/self/mounts");
    std::string dev, dir, rest;
    // Each line of /proc/self/mounts starts with the device and the mount point; the rest is read
    // and skipped, and the mount point must match exactly.
    while (in >> dev >> dir && std::getline(in, rest)) {
        if (dir == mountPoint) return true;
    }
    return false;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary stream is flushed and closed at the end of this statement, so chmod acts on
    // the finished file.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string SmbShare::UnavailableReason() {
    // Opening /dev/fuse read-write checks permission as well as presence; errno names the reason.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::string("FUSE is not available on this machine (/dev/fuse: ") +
               std::strerror(errno) + ")";
    }
    ::close(fd);
    if (findProgram("fusermount3").empty()) return "FUSE is not available (no fusermount3)";
    return {};
}

SmbShare::SmbShare() = default;

SmbShare::~SmbShare() {
    stop();
}

void SmbShare::start(double linkDelayMs, double linkMegabits) {
    const std::string smbd = findProgram("smbd");
    const std::string smbnetfs = findProgram("smbnetfs");
    if (smbd.empty() || smbnetfs.empty()) {
        throw std::runtime_error("samba (smbd) and smbnetfs are needed: run scripts/setup");
    }
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so templ holds the
    // real path afterwards.
    std::string templ = (fs::temp_directory_path() / "veltrano-smb-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = templ;
    shareDir_ = base_ + "/share";
    // Server folders (run to log), the share, a home with a .smb folder for each client, and the
    // mount points m1 and m2.
    for (const char* d : {"share", "run", "lock", "state", "cache", "private", "ncalrpc", "log",
                          "home1/.smb", "home2/.smb", "m1", "m2"}) {
        fs::create_directories(base_ + "/" + d);
    }
    ::chmod(shareDir_.c_str(), 0777);
    const int port = freePort();
    const char* user = std::getenv("USER");
    // The account guests act as: USER when set and not empty, otherwise root, and root whenever
    // the test itself runs as root.
    std::string self = user != nullptr && *user != '\0' ? user : "root";
    if (::geteuid() == 0) self = "root";
    const std::string b = base_;
    writeFile(b + "/smb.conf",
              "[global]\n"
              "  smb ports = " +
                  std::to_string(port) +
                  "\n"
                  "  bind interfaces only = yes\n"
                  "  interfaces = 127.0.0.1\n"
                  "  pid directory = " +
                  b +
                  "/run\n"
                  "  lock directory = " +
                  b +
                  "/lock\n"
                  "  state directory = " +
                  b +
                  "/state\n"
                  "  cache directory = " +
                  b +
                  "/cache\n"
                  "  private dir = " +
                  b +
                  "/private\n"
                  "  ncalrpc dir = " +
                  b +
                  "/ncalrpc\n"
                  "  log file = " +
                  b +
                  "/log/smbd.log\n"
                  "  server role = standalone server\n"
                  "  map to guest = Bad User\n"
                  "  disable netbios = yes\n"
                  "  load printers = no\n"
                  "  printing = bsd\n"
                  "  printcap name = /dev/null\n"
                  "  disable spoolss = yes\n"
                  "[veltrano]\n"
                  "  path = " +
                  shareDir_ +
                  "\n"
                  "  guest ok = yes\n"
                  "  guest only = yes\n"
                  "  read only = no\n"
                  "  force user = " +
                  self + "\n",
              0644);
    try {
        // smbd stays in the foreground in its own group, so stop can signal the whole group; the
        // port accepting within 20 s is what counts as started.
        smbd_ = launch({smbd, "--foreground", "--no-process-group", "-s", b + "/smb.conf"}, {},
                       b + "/log/smbd.out", true);
        if (!waitFor([&] { return accepting(port); }, 20000)) {
            throw std::runtime_error("the Samba server did not start");
        }
        if (linkDelayMs > 0 || linkMegabits > 0)
            link_ = std::make_unique<SlowLink>(port, linkDelayMs, linkMegabits);
        // Clients connect to the relay's port when a SlowLink is in place, otherwise straight to
        // smbd.
        const std::string host = "127.0.0.1:" + std::to_string(link_ ? link_->port() : port);
        for (int i = 1; i <= 2; ++i) {
            const std::string home = b + "/home" + std::to_string(i);
            // Each client gets its own configuration: no browsing, guest login, and at least SMB2.
            writeFile(home + "/.smb/smbnetfs.conf",
                      "smb_query_browsers \"false\"\nauth \"guest\" \"\"\n", 0600);
            writeFile(home + "/.smb/smb.conf", "[global]\n  client min protocol = SMB2\n", 0600);
            const std::string mnt = b + "/m" + std::to_string(i);
            // run waits for the smbnetfs command to exit; status 0 is taken as mnt being mounted.
            const int rc = run({smbnetfs, mnt}, {"HOME=" + home},
                               b + "/log/smbnetfs" + std::to_string(i) + ".out");
            if (rc != 0) throw std::runtime_error("smbnetfs could not mount " + mnt);
            (i == 1 ? mounted1_ : mounted2_) = true;
            // The address and port form one folder under the mount, and the share is reached by
            // its name from the [veltrano] section.
            const std::string view = mnt + "/" + host + "/veltrano";
            (i == 1 ? view1_ : view2_) = view;
            (i == 1 ? mount1_ : mount2_) = mnt;
            if (!waitFor([&] { return isDir(view); }, 20000)) {
                throw std::runtime_error("the share is not reachable through " + mnt);
            }
        }
    } catch (const std::exception& e) {
        // The logs are read before stop, because stop deletes base_ and the log folder with it.
        const std::string why = std::string(e.what()) + "\n" + logs();
        stop();
        throw std::runtime_error(why);
    }
}

std::string SmbShare::logs() const {
    std::string out;
    for (const char* f : {"smbd.out", "smbd.log", "smbnetfs1.out", "smbnetfs2.out"}) {
        const std::string text = readText(base_ + "/log/" + f);
        // At most 4000 characters of each file, under a header naming it; missing or empty files
        // are left out.
        if (!text.empty()) out += std::string("--- ") + f + "\n" + text.substr(0, 4000) + "\n";
    }
    return out;
}

bool SmbShare::waitVisible(const std::string& path, int timeoutMs) const {
    return waitFor([&] { return isDir(path); }, timeoutMs);
}

void SmbShare::stop() {
    const std::string fusermount = findProgram("fusermount3");
    for (int i = 1; i <= 2; ++i) {
        bool& mounted = i == 1 ? mounted1_ : mounted2_;
        const std::string mnt = base_ + "/m" + std::to_string(i);
        // A mount is undone when its flag says so or /proc shows it mounted; with base_ empty only
        // the flag counts.
        if (!mounted && !(base_.size() > 0 && isMounted(mnt))) continue;
        if (!fusermount.empty()) {
            if (run({fusermount, "-u", mnt}, {}, "/dev/null") != 0) {
                // When a normal unmount fails, -z detaches the mount lazily.
                run({fusermount, "-u", "-z", mnt}, {}, "/dev/null");
            }
        }
        mounted = false;
    }
    if (smbd_ > 0) {
        ::kill(-smbd_, SIGTERM);
        const bool ended = waitFor(
            [&] {
                int status = 0;
                return ::waitpid(smbd_, &status, WNOHANG) == smbd_;
            },
            10000);
        if (!ended) {
            ::kill(-smbd_, SIGKILL);
            waitExit(smbd_);
        }
        // -1 makes a later stop skip this block.
        smbd_ = -1;
    }
    // Destroying the SlowLink stops and joins its relay thread.
    link_.reset();
    if (!base_.empty()) {
        // Never walk into a folder that is still a mount point.
        if (!isMounted(base_ + "/m1") && !isMounted(base_ + "/m2")) {
            std::error_code ec;
            // The error_code overload does not throw, which matters when stop runs from the
            // destructor; clearing base_ afterwards makes a second stop leave the folders alone.
            fs::remove_all(base_, ec);
        }
        base_.clear();
    }
}

}  // namespace veltrano::testsupport

#pragma once

// Real SMTP servers on loopback for the mail tests: a test CA and server
// certificates made at test time with the openssl program, and the project's
// small SMTP server script started on an address 127.0.0.N of the test's own
// (the account allows only the ports 25, 465 and 587, so binding needs root).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"

namespace veltrano::testing {

inline int MailShell(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
    ReplaceFileAtomically(
        path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Under `folder`: ca.pem (trusted by the tests), server.pem/server.key for every
// address 127.0.0.2 to 127.0.0.254, elsewhere.pem/elsewhere.key from the same CA
// but for 127.0.0.1 only, and rogue.pem/rogue.key for the same addresses from a
// CA nobody trusts.
struct MailPki {
    std::string folder;
    bool ok = false;

    explicit MailPki(std::string dir) : folder(std::move(dir)) {
        MakeFolders(folder);
        std::string sans = "subjectAltName=";
        for (int n = 2; n <= 254; ++n)
            sans += (n > 2 ? ",IP:127.0.0." : "IP:127.0.0.") + std::to_string(n);
        WriteTextFile(path("all.ext"), sans + "\nbasicConstraints=CA:FALSE\n");
        WriteTextFile(path("one.ext"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        ok = Ca("ca") && Ca("rogueca") && Leaf("server", "ca", "all.ext") &&
             Leaf("elsewhere", "ca", "one.ext") && Leaf("rogue", "rogueca", "all.ext");
    }
    std::string path(const std::string& name) const { return JoinPath(folder, name); }

private:
    bool Ca(const std::string& name) {
        return MailShell(
                   "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                   "-keyout " +
                   path(name + ".key") + " -out " + path(name + ".pem") +
                   " -days 2 -subj '/CN=Posta Test " + name +
                   "' -addext 'basicConstraints=critical,CA:TRUE' -addext " +
                   "'keyUsage=critical,keyCertSign'") == 0;
    }
    bool Leaf(const std::string& name, const std::string& ca, const std::string& ext) {
        return MailShell(
                   "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                   path(name + ".key") + " -out " + path(name + ".csr") +
                   " -subj '/CN=pec-test'") == 0 &&
               MailShell("openssl x509 -req -in " + path(name + ".csr") + " -CA " +
                         path(ca + ".pem") + " -CAkey " + path(ca + ".key") +
                         " -CAcreateserial -days 2 -out " + path(name + ".pem") + " -extfile " +
                         path(ext)) == 0;
    }
};

// Why a test of real servers cannot run here; empty when it can.
inline std::string SmtpServerUnavailable() {
    if (geteuid() != 0) return "binding the ports 25, 465 and 587 needs root";
    if (MailShell("/usr/bin/python3 -c 'import aiosmtpd'") != 0) return "python3-aiosmtpd missing";
    if (MailShell("command -v openssl") != 0) return "openssl missing";
    return {};
}

// One run of scripts/pec_smtp_server.py; stopped when destroyed.
class SmtpServer {
public:
    struct Options {
        int port = 465;
        std::string tls = "implicit";  // implicit, starttls, none
        std::string cert;              // base name in the PKI folder: server, rogue...
        std::string user;
        std::string password;
        bool authRequired = false;
        std::vector<std::string> refuseRcpt;
        bool refuseData = false;
    };

    SmtpServer(const MailPki& pki, const std::string& outFolder, Options o) : out_(outFolder) {
        MakeFolders(out_);
        std::vector<std::string> args{
            "/usr/bin/python3", VELTRANO_PEC_SERVER_SCRIPT, "--out", out_,
            "--port",           std::to_string(o.port),     "--tls", o.tls};
        if (o.tls != "none") {
            args.insert(args.end(),
                        {"--cert", pki.path(o.cert + ".pem"), "--key", pki.path(o.cert + ".key")});
        }
        if (!o.user.empty()) args.insert(args.end(), {"--user", o.user, "--password", o.password});
        if (o.authRequired) args.push_back("--auth-required");
        for (const auto& r : o.refuseRcpt)
            args.insert(args.end(), {"--refuse-rcpt", r});
        if (o.refuseData) args.push_back("--refuse-data");
        // An address of its own: tests of other binaries may run at the same time.
        std::mt19937 random(
            static_cast<unsigned>(getpid()) ^
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 8 && !ready_; ++attempt) {
            host_ = "127.0.0." + std::to_string(2 + random() % 253);
            std::vector<std::string> full = args;
            full.insert(full.end(), {"--host", host_});
            start(full);
        }
    }
    ~SmtpServer() { stop(); }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& host() const { return host_; }
    std::string events() const { return ReadText(JoinPath(out_, "events.log")); }
    // The n-th message accepted (1, 2...), as received; empty when there is none.
    std::string message(int n) const {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.eml", n);
        return ReadText(JoinPath(out_, name));
    }
    std::string envelope(int n) const {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.env", n);
        return ReadText(JoinPath(out_, name));
    }

private:
    void start(const std::vector<std::string>& args) {
        const std::string log = JoinPath(out_, "server.out");
        std::remove(log.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            std::freopen(log.c_str(), "w", stdout);
            std::freopen((log + ".err").c_str(), "w", stderr);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 200; ++i) {
            if (ReadText(log).find("READY") != std::string::npos) {
                ready_ = true;
                return;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;  // could not bind: another address
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string out_;
    std::string host_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace veltrano::testing

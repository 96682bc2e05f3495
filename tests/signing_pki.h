#pragma once

// A test CA and signer certificate made at test time with the openssl program,
// a PKCS#12 file of the signer, and a SoftHSM2 token holding its key when the
// token tools are installed.

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "core/file_io.h"
#include "core/folders.h"

namespace veltrano::testing {

inline int Shell(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

inline bool Installed(const std::string& program) {
    return Shell("command -v " + program) == 0;
}

// Made once under `folder`: ca.pem, signer.pem (serial 0A1B2C), signer.key,
// other.pem/other.key (serial 77, same CA), signer.p12 and legacy.p12 (password
// kPkcs12Password).
struct TestPki {
    static constexpr const char* kPkcs12Password = "Segreto-81";
    static constexpr const char* kSignerSerial = "0A1B2C";
    std::string folder;
    bool ok = false;

    explicit TestPki(std::string dir) : folder(std::move(dir)) {
        MakeFolders(folder);
        const std::string f = folder + "/";
        const std::string ext = f + "signer.ext";
        WriteText(ext,
                  "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n");
        ok = Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + f + "ca.key -out " + f +
                   "ca.pem -days 30 -subj '/CN=Veltrano Test CA' -addext "
                   "'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign'") ==
                 0 &&
             Signer("signer", "0x0A1B2C", ext) && Signer("other", "0x77", ext) &&
             Shell("openssl pkcs12 -export -inkey " + f + "signer.key -in " + f +
                   "signer.pem -out " + f + "signer.p12 -passout pass:" + kPkcs12Password) == 0 &&
             Shell("openssl pkcs12 -export -legacy -inkey " + f + "signer.key -in " + f +
                   "signer.pem -out " + f + "legacy.p12 -passout pass:" + kPkcs12Password) == 0;
    }
    std::string path(const std::string& name) const { return JoinPath(folder, name); }

private:
    static void WriteText(const std::string& path, const std::string& text) {
        ReplaceFileAtomically(
            path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    bool Signer(const std::string& name, const std::string& serial, const std::string& ext) {
        const std::string f = folder + "/";
        return Shell("openssl req -newkey rsa:2048 -nodes -keyout " + f + name + ".key -out " + f +
                     name + ".csr -subj '/CN=Mario Rossi " + name + "'") == 0 &&
               Shell("openssl x509 -req -in " + f + name + ".csr -CA " + f + "ca.pem -CAkey " + f +
                     "ca.key -set_serial " + serial + " -days 30 -extfile " + ext + " -out " + f +
                     name + ".pem") == 0;
    }
};

}  // namespace veltrano::testing

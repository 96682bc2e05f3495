/*
 * Signs a flow file as CMS SignedData with the content enclosed, using a key from a PKCS#12 file
 * (method 2) or from a smart card or token through a PKCS#11 module (method 1). It also reads the
 * enclosed content back out of a signed file. sign reads the flow, fills a KeyMaterial through
 * LoadPkcs12 or LoadFromToken, checks that the key matches the certificate, and builds a SHA-256
 * CAdES signature. The DER goes to a hidden temporary file, is checked with SignedFileEncloses,
 * then is renamed over the target. Messages that may carry library text pass through ScrubSecret
 * with the PIN, and KeyMaterial frees everything the loaders allocate when sign returns.
 */
#include "platform/signing/openssl_flow_signer.h"

#include <fcntl.h>
#include <libp11.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ui.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"

namespace veltrano {

namespace {

namespace fs = std::filesystem;

// Deleter adapter: unique_ptr calls the OpenSSL free function only for non-null pointers.
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const {
        if (p != nullptr) Free(p);
    }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;

// Frees each certificate, then the stack itself.
void FreeCertChain(STACK_OF(X509) * chain) {
    sk_X509_pop_free(chain, X509_free);
}

// Older PKCS#12 files use ciphers that only the legacy provider has; loading it
// explicitly stops the default one from loading by itself, so both are loaded.
OSSL_PROVIDER* defaultProvider = nullptr;
OSSL_PROVIDER* legacyProvider = nullptr;

// Both pointers are reset to null, so a second call does nothing.
void UnloadProviders() {
    if (legacyProvider != nullptr) OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider != nullptr) OSSL_PROVIDER_unload(defaultProvider);
    legacyProvider = defaultProvider = nullptr;
}

// The lambda runs once, on the first call, through static initialisation, so the providers are
// loaded and the exit hook registered a single time.
void LoadProviders() {
    static const bool loaded = [] {
        defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        // Registered after OpenSSL's own clean-up, so it runs before it.
        std::atexit(UnloadProviders);
        return true;
    }();
    (void)loaded;
}

// OpenSSL's queued errors as one text, with the secret masked: a library may echo
// back what it was given.
std::string LibraryErrors(const std::string& secret) {
    // Drains the whole error queue, so later calls start empty; two queued errors give "first;
    // second".
    std::string text;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return ScrubSecret(text, secret);
}

// Library detail, when there is any, is appended in parentheses, and the combined text is scrubbed
// again.
SignOutcome Failure(const std::string& what, const std::string& secret) {
    const std::string detail = LibraryErrors(secret);
    return {false, ScrubSecret(detail.empty() ? what : what + " (" + detail + ")", secret)};
}

// The serial is converted to hex through a BIGNUM; the result is empty when the conversion fails.
std::string SerialHex(const X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    BIGNUM* bn = ASN1_INTEGER_to_BN(serial, nullptr);
    if (bn == nullptr) return "";
    char* hex = BN_bn2hex(bn);
    std::string s = hex != nullptr ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
    return s;
}

// Answers the library's PIN questions with the PIN of the settings (the user
// data of the question) instead of asking on the console. A key that wants the
// PIN again for every signature (context-specific login) asks through it.
int AnswerPin(UI* ui, UI_STRING* question) {
    // The PIN is the user data given to PKCS11_set_ui_method. UI_set_result returns 0 on success,
    // which becomes the reader's 1; a missing PIN returns 0 and fails the question.
    switch (UI_get_string_type(question)) {
        case UIT_PROMPT:
        case UIT_VERIFY: {
            const auto* pin = static_cast<const std::string*>(UI_get0_user_data(ui));
            if (pin == nullptr) return 0;
            return UI_set_result(ui, question, pin->c_str()) == 0 ? 1 : 0;
        }
        default:
            return 1;  // information and errors: nothing to show
    }
}

// The signer's certificate, key and the other certificates to enclose.
struct KeyMaterial {
    // ownsCert is false for a token certificate, which is released with the slots and context
    // rather than here.
    X509* cert = nullptr;  // owned unless it came from a token
    bool ownsCert = true;
    EVP_PKEY* key = nullptr;
    STACK_OF(X509) * chain = nullptr;
    // Context, slot list and PIN method serve only the token path; they stay null for PKCS#12.
    PKCS11_CTX* p11 = nullptr;
    PKCS11_SLOT* slots = nullptr;
    unsigned int slotCount = 0;
    UI_METHOD* pinAnswer = nullptr;  // used by the context until it is freed

    KeyMaterial() = default;
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;
    // The key is freed before the slots and context are released, so a token key goes while its
    // context still exists. The PIN method is destroyed last, once the context that used it is
    // gone.
    ~KeyMaterial() {
        EVP_PKEY_free(key);
        if (ownsCert) X509_free(cert);
        FreeCertChain(chain);
        if (p11 != nullptr) {
            if (slots != nullptr) PKCS11_release_all_slots(p11, slots, slotCount);
            PKCS11_CTX_unload(p11);
            PKCS11_CTX_free(p11);
        }
        if (pinAnswer != nullptr) UI_destroy_method(pinAnswer);
    }
};

// Returns nullopt on success, with key, certificate and chain in m; otherwise it returns the
// refusal to show.
std::optional<SignOutcome> LoadPkcs12(const SigningSettings& s, KeyMaterial& m) {
    // Providers are loaded first so that PKCS#12 files with legacy ciphers can be decoded.
    LoadProviders();
    ERR_clear_error();
    if (s.certificateFile.empty()) return SignOutcome{false, "Certificato di firma non indicato"};
    BioPtr in(BIO_new_file(s.certificateFile.c_str(), "rb"));
    if (!in) {
        ERR_clear_error();
        return SignOutcome{false,
                           "Impossibile leggere il certificato di firma " + s.certificateFile};
    }
    Pkcs12Ptr p12(d2i_PKCS12_bio(in.get(), nullptr));
    if (!p12) {
        return Failure("Il file " + s.certificateFile + " non e' un certificato PKCS#12", s.pin);
    }
    // The MAC is checked first so a wrong password gets its own message instead of a parse error;
    // files without a MAC skip this check.
    if (PKCS12_mac_present(p12.get()) &&
        PKCS12_verify_mac(p12.get(), s.pin.c_str(), static_cast<int>(s.pin.size())) != 1) {
        ERR_clear_error();
        return SignOutcome{false, "PIN o password del certificato di firma errati"};
    }
    // Key and certificate are both required; the chain may stay null.
    if (PKCS12_parse(p12.get(), s.pin.c_str(), &m.key, &m.cert, &m.chain) != 1 ||
        m.key == nullptr || m.cert == nullptr) {
        return Failure("Impossibile aprire il certificato di firma " + s.certificateFile, s.pin);
    }
    return std::nullopt;
}

std::optional<SignOutcome> LoadFromToken(const SigningSettings& s, const std::string& module,
                                         KeyMaterial& m) {
    ERR_clear_error();
    // The serial is checked before any module is loaded, so a missing setting costs no PKCS#11
    // work.
    if (NormalisedSerial(s.serial).empty())
        return SignOutcome{false, "Numero di serie del certificato di firma non indicato"};
    m.p11 = PKCS11_CTX_new();
    // On failure the context is freed and cleared here, so the destructor does not unload a module
    // that never loaded.
    if (m.p11 == nullptr || PKCS11_CTX_load(m.p11, module.c_str()) != 0) {
        if (m.p11 != nullptr) {
            PKCS11_CTX_free(m.p11);
            m.p11 = nullptr;
        }
        return Failure("Impossibile caricare il modulo PKCS#11 " + module, s.pin);
    }
    // The PIN string's address is the user data of every PIN question; s belongs to the caller of
    // sign and outlives m, which is local there.
    m.pinAnswer = UI_create_method("VELTRANO PIN");
    if (m.pinAnswer == nullptr || UI_method_set_reader(m.pinAnswer, AnswerPin) != 0 ||
        PKCS11_set_ui_method(m.p11, m.pinAnswer, const_cast<std::string*>(&s.pin)) != 0) {
        return Failure("Impossibile preparare la richiesta del PIN della smart card", s.pin);
    }
    if (PKCS11_enumerate_slots(m.p11, &m.slots, &m.slotCount) != 0)
        return Failure("Nessun lettore di smart card o token disponibile", s.pin);

    // The certificate with the serial of the settings, on whichever token has it.
    PKCS11_SLOT* slot = nullptr;
    PKCS11_CERT* chosen = nullptr;
    // Slots are scanned in order, skipping slots with no initialised token and those whose
    // certificates cannot be listed; the first certificate whose serial matches wins.
    for (unsigned int i = 0; i < m.slotCount && chosen == nullptr; ++i) {
        PKCS11_SLOT* candidate = &m.slots[i];
        if (candidate->token == nullptr || !candidate->token->initialized) continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int n = 0;
        if (PKCS11_enumerate_certs(candidate->token, &certs, &n) != 0) continue;
        for (unsigned int k = 0; k < n; ++k) {
            if (certs[k].x509 != nullptr && SerialsMatch(SerialHex(certs[k].x509), s.serial)) {
                chosen = &certs[k];
                slot = candidate;
                break;
            }
        }
    }
    // Errors left by skipped slots are cleared so they do not show up in later messages.
    ERR_clear_error();
    if (chosen == nullptr) {
        return SignOutcome{false, "Nessun certificato con numero di serie " + s.serial +
                                      " sulla smart card o sul token"};
    }
    m.cert = chosen->x509;
    m.ownsCert = false;
    // One attempt only: cards lock after a few wrong PINs.
    if (PKCS11_login(slot, 0, s.pin.c_str()) != 0) {
        ERR_clear_error();
        return SignOutcome{false, "PIN della smart card o del token errato (o carta bloccata)"};
    }
    PKCS11_KEY* keys = nullptr;
    unsigned int n = 0;
    if (PKCS11_enumerate_keys(slot->token, &keys, &n) != 0)
        return Failure("Impossibile leggere le chiavi della smart card", s.pin);
    // The private key is the one whose id equals the certificate's id byte for byte; two empty ids
    // also match.
    for (unsigned int k = 0; k < n; ++k) {
        if (keys[k].isPrivate && keys[k].id_len == chosen->id_len &&
            (chosen->id_len == 0 ||
             std::equal(chosen->id, chosen->id + chosen->id_len, keys[k].id))) {
            m.key = PKCS11_get_private_key(&keys[k]);
            break;
        }
    }
    if (m.key == nullptr) {
        return Failure(
            "Nessuna chiave privata per il certificato " + s.serial + " sulla smart card", s.pin);
    }
    return std::nullopt;
}

// O_EXCL makes creation fail if the name already exists. The loop continues after short writes and
// retries on EINTR, and fsync runs before close, so true means the bytes reached the disk. A
// partial file is left for the caller to remove.
bool WriteNew(const std::string& path, const unsigned char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

}  // namespace

OpenSslFlowSigner::OpenSslFlowSigner(std::string pkcs11Module) : module_(std::move(pkcs11Module)) {}

// Uses the proxy module at the first existing path; otherwise returns the bare name for the
// dynamic loader to search.
std::string OpenSslFlowSigner::DefaultPkcs11Module() {
    for (const char* p :
         {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so",
          "/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so", "/usr/lib/p11-kit-proxy.so"}) {
        if (FileExists(p)) return p;
    }
    return "p11-kit-proxy.so";
}

// An empty text means signing can be tried. Only the settings and files are checked, not the PIN
// or the card.
std::string OpenSslFlowSigner::unavailableReason(const SigningSettings& s) const {
    if (s.method == 2) {
        if (s.certificateFile.empty()) return "il file del certificato di firma non e' indicato";
        if (!FileExists(s.certificateFile)) {
            return "il file del certificato di firma " + s.certificateFile + " non esiste";
        }
        return "";
    }
    if (s.method == 1) {
        if (NormalisedSerial(s.serial).empty()) {
            return "il numero di serie del certificato sulla smart card o sul token non e' "
                   "indicato";
        }
        if (!FileExists(module_)) {
            return "il modulo PKCS#11 " + module_ + " non e' installato";
        }
        return "";
    }
    return "il metodo di firma " + std::to_string(s.method) + " non e' previsto";
}

SignOutcome OpenSslFlowSigner::sign(const SigningSettings& s, const std::string& flowPath,
                                    const std::string& signedPath) {
    const auto flow = ReadWholeFile(flowPath);
    if (!flow) return {false, "Il flusso " + flowPath + " non e' leggibile"};

    KeyMaterial m;
    std::optional<SignOutcome> refused;
    if (s.method == 2) {
        refused = LoadPkcs12(s, m);
    } else if (s.method == 1) {
        refused = LoadFromToken(s, module_, m);
    } else {
        refused = SignOutcome{false, "La firma integrata non e' impostata"};
    }
    // The loaders' messages are scrubbed once more before leaving.
    if (refused) return {false, ScrubSecret(refused->message, s.pin)};

    // A certificate and key that do not match are refused before any CMS is built.
    if (X509_check_private_key(m.cert, m.key) != 1)
        return Failure("La chiave privata non corrisponde al certificato di firma", s.pin);

    // Binary: the flow's CR LF are signed as they are. No S/MIME capabilities, so
    // the signed attributes are exactly content type, signing time, message
    // digest and (CAdES) signing certificate v2.
    const unsigned int flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP | CMS_CADES;
    BioPtr content(BIO_new_mem_buf(flow->data(), static_cast<int>(flow->size())));
    // CMS_PARTIAL returns an unfinished structure, so the signer can be added with SHA-256 before
    // CMS_final signs the content.
    CmsPtr cms(CMS_sign(nullptr, nullptr, m.chain, nullptr, flags));
    if (!cms || !content) return Failure("Firma non riuscita", s.pin);
    if (CMS_add1_signer(cms.get(), m.cert, m.key, EVP_sha256(), flags) == nullptr)
        return Failure("Firma non riuscita", s.pin);
    if (CMS_final(cms.get(), content.get(), nullptr, flags) != 1)
        return Failure("Firma non riuscita", s.pin);
    // i2d allocates der, and derOwner frees it with OPENSSL_free on every return path.
    unsigned char* der = nullptr;
    const int derSize = i2d_CMS_ContentInfo(cms.get(), &der);
    if (derSize <= 0) return Failure("Firma non riuscita", s.pin);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
        der, [](unsigned char* p) { OPENSSL_free(p); });

    // Written under a hidden name that neither the numbering nor a sender sees,
    // checked, then renamed: a failed signature never leaves a signed file.
    const std::string temp =
        JoinPath(FolderOfPath(signedPath),
                 "." + BaseNameOf(signedPath) + ".tmp" + std::to_string(::getpid()));
    // Removes a temporary file left by an earlier run with the same pid, since WriteNew refuses
    // existing names; errors go into ec and are ignored.
    std::error_code ec;
    fs::remove(temp, ec);
    if (!WriteNew(temp, der, static_cast<std::size_t>(derSize))) {
        fs::remove(temp, ec);
        return {false, "Impossibile scrivere il file firmato " + signedPath};
    }
    // The written file is parsed back and its content compared with the flow before it takes the
    // real name.
    if (!SignedFileEncloses(*this, temp, *flow)) {
        fs::remove(temp, ec);
        return {false, "Il file firmato non contiene il flusso: firma non riuscita"};
    }
    // rename replaces an existing signedPath in one step.
    fs::rename(temp, signedPath, ec);
    if (ec) {
        fs::remove(temp, ec);
        return {false, "Impossibile scrivere il file firmato " + signedPath};
    }
    return {true, ""};
}

// Returns content only when the file holds one DER CMS structure of signed data with at least one
// signer and enclosed content. An empty or unreadable file, detached content or trailing bytes
// give nullopt.
std::optional<Bytes> OpenSslFlowSigner::signedContent(const std::string& signedPath) const {
    const auto bytes = ReadWholeFile(signedPath);
    if (!bytes || bytes->empty()) return std::nullopt;
    const unsigned char* p = bytes->data();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes->size())));
    ERR_clear_error();
    // p must have advanced exactly to the end; any bytes after the structure are refused.
    if (!cms || p != bytes->data() + bytes->size()) return std::nullopt;
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return std::nullopt;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) < 1) return std::nullopt;
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    if (content == nullptr || *content == nullptr) return std::nullopt;  // detached
    const unsigned char* data = ASN1_STRING_get0_data(*content);
    return Bytes(data, data + ASN1_STRING_length(*content));
}

}  // namespace veltrano

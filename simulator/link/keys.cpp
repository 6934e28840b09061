/*
 * Reads the shared secret from a key file and turns it, through OpenSSL's HMAC-SHA-256, into the
 * handshake proofs and the per-direction frame keys. ReadKeyFile checks the file before any byte
 * becomes a key: it must be a regular file with no group or other permission bits, and its length
 * after trimming must fit the bounds. Hmac is the one primitive behind ClientProof, ServerProof
 * and DeriveFrameKeys, and each of them puts its own label first. The HMAC algorithm object is
 * fetched once and shared by every call.
 */
#include "keys.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace k418link {

namespace {

// Closes the descriptor when the reading is over.
struct Fd {
    int fd;
    ~Fd()
    {
        // A failed open leaves -1, which is skipped here.
        if (fd >= 0)
            ::close(fd);
    }
};

// The same six characters as isspace in the C locale, without depending on the current locale.
bool IsWhite(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Views the label's characters as bytes, without a terminator, which is how keys.h defines the
// labels.
std::span<const uint8_t> Label(std::string_view label)
{
    return {reinterpret_cast<const uint8_t *>(label.data()), label.size()};
}

// Has one overload per OpenSSL type, so one deleter type serves both the algorithm and its
// contexts.
struct MacDeleter {
    void operator()(EVP_MAC *m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};

// OpenSSL's HMAC, fetched once.
EVP_MAC *HmacAlgorithm()
{
    // The static is initialised once, thread-safely. If the fetch fails it stays null for the life
    // of the process, and every Hmac then answers false.
    static const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    return mac.get();
}

}  // namespace

bool ReadKeyFile(const std::string &path, LinkKey &key, std::string &why)
{
    // Cleared first, so every failing path leaves an empty key.
    key.secret.clear();
    // Non-blocking, so that a FIFO given as key file cannot hold the caller.
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) {
        why = "Schlüsseldatei " + path + " lässt sich nicht öffnen: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        why = "Schlüsseldatei " + path + " lässt sich nicht lesen: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "Schlüsseldatei " + path + " ist keine gewöhnliche Datei";
        return false;
    }
    // 077 covers every read, write and execute bit of group and others. Mode 0600 passes, while
    // 0640 or 0604 is refused.
    if ((st.st_mode & 077) != 0) {
        why = "Schlüsseldatei " + path + " ist für andere lesbar; chmod 600 " + path;
        return false;
    }
    // Trailing white space does not count, so more than the longest key is
    // read, up to a limit that bounds what a wrong file costs.
    constexpr size_t kReadLimit = 64 * 1024;
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = "Schlüsseldatei " + path + " lässt sich nicht lesen: " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        data.insert(data.end(), buf, buf + n);
        // The size at this point is at most kReadLimit plus one buffer. The true size is unknown,
        // which is why the message adds "und mehr".
        if (data.size() > kReadLimit)
            break;
    }
    // A newline left by an editor is dropped, so "secret\n" and "secret" give the same key.
    // Leading white space stays part of the key.
    while (!data.empty() && IsWhite(data.back()))
        data.pop_back();
    if (data.size() < kMinKeyBytes || data.size() > kMaxKeyBytes) {
        why = "Schlüsseldatei " + path + ": der Schlüssel muss " + std::to_string(kMinKeyBytes) + " bis " +
              std::to_string(kMaxKeyBytes) + " Bytes lang sein, er hat " + std::to_string(data.size()) +
              (data.size() > kReadLimit ? " und mehr" : "");
        return false;
    }
    key.secret = std::move(data);
    why.clear();
    return true;
}

bool Hmac(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts, Mac &out)
{
    // Zeroed first, so a failure never leaves part of a MAC in out.
    out.fill(0);
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(HmacAlgorithm() ? EVP_MAC_CTX_new(HmacAlgorithm())
                                                                 : nullptr);
    // The name must be a writable char array for OSSL_PARAM_construct_utf8_string. A size of 0
    // makes OpenSSL take the string's own length.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // An empty key is valid for HMAC, but OpenSSL wants a pointer.
    static const uint8_t kNoKey[1] = {0};
    bool ok = ctx && EVP_MAC_init(ctx.get(), key.empty() ? kNoKey : key.data(), key.size(), params) == 1;
    for (const auto &p : parts)
        ok = ok && (p.empty() || EVP_MAC_update(ctx.get(), p.data(), p.size()) == 1);
    size_t len = 0;
    // A digest of any length other than the 32 bytes of out counts as failure.
    ok = ok && EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) == 1 && len == out.size();
    return ok;
}

bool SameMac(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    // Unequal lengths answer false at once. Only equal-length contents go through the
    // constant-time compare.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool MakeNonce(Nonce &nonce)
{
    return RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) == 1;
}

bool ClientProof(const LinkKey &key, const Hello &hello, const Nonce &serverNonce, Mac &proof)
{
    // The version goes in little-endian, then the role. For example, version 0x0102 with role 1
    // gives the bytes 02 01 01.
    const uint8_t fields[3] = {static_cast<uint8_t>(hello.version), static_cast<uint8_t>(hello.version >> 8),
                               static_cast<uint8_t>(hello.role)};
    return Hmac(key.secret,
                {Label("k418 client"), fields,
                 std::span(reinterpret_cast<const uint8_t *>(hello.name.data()), hello.name.size()),
                 hello.nonce, serverNonce},
                proof);
}

bool ServerProof(const LinkKey &key, const Nonce &clientNonce, const Nonce &serverNonce, const Answer &answer,
                 Mac &proof)
{
    // Rebuilds the Answer's fields as its payload encodes them, leaving out the proof. A text
    // longer than kMaxTextBytes makes the encoder fail, and then no proof is made.
    Encoder e;
    e.U8(answer.accepted ? 1 : 0).U16(answer.version).Text(answer.text, kMaxTextBytes);
    return e.ok() && Hmac(key.secret, {Label("k418 server"), clientNonce, serverNonce, e.data()}, proof);
}

bool DeriveFrameKeys(const LinkKey &key, const Nonce &clientNonce, const Nonce &serverNonce, FrameKeys &keys)
{
    // Each direction uses its own label over the same nonces. The second HMAC runs only if the
    // first succeeded.
    return Hmac(key.secret, {Label("k418 c2s"), clientNonce, serverNonce}, keys.clientToServer) &&
           Hmac(key.secret, {Label("k418 s2c"), clientNonce, serverNonce}, keys.serverToClient);
}

}  // namespace k418link

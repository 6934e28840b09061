// Keys of a link: a secret that client and server share, read from a key
// file, and what the handshake and the frames make of it (HMAC-SHA-256 of
// OpenSSL; nothing of the cryptography is written here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace k418link {

// The shared secret, as the key file holds it.
struct LinkKey {
    std::vector<uint8_t> secret;
    bool Empty() const { return secret.empty(); }
};

// Reads a key file: a regular file that neither group nor others may read
// or write, whose text (without trailing white space) is at least 16 and at
// most 1024 bytes long. False with a German `why` naming the file.
bool ReadKeyFile(const std::string &path, LinkKey &key, std::string &why);

}  // namespace k418link

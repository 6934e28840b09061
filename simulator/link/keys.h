// Keys of a link: a secret that client and server share, read from a key
// file, and what the handshake and the frames make of it (HMAC-SHA-256 of
// OpenSSL; nothing of the cryptography is written here).
//
// With a key the handshake runs
//   client Hello (nonce C), server Challenge (nonce S),
//   client Proof  = HMAC(K, "k418 client" || version || role || name || C || S),
//   server Answer with proof HMAC(K, "k418 server" || C || S || answer fields),
// where version is the u16 and role the u8 of the Hello, name its bytes,
// and the answer fields u8 accepted, u16 version and the text as the Answer
// payload encodes them (u32 length, bytes). From the frame after the
// accepted Answer on, each direction's frames carry a MAC under
//   client to server  HMAC(K, "k418 c2s" || C || S),
//   server to client  HMAC(K, "k418 s2c" || C || S).
// The labels are their ASCII bytes without a terminator.
#pragma once

#include "protocol.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace k418link {

// The shared secret, as the key file holds it.
struct LinkKey {
    std::vector<uint8_t> secret;
    bool Empty() const { return secret.empty(); }
};

inline constexpr size_t kMinKeyBytes = 16;
inline constexpr size_t kMaxKeyBytes = 1024;

// Reads a key file: a regular file that neither group nor others may read
// or write, whose text (without trailing white space) is at least 16 and at
// most 1024 bytes long. False with a German `why` naming the file.
bool ReadKeyFile(const std::string &path, LinkKey &key, std::string &why);

using Mac = std::array<uint8_t, kMacBytes>;
using Nonce = std::array<uint8_t, kNonceBytes>;

// The functions below answer false only when OpenSSL fails them (its HMAC
// or random generator is missing); nothing is then to be trusted.

// HMAC-SHA-256 under `key` of the parts one after the other.
bool Hmac(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts, Mac &out);
// Two MACs are equal; takes the same time wherever they differ.
bool SameMac(std::span<const uint8_t> a, std::span<const uint8_t> b);
// A fresh random number from OpenSSL's generator.
bool MakeNonce(Nonce &nonce);

// The client's proof for its Hello and the server's nonce.
bool ClientProof(const LinkKey &key, const Hello &hello, const Nonce &serverNonce, Mac &proof);
// The server's proof in an accepting Answer (its proof field is not part of it).
bool ServerProof(const LinkKey &key, const Nonce &clientNonce, const Nonce &serverNonce, const Answer &answer,
                 Mac &proof);

// The keys of the frames' MACs, one per direction.
struct FrameKeys {
    Mac clientToServer{};
    Mac serverToClient{};
};
bool DeriveFrameKeys(const LinkKey &key, const Nonce &clientNonce, const Nonce &serverNonce, FrameKeys &keys);

}  // namespace k418link

// Who may reach the server over TCP/IP: address ranges of --allow, the
// loopback test for --listen, and the penalty a peer pays after a wrong key.
#pragma once

#include "transport.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace k418simd {

// ADDRESS/BITS of IPv4 or IPv6; a bare address is the one address.
struct AddressRange {
    int family = 0;  // AF_INET or AF_INET6
    std::array<uint8_t, 16> bytes{};
    int bits = 0;
};
bool ParseRange(std::string_view text, AddressRange &out);
bool InRange(const AddressRange &range, const k418link::PeerAddress &peer);

// 127.0.0.0/8, ::1 or "localhost": the only addresses a server without a
// key listens on.
bool IsLoopbackHost(const std::string &host);

// Peers that gave a wrong key, each until when its next connection waits.
// The table is bounded: when full, expired entries go first, then the one
// whose wait ends first.
class PenaltyBox {
public:
    static constexpr size_t kMaxEntries = 1024;

    void Penalize(const std::string &peer, int64_t nowMs, int64_t untilMs);
    // Until when a connection from the peer waits, or 0.
    int64_t Until(const std::string &peer, int64_t nowMs);

private:
    std::mutex mu_;
    std::map<std::string, int64_t> until_;
};

}  // namespace k418simd

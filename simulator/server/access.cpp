/*
 * Parses and matches address ranges, recognises loopback host names and keeps per-peer penalty
 * deadlines. ParseRange fills an AddressRange whose leading bits InRange compares against a peer's
 * address bytes. IsLoopbackHost accepts the name localhost or any textual address in 127/8 or ::1.
 * PenaltyBox holds one deadline per peer key under a mutex, only ever extending it, and drops it
 * once a lookup finds it past.
 */
#include "access.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace k418simd {

bool ParseRange(std::string_view text, AddressRange &out)
{
    // Reset first, so a failed parse leaves no half-filled range.
    out = AddressRange();
    const size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    // The part before any slash must be a whole IPv4 or IPv6 address; a bare address keeps the
    // full prefix, 32 or 128 bits.
    if (::inet_pton(AF_INET, address.c_str(), out.bytes.data()) == 1) {
        out.family = AF_INET;
        out.bits = 32;
    } else if (::inet_pton(AF_INET6, address.c_str(), out.bytes.data()) == 1) {
        out.family = AF_INET6;
        out.bits = 128;
    } else {
        return false;
    }
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        int bits = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || bits < 0 ||
            bits > out.bits)
            return false;
        out.bits = bits;
    }
    return true;
}

bool InRange(const AddressRange &range, const k418link::PeerAddress &peer)
{
    if (range.family != peer.family)
        return false;
    const int whole = range.bits / 8;
    if (std::memcmp(range.bytes.data(), peer.bytes.data(), static_cast<size_t>(whole)) != 0)
        return false;
    const int rest = range.bits % 8;
    if (rest == 0)
        return true;
    // rest is 1..7 here, so the shift keeps the top rest bits, and the cast drops whatever is
    // shifted above the byte.
    const auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (range.bytes[static_cast<size_t>(whole)] & mask) ==
           (peer.bytes[static_cast<size_t>(whole)] & mask);
}

bool IsLoopbackHost(const std::string &host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

void PenaltyBox::Penalize(const std::string &peer, int64_t nowMs, int64_t untilMs)
{
    std::lock_guard<std::mutex> g(mu_);
    auto it = until_.find(peer);
    if (it != until_.end()) {
        it->second = std::max(it->second, untilMs);
        return;
    }
    if (until_.size() >= kMaxEntries) {
        // Expired entries first, then the entry whose wait ends first.
        std::erase_if(until_, [&](const auto &e) { return e.second <= nowMs; });
        if (until_.size() >= kMaxEntries) {
            // Still full after dropping expired entries: a linear scan evicts the earliest
            // deadline to make room for the new peer.
            auto first = until_.begin();
            for (auto e = until_.begin(); e != until_.end(); ++e)
                if (e->second < first->second)
                    first = e;
            until_.erase(first);
        }
    }
    until_.emplace(peer, untilMs);
}

int64_t PenaltyBox::Until(const std::string &peer, int64_t nowMs)
{
    std::lock_guard<std::mutex> g(mu_);
    const auto it = until_.find(peer);
    if (it == until_.end())
        return 0;
    // An expired entry is erased on lookup, so the table also shrinks as peers come back.
    if (it->second <= nowMs) {
        until_.erase(it);
        return 0;
    }
    return it->second;
}

}  // namespace k418simd

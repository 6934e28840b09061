// Who may reach k418simd: the address ranges of --allow, the addresses it
// listens on without a key, and the bounded table of peers that gave a
// wrong key.
#include "access.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

using k418simd::AddressRange;
using k418simd::PenaltyBox;

namespace {

// Builds a peer from text, trying IPv4 first and then IPv6. Text that is neither, such as a host
// name, leaves the family at its default. inet_pton with AF_INET6 writes 16 bytes, so bytes holds
// at least that many.
k418link::PeerAddress Peer(const char *text)
{
    k418link::PeerAddress p;
    p.text = text;
    if (::inet_pton(AF_INET, text, p.bytes.data()) == 1)
        p.family = AF_INET;
    else if (::inet_pton(AF_INET6, text, p.bytes.data()) == 1)
        p.family = AF_INET6;
    return p;
}

}  // namespace

TEST(SimdAccess, RangesTakeTheirPeersAndNoOthers)
{
    struct Case {
        const char *range;
        const char *peer;
        bool in;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.255.1.2", true},
        {"127.0.0.0/8", "128.0.0.1", false},
        {"192.168.10.0/23", "192.168.11.200", true},
        {"192.168.10.0/23", "192.168.12.1", false},
        {"10.1.2.3/0", "203.0.113.9", true},
        {"10.1.2.3/0", "::1", false},  // another family
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"2001:db8::/33", "2001:db8:7fff::1", true},
        {"2001:db8::/33", "2001:db8:8000::1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + c.peer);
        AddressRange r;
        ASSERT_TRUE(k418simd::ParseRange(c.range, r));
        EXPECT_EQ(k418simd::InRange(r, Peer(c.peer)), c.in);
    }
}

TEST(SimdAccess, FaultyRangesAreRefused)
{
    // Refused cases: a missing address or prefix, prefixes over 32 or 128, signs, trailing or
    // embedded characters, host names, and a three-part IPv4 address.
    for (const char *text : {"", "/8", "127.0.0.1/", "127.0.0.1/33", "::1/129", "127.0.0.1/-1",
                             "127.0.0.1/8x", "127.0.0.1/ 8", "localhost", "127.0.0/8", "::1/+8"}) {
        SCOPED_TRACE(text);
        AddressRange r;
        EXPECT_FALSE(k418simd::ParseRange(text, r));
    }
}

TEST(SimdAccess, OnlyLoopbackAddressesCountAsLoopback)
{
    for (const char *host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(k418simd::IsLoopbackHost(host)) << host;
    for (const char *host :
         {"0.0.0.0", "::", "192.0.2.1", "128.0.0.1", "::ffff:127.0.0.1", "example.org", ""})
        EXPECT_FALSE(k418simd::IsLoopbackHost(host)) << host;
}

TEST(SimdAccess, APenaltyLastsItsTimeAndTheTableStaysBounded)
{
    // Penalize takes the peer, the current time and the end time. Until returns the end time while
    // now is before it and 0 from then on, so at 2000 the penalty ending at 2000 is over.
    PenaltyBox box;
    box.Penalize("192.0.2.1", 1000, 2000);
    EXPECT_EQ(box.Until("192.0.2.1", 1000), 2000);
    EXPECT_EQ(box.Until("192.0.2.2", 1000), 0) << "another peer";
    box.Penalize("192.0.2.1", 1000, 1500);
    EXPECT_EQ(box.Until("192.0.2.1", 1000), 2000) << "a shorter penalty does not cut a longer one";
    EXPECT_EQ(box.Until("192.0.2.1", 2000), 0) << "over";

    // A full table makes room: expired entries go first, then the one
    // whose wait ends first; the newest peer is always remembered.
    const auto n = static_cast<int64_t>(PenaltyBox::kMaxEntries);
    for (int64_t i = 0; i < n; ++i)
        box.Penalize("peer " + std::to_string(i), 3000, i < 5 ? 3500 : 10000 + i);
    box.Penalize("late", 4000, 20000);
    for (int64_t i = 0; i < 5; ++i)
        EXPECT_EQ(box.Until("peer " + std::to_string(i), 3000), 0) << "expired, gone";
    EXPECT_EQ(box.Until("peer 5", 4000), 10005) << "room enough without it";
    for (int64_t i = 0; i < 5; ++i)  // four fill the table, the fifth needs room
        box.Penalize("more " + std::to_string(i), 4000, 30000);
    EXPECT_EQ(box.Until("peer 5", 4000), 0) << "the wait that ends first went";
    EXPECT_EQ(box.Until("peer 6", 4000), 10006);
    EXPECT_EQ(box.Until("more 4", 4000), 30000);
    EXPECT_EQ(box.Until("late", 4000), 20000);
}

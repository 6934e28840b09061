// The keys of a link: the rules for key files, OpenSSL's HMAC-SHA-256 as the
// link uses it, and what the handshake derives from a key.
#include "keys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace k418link;

namespace {

// Views the string's bytes as uint8_t without copying, so the span is only good while `s` lives
// and stays unchanged.
std::span<const uint8_t> Span(const std::string &s)
{
    return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// A folder of its own for the key files of one test.
class KeyFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the six X's in place, so the template has to be a writable array rather
        // than a pointer to a literal.
        char tmpl[] = "/tmp/k418-keys-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // remove_all takes the folder with every file written in it, the FIFO included.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes the text byte for byte and then sets the mode; the temporary ofstream is flushed and
    // closed at the end of its statement, so chmod acts on the finished file and the umask does
    // not decide the mode.
    std::string Write(const std::string &name, const std::string &text, mode_t mode)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::string dir_;
};

TEST_F(KeyFiles, TheRulesOfAKeyFile)
{
    const std::string good16(16, 'k');
    struct Case {
        const char *what;
        std::string path;
        bool ok;
        std::string key;  // when ok
        const char *why;  // part of the reason when not
    };
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here, so this
    // case would hang the test unless ReadKeyFile refuses the FIFO without waiting on it.
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Length is counted after trailing white space is cut: "15 bytes" is 19 bytes on disk and
    // refused, while 1024 x's plus a newline are 1025 on disk and accepted; any group or others
    // bit (0640, 0602) refuses, and 0400 passes.
    const std::vector<Case> cases = {
        {"16 bytes, mode 600", Write("good", good16, 0600), true, good16, ""},
        {"trailing white space does not count", Write("nl", good16 + " \t\r\n\n", 0600), true, good16, ""},
        {"1024 bytes, mode 400", Write("long", std::string(1024, 'x') + "\n", 0400), true,
         std::string(1024, 'x'), ""},
        {"leading white space counts", Write("lead", " " + std::string(15, 'a'), 0600), true,
         " " + std::string(15, 'a'), ""},
        {"readable by the group", Write("group", good16, 0640), false, "",
         "ist für andere lesbar; chmod 600"},
        {"writable by others", Write("others", good16, 0602), false, "", "ist für andere lesbar"},
        {"15 bytes", Write("short", std::string(15, 'k') + "   \n", 0600), false, "", "16 bis 1024 Bytes"},
        {"1025 bytes", Write("toolong", std::string(1025, 'k'), 0600), false, "", "16 bis 1024 Bytes"},
        {"empty", Write("empty", "", 0600), false, "", "16 bis 1024 Bytes"},
        {"a FIFO (not waited on)", fifo, false, "", "keine gewöhnliche Datei"},
        {"a folder", dir_, false, "", "keine gewöhnliche Datei"},
        {"missing", dir_ + "/missing", false, "", "lässt sich nicht öffnen"},
    };
    for (const Case &c : cases) {
        // The key and the reason start filled with stale values, so the checks below show that
        // ReadKeyFile clears the key on failure and the reason on success.
        LinkKey key;
        key.secret = {1, 2, 3};
        std::string why = "alt";
        const bool ok = ReadKeyFile(c.path, key, why);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << why;
        if (c.ok) {
            EXPECT_EQ(std::string(key.secret.begin(), key.secret.end()), c.key) << c.what;
            EXPECT_TRUE(why.empty()) << c.what;
        } else {
            EXPECT_TRUE(key.Empty()) << c.what;
            // Every refusal has to name the file, checked alongside the part of the reason the
            // case expects.
            EXPECT_NE(why.find(c.path), std::string::npos) << c.what << ": the file is named: " << why;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        }
    }
}

TEST(LinkHmac, KnownValuesOfHmacSha256)
{
    // The second and fourth examples of RFC 4231 (HMAC-SHA-256).
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char *hex;
    };
    // The key is the 25 bytes 1, 2, …, 25.
    std::vector<uint8_t> key4(25);
    for (size_t i = 0; i < key4.size(); ++i)
        key4[i] = static_cast<uint8_t>(i + 1);
    const std::vector<Case> cases = {
        {{'J', 'e', 'f', 'e'},
         "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {key4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    };
    for (const Case &c : cases) {
        Mac mac{};
        // In two parts: the parts are one message.
        const std::string a = c.data.substr(0, 5), b = c.data.substr(5);
        ASSERT_TRUE(Hmac(c.key, {Span(a), Span(b)}, mac));
        std::string hex;
        // Two lower-case hex digits per byte, so the 32-byte MAC gives the 64 characters compared
        // below.
        for (uint8_t v : mac) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", v);
            hex += two;
        }
        EXPECT_EQ(hex, c.hex);
    }
}

TEST(LinkHmac, SameMacComparesWholeMacs)
{
    Mac a{}, b{};
    a.fill(7);
    b.fill(7);
    EXPECT_TRUE(SameMac(a, b));
    // Only the last byte differs, so SameMac has to compare all 32 bytes.
    b[31] = 8;
    EXPECT_FALSE(SameMac(a, b));
    // A span that matches the first 31 bytes must still compare unequal rather than being checked
    // as a prefix.
    EXPECT_FALSE(SameMac(a, std::span<const uint8_t>(a.data(), 31))) << "a shorter MAC";
    EXPECT_FALSE(SameMac(a, {}));
}

TEST(LinkHmac, NoncesAreFresh)
{
    Nonce a{}, b{};
    ASSERT_TRUE(MakeNonce(a));
    ASSERT_TRUE(MakeNonce(b));
    EXPECT_NE(a, b);
    // `a` started as all zeros, so this also catches a MakeNonce that reports success but leaves
    // the array untouched.
    EXPECT_NE(a, Nonce{});
}

TEST(LinkHmac, ProofsAndKeysDependOnEveryInput)
{
    LinkKey key{std::vector<uint8_t>(20, 'k')};
    LinkKey other{std::vector<uint8_t>(20, 'K')};
    Hello h{kProtocolVersion, "libk418", Role::Control, {}};
    h.nonce.fill(1);
    Nonce s{};
    s.fill(2);
    Mac base{};
    ASSERT_TRUE(ClientProof(key, h, s, base));
    // Computes the proof for one changed input and reports whether it moved away from `base`; the
    // EXPECT inside also flags a ClientProof that fails.
    auto differs = [&](const LinkKey &k, Hello hello, const Nonce &serverNonce) {
        Mac m{};
        EXPECT_TRUE(ClientProof(k, hello, serverNonce, m));
        return m != base;
    };
    Hello observe = h;
    observe.role = Role::Observe;
    Hello renamed = h;
    renamed.name = "libk419";
    Hello older = h;
    older.version = 2;
    Hello nonceC = h;
    // One bit in the client nonce's last byte and one in the server nonce's first byte, so both
    // ends of the nonces are covered.
    nonceC.nonce[31] ^= 1;
    Nonce nonceS = s;
    nonceS[0] ^= 1;
    // The unchanged inputs must give the same proof again, so the proof is deterministic.
    EXPECT_FALSE(differs(key, h, s));
    EXPECT_TRUE(differs(other, h, s)) << "key";
    EXPECT_TRUE(differs(key, observe, s)) << "role";
    EXPECT_TRUE(differs(key, renamed, s)) << "name";
    EXPECT_TRUE(differs(key, older, s)) << "version";
    EXPECT_TRUE(differs(key, nonceC, s)) << "client nonce";
    EXPECT_TRUE(differs(key, h, nonceS)) << "server nonce";

    // The server's proof is not the client's, and covers the answer.
    Mac server{}, server2{};
    ASSERT_TRUE(ServerProof(key, h.nonce, s, {true, kProtocolVersion, "k418simd", {}}, server));
    // The two answers differ only in the server's name.
    ASSERT_TRUE(ServerProof(key, h.nonce, s, {true, kProtocolVersion, "k418simx", {}}, server2));
    EXPECT_NE(server, base);
    EXPECT_NE(server, server2);

    // One key per direction, and per connection (nonces).
    FrameKeys k1, k2;
    ASSERT_TRUE(DeriveFrameKeys(key, h.nonce, s, k1));
    ASSERT_TRUE(DeriveFrameKeys(key, h.nonce, nonceS, k2));
    EXPECT_NE(k1.clientToServer, k1.serverToClient);
    EXPECT_NE(k1.clientToServer, k2.clientToServer);
    EXPECT_NE(k1.serverToClient, k2.serverToClient);
    // The derivation as documented: HMAC(K, "k418 c2s" || C || S).
    Mac expect{};
    // Span(label) covers the eight characters without the terminating NUL, which is the byte
    // string the derivation is built from.
    const std::string label = "k418 c2s";
    ASSERT_TRUE(Hmac(key.secret, {Span(label), h.nonce, s}, expect));
    EXPECT_EQ(k1.clientToServer, expect);
}

}  // namespace

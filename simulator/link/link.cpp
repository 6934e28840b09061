/*
 * Implements both ends of the framed link on a Stream. LinkBase holds the stream, the frame
 * reader, the receive buffer and the first error. ClientLink runs the Hello, Challenge, Proof and
 * Answer handshake, then paired Call/Reply and Ping/Pong exchanges. ServerLink answers in the
 * order AwaitHello, an optional Authenticate, then Accept or Refuse, then a loop of Next and
 * Reply. The entry points lock mu_, and Fail, Send, Receive, Exchange and Linger run under that
 * lock. Fail keeps only the first error, marks the link down and closes the stream, so later calls
 * on that link answer at once.
 */
#include "link.h"

#include <algorithm>
#include <cstring>

namespace k418link {

// Bye goes out on a best-effort basis; a peer that does not take it within
// this time is closed on anyway.
constexpr int kByeTimeoutMs = 200;

// The last return covers a value outside the enumeration.
const char *LinkErrorText(LinkError e)
{
    switch (e) {
        case LinkError::None:
            return "";
        case LinkError::Timeout:
            return "Zeitüberschreitung: die Gegenstelle antwortet nicht";
        case LinkError::Closed:
            return "Die Gegenstelle hat die Verbindung beendet";
        case LinkError::Io:
            return "Übertragungsfehler";
        case LinkError::Protocol:
            return "Protokollfehler";
        case LinkError::Refused:
            return "Verbindung abgewiesen";
        case LinkError::Version:
            return "Protokollversion passt nicht";
        case LinkError::Argument:
            return "Argumente passen nicht zur Operation";
        case LinkError::Down:
            return "Die Verbindung ist getrennt";
        case LinkError::Key:
            return "Schlüssel abgewiesen";
    }
    return "";
}

const char *ReadErrorText(ReadError e)
{
    switch (e) {
        case ReadError::None:
            return "";
        case ReadError::BadMarker:
            return "Rahmenanfang fehlt";
        case ReadError::TooLong:
            return "Rahmen zu lang";
        case ReadError::Crc:
            return "Prüfsumme falsch";
        case ReadError::BadHeader:
            return "Rahmenkopf ungültig";
        case ReadError::UnknownKind:
            return "unbekannte Rahmenart";
        case ReadError::UnexpectedKind:
            return "unerwartete Rahmenart";
        case ReadError::Sequence:
            return "Folgenummer falsch";
        case ReadError::Truncated:
            return "Rahmen unvollständig";
        case ReadError::Mac:
            return "Prüfcode (MAC) falsch: der Rahmen ist verfälscht oder kommt nicht von der Gegenstelle";
    }
    return "";
}

// The server sends this when it refuses a client of another version. For client version 3 the text
// reads "Protokollversion 3 wird nicht unterstützt", followed by the server's version.
std::string RefuseVersionText(uint16_t clientVersion)
{
    return "Protokollversion " + std::to_string(clientVersion) +
           " wird nicht unterstützt, der Server spricht " + "Version " + std::to_string(kProtocolVersion) +
           ".";
}

// ---- Common -----------------------------------------------------------------

LinkBase::LinkBase(Stream stream, Side reads) : stream_(std::move(stream)), reader_(reads)
{
    // A stream that is not valid at construction leaves the link down with Closed, so every
    // operation refuses from the start.
    up_ = stream_.Valid();
    if (!stream_.Valid())
        error_ = LinkError::Closed;
}

LinkError LinkBase::Error() const
{
    std::lock_guard<std::mutex> g(mu_);
    return error_;
}

std::string LinkBase::ErrorText() const
{
    std::lock_guard<std::mutex> g(mu_);
    // The detail follows after a colon. Timeout with no detail gives just its text, while Io with
    // an errno text gives "Übertragungsfehler: " followed by that text.
    std::string text = LinkErrorText(error_);
    if (!detail_.empty())
        text += ": " + detail_;
    return text;
}

void LinkBase::Fail(LinkError e, std::string detail)
{
    // Only the first cause is kept, so failures that follow from it, such as reading a stream it
    // closed, do not hide it. The link goes down on every call.
    if (error_ == LinkError::None) {
        error_ = e;
        detail_ = std::move(detail);
    }
    up_ = false;
    stream_.Close();
}

bool LinkBase::Send(Kind kind, uint32_t seq, std::span<const uint8_t> payload, Deadline deadline)
{
    std::vector<uint8_t> frame;
    if (!AppendFrame(frame, kind, seq, payload, sendKey_)) {
        // Too long, or (keyed) OpenSSL could not compute the MAC.
        if (payload.size() > kMaxPayload)
            Fail(LinkError::Argument, "Rahmen zu lang");
        else
            Fail(LinkError::Key, "Prüfcode nicht berechenbar");
        return false;
    }
    // An Io::Error carries the stream's errno text as detail.
    switch (stream_.WriteAll(frame, deadline)) {
        case Io::Ok:
            return true;
        case Io::Timeout:
            Fail(LinkError::Timeout);
            return false;
        case Io::Closed:
            Fail(LinkError::Closed);
            return false;
        case Io::Error:
            Fail(LinkError::Io, std::strerror(stream_.LastErrno()));
            return false;
    }
    return false;
}

// Buffered bytes are fed to the reader before the stream is read again. When one read holds
// several frames, they come out one per call, and rxPos_ keeps the unconsumed rest. With
// keepOnTimeout a time-out returns without failing the link, which lets the server's Next wait
// idle; the client passes false.
LinkBase::Wait LinkBase::Receive(Frame &frame, Deadline deadline, bool keepOnTimeout)
{
    for (;;) {
        if (rxPos_ < rxEnd_) {
            rxPos_ += reader_.Feed(std::span<const uint8_t>(rx_.data() + rxPos_, rxEnd_ - rxPos_));
            if (reader_.HasFrame()) {
                frame = reader_.TakeFrame();
                return Wait::Frame;
            }
            if (reader_.Failed()) {
                Fail(LinkError::Protocol, ReadErrorText(reader_.error()));
                return Wait::Failed;
            }
        }
        size_t got = 0;
        // ReadSome refills rx_ from its start, which is why rxPos_ restarts at 0.
        switch (stream_.ReadSome(rx_, got, deadline)) {
            case Io::Ok:
                rxPos_ = 0;
                rxEnd_ = got;
                break;
            case Io::Timeout:
                if (!keepOnTimeout)
                    Fail(LinkError::Timeout);
                return Wait::Timeout;
            case Io::Closed:
                // Tells the reader the input has ended, so a frame cut off by the close can be
                // reported as a protocol error rather than as a plain close.
                reader_.EndOfInput();
                if (reader_.Failed())
                    Fail(LinkError::Protocol, ReadErrorText(reader_.error()));
                else
                    Fail(LinkError::Closed);
                return Wait::Failed;
            case Io::Error:
                Fail(LinkError::Io, std::strerror(stream_.LastErrno()));
                return Wait::Failed;
        }
    }
}

// ---- Client -----------------------------------------------------------------

LinkError ClientLink::Exchange(Kind kind, std::span<const uint8_t> payload, Kind answer, Frame &reply,
                               Deadline deadline)
{
    // The number is used up even when the send fails; the link is down then anyway.
    const uint32_t seq = nextSeq_++;
    if (!Send(kind, seq, payload, deadline))
        return error_;
    switch (Receive(reply, deadline, false)) {
        case Wait::Frame:
            break;
        case Wait::Timeout:
        case Wait::Failed:
            return error_;
    }
    // The reader holds the numbers in step; this guards the pairing itself.
    if (reply.seq != seq || reply.kind != answer) {
        Fail(LinkError::Protocol, "Antwort gehört nicht zur Anfrage");
        return error_;
    }
    return LinkError::None;
}

bool ClientLink::Open(std::string_view clientName, int timeoutMs, const Options &options)
{
    std::lock_guard<std::mutex> g(mu_);
    // opened_ is set before anything can fail, so each link gets exactly one handshake attempt,
    // even after a failed one. The whole handshake shares one deadline.
    if (!up_ || opened_)
        return false;
    opened_ = true;
    const bool keyed = options.key != nullptr && !options.key->Empty();
    const Deadline deadline = After(timeoutMs);
    std::vector<uint8_t> payload;
    Hello hello;
    hello.name = std::string(clientName);
    hello.role = options.role;
    if (!MakeNonce(hello.nonce)) {
        Fail(LinkError::Key, "keine Zufallszahl");
        return false;
    }
    if (!EncodeHello(hello, payload)) {
        Fail(LinkError::Argument, "Name zu lang");
        return false;
    }
    if (!Send(Kind::Hello, nextSeq_++, payload, deadline))
        return false;
    Frame reply;
    if (Receive(reply, deadline, false) != Wait::Frame)
        return false;
    // The reader lets only a Challenge or an Answer through here, and after
    // a Challenge only the Answer.
    Nonce serverNonce{};
    // Four cases. Challenged with a key: prove it. Challenged without a key: fail with
    // kKeyMissing. Not challenged with a key: fail once the Answer is read. Not challenged without
    // a key: a plain login.
    const bool challenged = reply.kind == Kind::Challenge;
    if (challenged) {
        if (!keyed) {
            Fail(LinkError::Key, std::string(kKeyMissing));
            return false;
        }
        if (!DecodeChallenge(reply.payload, serverNonce)) {
            Fail(LinkError::Protocol, "Aufforderung zum Schlüsselnachweis ungültig");
            return false;
        }
        Mac proof{};
        // payload is reused for the Proof frame.
        if (!ClientProof(*options.key, hello, serverNonce, proof) || !EncodeProof(proof, payload)) {
            Fail(LinkError::Key, "Schlüsselnachweis nicht berechenbar");
            return false;
        }
        if (!Send(Kind::Proof, nextSeq_++, payload, deadline))
            return false;
        if (Receive(reply, deadline, false) != Wait::Frame)
            return false;
    }
    Answer answer;
    if (!DecodeAnswer(reply.payload, answer)) {
        Fail(LinkError::Protocol, "Antwort auf die Anmeldung ungültig");
        return false;
    }
    if (!answer.accepted) {
        // After a proof the server names a wrong key with kRefuseKey; any
        // other reason (busy, observers) is a refusal as without a key.
        Fail(challenged && answer.text == kRefuseKey ? LinkError::Key : LinkError::Refused, answer.text);
        return false;
    }
    // The version is checked only after acceptance; a refusal names its own reason.
    if (answer.version != kProtocolVersion) {
        Fail(LinkError::Version,
             "Server " + std::to_string(answer.version) + ", Bibliothek " + std::to_string(kProtocolVersion));
        return false;
    }
    if (!challenged) {
        if (keyed) {
            // A server without the key could not prove it; this client does
            // not talk to a server it cannot tell from a stranger.
            Fail(LinkError::Key, "die Steuerung verlangt keinen Schlüssel und weist ihn nicht nach");
            return false;
        }
        // An unkeyed acceptance must not carry a proof.
        if (!answer.proof.empty()) {
            Fail(LinkError::Protocol, "Antwort auf die Anmeldung ungültig");
            return false;
        }
    } else {
        // The proof covers the Answer with its proof field empty, the form the server computed it
        // over before attaching it.
        Answer proven = answer;
        proven.proof.clear();
        Mac expected{};
        FrameKeys keys;
        if (!ServerProof(*options.key, hello.nonce, serverNonce, proven, expected) ||
            !SameMac(expected, answer.proof)) {
            Fail(LinkError::Key, "die Steuerung weist den Schlüssel nicht nach");
            return false;
        }
        if (!DeriveFrameKeys(*options.key, hello.nonce, serverNonce, keys)) {
            Fail(LinkError::Key, "Rahmenschlüssel nicht berechenbar");
            return false;
        }
        // From here frames are MAC-checked: this side signs with the client-to-server key and
        // verifies with the server-to-client key.
        sendKey_.assign(keys.clientToServer.begin(), keys.clientToServer.end());
        reader_.SetMacKey(keys.serverToClient);
    }
    // The MAC key is installed before the reader leaves the handshake state, so the first frame
    // after the Answer is already checked.
    reader_.HandshakeAccepted();
    serverName_ = answer.text;
    accepted_ = true;
    return true;
}

std::string ClientLink::ServerName() const
{
    std::lock_guard<std::mutex> g(mu_);
    return serverName_;
}

CallResult ClientLink::Call(Op op, std::span<const uint8_t> args, size_t maxOut, int timeoutMs)
{
    CallResult r;
    // FindOp needs no lock. An unknown op or arguments that do not encode answer Argument without
    // sending anything.
    const OpInfo *info = FindOp(op);
    std::lock_guard<std::mutex> g(mu_);
    if (!up_ || !accepted_) {
        r.error = LinkError::Down;
        return r;
    }
    std::vector<uint8_t> payload;
    if (info == nullptr || !EncodeCall({static_cast<uint16_t>(op), {args.begin(), args.end()}}, payload)) {
        r.error = LinkError::Argument;  // nothing sent, the link stays up
        return r;
    }
    Frame reply;
    r.error = Exchange(Kind::Call, payload, Kind::Reply, reply, After(timeoutMs));
    if (r.error != LinkError::None)
        return r;
    ReplyData data;
    if (!DecodeReply(reply.payload, data)) {
        Fail(LinkError::Protocol, "Antwort ungültig");
        r.error = error_;
        return r;
    }
    // The bound is the smaller of the caller's maxOut and the op's own limit. With maxOut 8, an op
    // limit of 64 and a 12-byte output, the link fails as a protocol error; the output is not cut
    // short.
    if (data.out.size() > std::min<size_t>(maxOut, info->maxOut)) {
        Fail(LinkError::Protocol, std::string("zu viele Ausgabedaten für ") + info->name);
        r.error = error_;
        return r;
    }
    r.result = data.result;
    r.out = std::move(data.out);
    return r;
}

bool ClientLink::Ping(int timeoutMs)
{
    std::lock_guard<std::mutex> g(mu_);
    if (!up_ || !accepted_)
        return false;
    Frame reply;
    if (Exchange(Kind::Ping, {}, Kind::Pong, reply, After(timeoutMs)) != LinkError::None)
        return false;
    // A Pong must be empty; anything else takes the link down.
    if (!reply.payload.empty()) {
        Fail(LinkError::Protocol, "Antwort ungültig");
        return false;
    }
    return true;
}

void ClientLink::Close()
{
    std::lock_guard<std::mutex> g(mu_);
    // Bye is sent only after an accepted handshake, and its outcome is ignored. The stream is
    // closed either way. Fail is not called, so error_ stays as it was, and later calls answer
    // Down.
    if (up_ && accepted_)
        Send(Kind::Bye, nextSeq_++, {}, After(kByeTimeoutMs));
    up_ = false;
    stream_.Close();
}

// ---- Server -----------------------------------------------------------------

bool ServerLink::AwaitHello(Hello &hello, int timeoutMs)
{
    std::lock_guard<std::mutex> g(mu_);
    // Only one Hello per link. hello_ is kept for Authenticate's proof check and for Refuse's
    // choice of layout.
    if (!up_ || greeted_)
        return false;
    Frame f;
    if (Receive(f, After(timeoutMs), false) != Wait::Frame)
        return false;
    // The reader lets only a Hello through as the first frame.
    if (!DecodeHello(f.payload, hello)) {
        Fail(LinkError::Protocol, "Anmeldung ungültig");
        return false;
    }
    hello_ = hello;
    greeted_ = true;
    return true;
}

ServerLink::Proof ServerLink::Authenticate(const LinkKey &key, int timeoutMs)
{
    std::lock_guard<std::mutex> g(mu_);
    // All preconditions are checked before anything is sent: greeted, not tried before, the same
    // protocol version and a non-empty key.
    if (!up_ || !greeted_ || keyState_ != KeyState::None || hello_.version != kProtocolVersion || key.Empty())
        return Proof::Failed;
    // Set before the first step that can fail. Any state other than None or Valid makes Accept
    // refuse.
    keyState_ = KeyState::Challenged;
    const Deadline deadline = After(timeoutMs);
    std::vector<uint8_t> payload;
    if (!MakeNonce(serverNonce_) || !EncodeChallenge(serverNonce_, payload)) {
        Fail(LinkError::Key, "keine Zufallszahl");
        return Proof::Failed;
    }
    if (!Send(Kind::Challenge, 0, payload, deadline))
        return Proof::Failed;
    // The Challenge carries sequence 0, so the Answer after the Proof carries 1.
    answerSeq_ = 1;
    // Tells the reader that only a Proof may come next.
    reader_.ExpectProof();
    Frame f;
    if (Receive(f, deadline, false) != Wait::Frame)
        return Proof::Failed;
    // The reader lets only the Proof through here.
    Mac proof{};
    if (!DecodeProof(f.payload, proof)) {
        Fail(LinkError::Protocol, "Schlüsselnachweis ungültig");
        return Proof::Failed;
    }
    Mac expected{};
    if (!ClientProof(key, hello_, serverNonce_, expected) || !SameMac(expected, proof)) {
        // A wrong proof leaves the link up, so the caller can still send a Refuse with a reason.
        keyState_ = KeyState::Wrong;
        return Proof::Wrong;
    }
    // The key is kept for Accept, which proves it back and derives the frame keys.
    key_ = key;
    keyState_ = KeyState::Valid;
    return Proof::Valid;
}

bool ServerLink::Accept(std::string_view serverName, int timeoutMs)
{
    std::lock_guard<std::mutex> g(mu_);
    std::vector<uint8_t> payload;
    // Never after a proof that failed or did not come.
    if (!up_ || !greeted_ || (keyState_ != KeyState::None && keyState_ != KeyState::Valid))
        return false;
    // The proof is computed over this Answer while its proof field is empty, then attached. This
    // matches the form the client rebuilds.
    Answer answer{true, kProtocolVersion, std::string(serverName), {}};
    FrameKeys keys;
    if (keyState_ == KeyState::Valid) {
        Mac proof{};
        if (!ServerProof(key_, hello_.nonce, serverNonce_, answer, proof) ||
            !DeriveFrameKeys(key_, hello_.nonce, serverNonce_, keys)) {
            Fail(LinkError::Key, "Schlüsselnachweis nicht berechenbar");
            return false;
        }
        answer.proof.assign(proof.begin(), proof.end());
    }
    if (!EncodeAnswer(answer, payload)) {
        Fail(LinkError::Argument, "Name zu lang");
        return false;
    }
    if (!Send(Kind::Answer, answerSeq_, payload, After(timeoutMs)))
        return false;
    // The send key is set only after the Answer has gone, so the Answer itself goes unsigned.
    // Every later frame in both directions carries a MAC.
    reader_.HandshakeAccepted();
    if (keyState_ == KeyState::Valid) {
        sendKey_.assign(keys.serverToClient.begin(), keys.serverToClient.end());
        reader_.SetMacKey(keys.clientToServer);
    }
    return true;
}

void ServerLink::Refuse(std::string_view reason, int timeoutMs)
{
    std::lock_guard<std::mutex> g(mu_);
    std::vector<uint8_t> payload;
    // A client of another version reads the refusal in the layout it knows.
    const bool encoded = hello_.version == kProtocolVersion
                             ? EncodeAnswer({false, kProtocolVersion, std::string(reason), {}}, payload)
                             : EncodeOldRefusal(reason, payload);
    // After a successful send, Linger keeps the connection until the peer closes or the time runs
    // out. Fail then closes the stream, and it runs even when nothing could be sent.
    if (up_ && greeted_ && encoded && Send(Kind::Answer, answerSeq_, payload, After(timeoutMs)))
        Linger(timeoutMs);
    Fail(LinkError::Refused, std::string(reason));
}

ServerLink::Event ServerLink::Next(CallRequest &call, int timeoutMs)
{
    std::lock_guard<std::mutex> g(mu_);
    if (!up_ || !greeted_)
        return Event::Failed;
    // Each Call must get its Reply before the next Next. Otherwise the link fails.
    if (pending_) {
        Fail(LinkError::Protocol, "Aufruf nicht beantwortet");
        return Event::Failed;
    }
    Frame f;
    switch (Receive(f, After(timeoutMs), true)) {
        case Wait::Frame:
            break;
        case Wait::Timeout:
            return Event::Timeout;
        case Wait::Failed:
            return Event::Failed;
    }
    switch (f.kind) {
        case Kind::Call:
            if (!DecodeCall(f.payload, call)) {
                Fail(LinkError::Protocol, "Aufruf ungültig");
                return Event::Failed;
            }
            pending_ = true;
            pendingOp_ = call.op;
            pendingSeq_ = f.seq;
            return Event::Call;
        case Kind::Ping:
            if (!f.payload.empty()) {
                Fail(LinkError::Protocol, "Ping ungültig");
                return Event::Failed;
            }
            // A Ping is answered at once under its own sequence number; it never becomes a pending
            // call.
            return Send(Kind::Pong, f.seq, {}, After(timeoutMs)) ? Event::Ping : Event::Failed;
        case Kind::Bye:
            Fail(LinkError::Closed);
            return Event::Bye;
        default:
            // The reader lets no other kind through.
            Fail(LinkError::Protocol, ReadErrorText(ReadError::UnexpectedKind));
            return Event::Failed;
    }
}

bool ServerLink::Reply(int32_t result, std::span<const uint8_t> out, int timeoutMs)
{
    std::lock_guard<std::mutex> g(mu_);
    if (!up_ || !pending_)
        return false;
    const OpInfo *info = FindOp(pendingOp_);
    std::vector<uint8_t> payload;
    // An oversized or unencodable output answers false and leaves pending_ set. The call stays
    // open, and a later Next fails the link unless a Reply succeeds first.
    if (info == nullptr || out.size() > info->maxOut ||
        !EncodeReply({result, std::vector<uint8_t>(out.begin(), out.end())}, payload))
        return false;
    // Cleared before the send. A failed send takes the link down through Fail in any case.
    pending_ = false;
    return Send(Kind::Reply, pendingSeq_, payload, After(timeoutMs));
}

void ServerLink::Close(int lingerMs)
{
    std::lock_guard<std::mutex> g(mu_);
    // Close does not go through Fail, so the recorded error stays as it was.
    Linger(lingerMs);
    up_ = false;
    stream_.Close();
}

void ServerLink::Linger(int lingerMs)
{
    const Deadline deadline = After(lingerMs);
    size_t got = 0;
    // A lingerMs of 0 or less reads nothing. Otherwise incoming data is read and discarded into
    // rx_ until a time-out, a close or an error ends the loop.
    while (lingerMs > 0 && stream_.ReadSome(rx_, got, deadline) == Io::Ok) {
    }
}

}  // namespace k418link

// Properties of the link's frame reader and payload decoders, checked on any
// input. Shared by the fuzz targets link_client and link_server
// (fuzz_link_client.cpp, fuzz_link_server.cpp).
//
// The first input byte chooses how the rest is read. Bit 0 clear: the rest
// is the byte stream as it stands. Set: the rest describes frames, each as
//   kind (1 byte), sequence offset (1 byte, signed, 0 = the expected number),
//   a word (2 bytes, little-endian): bit 15 turns a bit of the frame's
//   trailer, bit 14 makes the payload bits 0..13 zero bytes (at most
//   32 KiB of them per input), else
//   bits 0..13 are the length of the payload that follows,
// which are sent with a correct trailer; the outcome must then match a
// model of the reader's rules. Bit 1: the server has a key, so the reader
// is driven as a keyed link drives it (the server expects the Proof after
// the Hello; after the Proof, or on the client after an Answer that
// followed a Challenge, every frame carries a MAC under a fixed key of its
// direction). The upper six bits seed the cutting of the stream into
// pieces.
#pragma once

#include "protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace linkfuzz {

// Empty when every property holds; otherwise what broke.
std::string CheckReader(k418link::Side side, const uint8_t *data, size_t size);

}  // namespace linkfuzz

// Properties of the link's frame reader and payload decoders, checked on any
// input. Shared by the fuzz targets link_client and link_server
// (fuzz_link_client.cpp, fuzz_link_server.cpp).
//
// The first input byte chooses how the rest is read. Even: the rest is the
// byte stream as it stands. Odd: the rest describes frames, each as
//   kind (1 byte), sequence offset (1 byte, signed, 0 = the expected number),
//   payload length (2 bytes, little-endian), payload,
// which are sent with a correct CRC; the outcome must then match a simple
// model of the reader's rules. The upper seven bits of the first byte seed
// the cutting of the stream into pieces.
#pragma once

#include "protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace linkfuzz {

// Empty when every property holds; otherwise what broke.
std::string CheckReader(k418link::Side side, const uint8_t *data, size_t size);

}  // namespace linkfuzz

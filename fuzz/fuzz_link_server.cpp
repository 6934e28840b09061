// libFuzzer target for the link's frame reader on the server side (the server reading the library's frames)
// and the payload decoders. The properties are in link_reader_check.cpp; a broken one stops the run.
#include "fuzz_util.h"
#include "link_reader_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string broken = linkfuzz::CheckReader(k418link::Side::Server, data, size);
    FUZZ_CHECK(broken.empty(), "link server reader: %s", broken.c_str());
    return 0;
}

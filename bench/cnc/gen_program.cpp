// Writes a CNC program of N blocks for the k418cnc benchmark
// (k418bench::GeneratedProgram).
//
//   k418cnc_gen BLOCKS FILE
#include "program_gen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: k418cnc_gen BLOCKS FILE\n", stderr);
        return 2;
    }
    const long blocks = std::atol(argv[1]);
    FILE *f = fopen(argv[2], "wb");
    if (!f || blocks < 3) {
        fputs("k418cnc_gen: cannot write the file or too few blocks\n", stderr);
        return 2;
    }
    const std::string text = k418bench::GeneratedProgram(blocks);
    fwrite(text.data(), 1, text.size(), f);
    return fclose(f) == 0 ? 0 : 1;
}

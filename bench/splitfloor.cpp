// The floor for any mbox importer: one pass over the file, each message written to
// a file of its own with plain stdio, nothing parsed, nothing synced.
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ferry-split-floor MBOX DIR\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    static char line[4096];
    FILE* out = nullptr;
    long count = 0;
    while (std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, "From ", 5) == 0) {
            if (out) {
                std::fclose(out);
            }
            const std::string name = std::string(argv[2]) + "/" + std::to_string(++count);
            out = std::fopen(name.c_str(), "wb");
            continue;
        }
        if (out) {
            std::fputs(line, out);
        }
    }
    if (out) {
        std::fclose(out);
    }
    std::fclose(in);
    std::printf("%ld messages\n", count);
    return 0;
}

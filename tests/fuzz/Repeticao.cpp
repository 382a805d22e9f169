// Replays fuzz inputs without libFuzzer: every file named on the command line, or found in a
// folder named there, goes once through the target. Used by CTest to run the corpora and past
// findings with the normal compiler.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho);

namespace fs = std::filesystem;

namespace {

int executar(const fs::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int total = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            std::vector<fs::path> arquivos;
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) arquivos.push_back(e.path());
            std::sort(arquivos.begin(), arquivos.end());
            for (const auto& a : arquivos) total += executar(a);
        } else if (fs::is_regular_file(p)) {
            total += executar(p);
        }
    }
    std::printf("%d inputs replayed\n", total);
    return 0;
}

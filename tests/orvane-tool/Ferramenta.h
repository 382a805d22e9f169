#pragma once
// The tool run as technicians run it: a command line of the built program (ORVANE_TOOL), its
// output and error text caught in files of a test folder, and its exit status.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

namespace orv::teste {

struct Saida {
    int status = -1;
    std::string out, err;
};

inline std::string lerArquivo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs the tool with `args` (already quoted for the shell); "out" and "err" in `pasta` keep what
// it wrote. The status is -1 when it did not exit normally.
inline Saida rodarFerramenta(const std::string& args, const std::filesystem::path& pasta) {
    const std::filesystem::path o = pasta / "out", e = pasta / "err";
    const std::string cmd = std::string("'") + ORVANE_TOOL + "' " + args + " >'" + o.string() +
                            "' 2>'" + e.string() + "'";
    const int r = std::system(cmd.c_str());
    Saida s;
    s.status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    s.out = lerArquivo(o);
    s.err = lerArquivo(e);
    return s;
}

} // namespace orv::teste

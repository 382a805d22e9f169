// INI text of any bytes: every value read in every way; then the same bytes as a file on disk,
// one new key written, and every other key must read as before.
#include "support/Ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

using Valores = std::map<std::pair<std::string, std::string>, std::string>;

// Collects each section/key string value. The integer, bool and float reads only exercise their
// parsers, and their results are dropped.
Valores lerTudo(const orv::TIniFile& ini) {
    Valores v;
    for (const auto& secao : ini.ReadSections())
        for (const auto& chave : ini.ReadSection(secao)) {
            v[{secao, chave}] = ini.ReadString(secao, chave);
            ini.ReadInteger(secao, chave, 7);
            ini.ReadBool(secao, chave, true);
            ini.ReadFloat(secao, chave, 1.5);
        }
    return v;
}

// One file per process id, built once on first use, so parallel fuzzing processes never share a
// file.
const std::string& caminhoTemporario() {
    static const std::string caminho = (std::filesystem::temp_directory_path() /
                                        ("orvane-fuzz-ini-" + std::to_string(::getpid()) + ".ini"))
                                           .string();
    return caminho;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    // The first pass parses the bytes in memory and only exercises the readers.
    lerTudo(orv::TIniFile::deTexto(texto));

    const std::string& caminho = caminhoTemporario();
    {
        std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
        out.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    }
    orv::TIniFile antes(caminho);
    Valores valores = lerTudo(antes);
    // The new key goes into the first section in map order, or into "Geral" when nothing was read.
    std::string secao = valores.empty() ? std::string("Geral") : valores.begin()->first.first;
    // Checked only when the write succeeds: a fresh read of the rewritten file must return every
    // earlier value unchanged, otherwise abort makes it a finding.
    if (antes.WriteString(secao, "ChaveNovaDoFuzz", "valor")) {
        orv::TIniFile depois(caminho);
        for (const auto& [onde, valor] : valores) {
            if (depois.ReadString(onde.first, onde.second) != valor) {
                std::fprintf(stderr, "[%s] %s changed after writing another key\n",
                             onde.first.c_str(), onde.second.c_str());
                std::abort();
            }
        }
    }
    // Removed after each input; the next input would truncate the file anyway.
    std::remove(caminho.c_str());
    return 0;
}

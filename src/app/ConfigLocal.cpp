/*
 * Reads and writes the four local settings through TIniFile under section Geral, and turns the
 * typed emitter text into a number and into the header line. lerConfigLocal fills a local copy and
 * assigns it only at the end, so a failed read leaves the caller's settings as they were.
 */
#include "app/ConfigLocal.h"

#include "support/Formatacao.h"
#include "support/Ini.h"
#include "support/Texto.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>

namespace orv {

namespace {
constexpr std::string_view SECAO = "Geral";
}

bool lerConfigLocal(const std::string& cArquivo, TConfigLocal& cfg, std::string& cError) {
    std::error_code ec;
    const auto caminho = std::filesystem::path(cArquivo);
    // A missing file skips this check and reads as all defaults; only an existing file that cannot
    // be opened, or a directory, fails.
    if (std::filesystem::exists(caminho, ec)) {
        // The reader takes an unreadable file for an empty one; that must not pass as
        // "emitter 0, all off" without a word.
        std::ifstream f(caminho, std::ios::binary);
        if (!f || std::filesystem::is_directory(caminho, ec)) {
            cError = "Não foi possível ler o arquivo " + cArquivo;
            return false;
        }
    }
    TIniFile ini(cArquivo);
    TConfigLocal lido;
    lido.desativaBackup = ini.ReadBool(SECAO, "DesativaBackup", false);
    lido.primeiroPlano = ini.ReadBool(SECAO, "ExibirEmPrimeiroPlano", false);
    lido.iniciarAtivo = ini.ReadBool(SECAO, "IniciarAtivo", false);
    // The emitter goes back to text from the stored number, so " 07" as typed is written as 7 and
    // read back as "7".
    lido.emissor = std::to_string(ini.ReadInteger(SECAO, "NumeroDoEmissor", 0));
    cfg = lido;
    return true;
}

bool gravarConfigLocal(const std::string& cArquivo, const TConfigLocal& cfg, std::string& cError) {
    TIniFile ini(cArquivo);
    // The && chain stops at the first failed write, and the later keys are then not written.
    bool ok = ini.WriteBool(SECAO, "DesativaBackup", cfg.desativaBackup) &&
              ini.WriteBool(SECAO, "ExibirEmPrimeiroPlano", cfg.primeiroPlano) &&
              ini.WriteBool(SECAO, "IniciarAtivo", cfg.iniciarAtivo) &&
              ini.WriteInteger(SECAO, "NumeroDoEmissor", numeroEmissor(cfg.emissor));
    if (!ok) cError = "Não foi possível gravar o arquivo " + cArquivo;
    return ok;
}

int numeroEmissor(std::string_view cTexto) {
    const std::string t = trim(cTexto);
    int n = 0;
    auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), n);
    // Any extra character, an empty text or a value too large for int gives 0: "7a" and
    // "99999999999" both read as 0.
    if (erro != std::errc() || fim != t.data() + t.size() || t.empty()) return 0;
    return n;
}

std::string textoEmissor(std::string_view cTexto) {
    return "Número de identificação do emissor " + formatarNumeroZeros(numeroEmissor(cTexto), 3);
}

bool senhaValida(std::string_view cDigitada) {
    return maiusculas(cDigitada) == SENHA_CONFIGURACAO;
}

} // namespace orv

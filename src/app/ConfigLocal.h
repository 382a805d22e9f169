#pragma once
// The program's own four settings in Orvane.ini beside the executable (section Geral), and the
// small rules around them: the emitter number as typed and as a number, the header text, the
// access code of the configuration page.

#include <string>
#include <string_view>

namespace orv {

inline constexpr std::string_view VERSAO_ORVANE = "1.0.012";
inline constexpr std::string_view ARQUIVO_INI_LOCAL = "Orvane.ini";
inline constexpr std::string_view SENHA_CONFIGURACAO = "HVKRZDTLW";

struct TConfigLocal {
    std::string emissor = "1"; // emitter number exactly as typed
    bool desativaBackup = false;
    bool primeiroPlano = false;
    bool iniciarAtivo = false;
};

// Reads the four keys (a missing file or key reads as its default: emitter 0, options off).
// False with the reason when the file exists but cannot be read.
bool lerConfigLocal(const std::string& cArquivo, TConfigLocal& cfg, std::string& cError);
// Writes the four keys (Booleans as 1/0, the emitter as a number, 0 when not one), keeping the
// file's other keys and comments. False with the reason when it cannot be written.
bool gravarConfigLocal(const std::string& cArquivo, const TConfigLocal& cfg, std::string& cError);

// The trimmed text as an integer; 0 when it is not one.
int numeroEmissor(std::string_view cTexto);
// "Número de identificação do emissor " + the number with at least three digits.
std::string textoEmissor(std::string_view cTexto);
// The access code typed, compared in upper case.
bool senhaValida(std::string_view cDigitada);

} // namespace orv

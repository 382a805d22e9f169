#pragma once
// What the forwarding DLL and the Linux server say to each other over one TCP connection.
//
// Every message is a frame: its length as 4 bytes, least significant first, then its bytes.
//   request: the command's name, then each argument after it as text (integers in decimal),
//            each of them followed by a zero byte; numeroSessao is the first argument.
//   answer:  '1' and the library's answer bytes as they are, or '0' alone for a null answer.
// The library's texts are zero-terminated, so a zero byte never occurs inside one: the bytes
// (Windows-1252, UTF-8 or any other) cross unchanged in both directions.
//
// Portable C++ only: each side brings its own sockets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ponte {

// The sixteen exports and their arguments after numeroSessao: 'i' an integer, 's' a text.
struct Comando {
    const char* nome;
    const char* argumentos;
};

inline constexpr Comando kComandos[] = {
    {"AssociarAssinatura", "sss"},
    {"AtivarSAT", "issi"},
    {"AtualizarSoftwareSAT", "s"},
    {"BloquearSAT", "s"},
    {"CancelarUltimaVenda", "sss"},
    {"ComunicarCertificadoICPBRASIL", "ss"},
    {"ConfigurarInterfaceDeRede", "ss"},
    {"ConsultarNumeroSessao", "si"},
    {"ConsultarSAT", ""},
    {"ConsultarStatusOperacional", "s"},
    {"DesbloquearSAT", "s"},
    {"EnviarDadosVenda", "ss"},
    {"ExtrairLogs", "s"},
    {"TesteFimAFim", "ss"},
    {"TrocarCodigoDeAtivacao", "siss"},
    {"ConsultarUltimaSessaoFiscal", "s"},
};

inline constexpr std::uint32_t kMaiorQuadro = 64u * 1024 * 1024;

inline std::string quadro(const std::string& conteudo) {
    auto n = static_cast<std::uint32_t>(conteudo.size());
    std::string q(4, '\0');
    for (int i = 0; i < 4; ++i)
        q[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return q + conteudo;
}

// The length a frame header announces.
inline std::uint32_t tamanhoDoQuadro(const char cabecalho[4]) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(cabecalho[i]);
    return n;
}

inline std::string pedido(const std::vector<std::string>& campos) {
    std::string p;
    for (const auto& c : campos) {
        p += c;
        p += '\0';
    }
    return p;
}

// The fields of a request; nothing when it does not end in a zero byte.
inline std::optional<std::vector<std::string>> camposDoPedido(const std::string& p) {
    if (p.empty() || p.back() != '\0') return std::nullopt;
    std::vector<std::string> campos;
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\0') {
            campos.push_back(p.substr(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    return campos;
}

inline std::string resposta(const char* r) {
    return r ? "1" + std::string(r) : std::string("0");
}

} // namespace ponte

#pragma once
// The SAT standard's rejection and alert codes with their Portuguese explanations, and the
// failure text the pipelines make of a refused sale or cancellation.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct TRejeicao {
    std::string_view codigo;   // four digits
    std::string_view tipo;     // "Erro" or "Alerta"
    std::string_view mensagem; // filled with trailing blanks to 129 characters
};

// Every code once, in the table's own order.
extern const std::span<const TRejeicao> tabelaRejeicoes;

// The explanation of a code (compared after trimming), without its trailing blanks; "" when the
// table does not hold it.
std::string mensagemRejeicao(std::string_view cCodigo);

// The failure text of a SAT answer split at "|": "ERRO: " + the SAT's message (field 3) + the
// table's explanation of the code (field 2, trimmed), accents removed. Fewer than four fields: the
// communication-problem text. Devices that leave the code out answer session|code|message||: when
// field 2 is neither blank nor digits, it is the message and stands alone.
std::string textoErroSAT(const std::vector<std::string>& campos);

} // namespace orv

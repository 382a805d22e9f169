// Placeholder definitions until each block lands.
#include "fiscal/AtualizacaoPedidos.h"
#include "fiscal/ImportacaoVenda.h"
#include "fiscal/LogErro.h"
#include "fiscal/Rejeicoes.h"

#include <stdexcept>

namespace orv {

namespace {
// Throws std::logic_error. [[noreturn]] lets each non-void definition below end with this call and
// no return statement.
[[noreturn]] void falta() { throw std::logic_error("ainda nao implementado"); }
} // namespace

// Each function defined from here on, and each of the overloads, throws std::logic_error as soon
// as it is called. A caller that reaches any of them gets the exception instead of a value, so
// code running the fiscal pipelines must expect a logic_error from them.
TVariante lerValorIni(const TIniFile&, std::string_view, std::string_view, std::string_view,
                      const TVariante&, int) { falta(); }
bool lerDecimalVirgula(std::string_view, double&) { falta(); }
Currency moedaDe(double) { falta(); }
// The two satCarregaVenda overloads differ only in taking a TCFe& or a TOrvSAT&. Both throw.
bool satCarregaVenda(const std::string&, const TDadosFila&, const TVDConfig&, TCFe&, TCargaVenda&,
                     std::string&) { falta(); }
bool satCarregaVenda(const std::string&, const TDadosFila&, const TVDConfig&, TOrvSAT&,
                     TCargaVenda&, std::string&) { falta(); }
void carregarDestinatario(const TIniFile&, TCFe&) { falta(); }
void carregarEntrega(const TIniFile&, TCFe&) { falta(); }
void carregarItens(const TIniFile&, const TDadosFila&, const TVDConfig&, TCFe&, TCargaVenda&) { falta(); }
void carregarTotais(TCFe&, const TCargaVenda&) { falta(); }
void carregarPagamentos(const TIniFile&, TCFe&) { falta(); }
void carregarInformacoes(const TIniFile&, TCFe&) { falta(); }

// The SQL builders leave their output string untouched, because they throw before writing to it.
std::string colunaOrigem(std::string_view, std::string_view) { falta(); }
void sqlEmissaoOrigem(std::string&, std::string_view, std::int64_t, std::string_view,
                      std::string_view, TDateTime, std::int64_t, std::int64_t, std::int64_t) { falta(); }
void sqlEmissaoPedido(std::string&, const TVDConfig&, std::int64_t, std::int64_t, std::string_view,
                      std::string_view, TDateTime, std::int64_t, std::int64_t, std::int64_t,
                      TDateTime) { falta(); }
void sqlCancelamentoOrigem(std::string&, std::string_view, std::int64_t, std::string_view,
                           std::int64_t) { falta(); }
void sqlCancelamentoPedido(std::string&, const TVDConfig&, std::int64_t, std::int64_t, std::int64_t,
                           std::int64_t, std::string_view, TDateTime) { falta(); }
bool sqlPedidosVinculados(TOrvane_DataModule&, const TVDConfig&, std::string&, std::string_view,
                          bool, TDateTime, std::int64_t, std::int64_t, std::string_view,
                          std::int64_t, std::int64_t, std::string&, TDateTime) { falta(); }
std::int64_t codigoPET(TOrvane_DataModule&, std::int64_t, std::int64_t) { falta(); }
void registrarAtualizacao(std::string&, const TVDConfig&, std::string_view, std::string_view,
                          TDateTime) { falta(); }
std::string chaveAtualizacao(std::int64_t, std::int64_t) { falta(); }

// An empty span: a loop over tabelaRejeicoes sees no entries, and size() is 0.
const std::span<const TRejeicao> tabelaRejeicoes{};
std::string mensagemRejeicao(std::string_view) { falta(); }
std::string textoErroSAT(const std::vector<std::string>&) { falta(); }

// The error-log functions throw too, so a failure path that logs through them ends in the
// exception.
bool textoIndicaErro(std::string_view) { falta(); }
std::string sqlLogErro(const TDadosFila&, std::string_view) { falta(); }
bool registrarLogErro(TOrvane_DataModule&, const TDadosFila&, const std::string&) { falta(); }

} // namespace orv

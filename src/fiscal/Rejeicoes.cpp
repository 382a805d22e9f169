/*
 * Turns the device's error reply into one line of text for the operator, adding the explanation
 * that a fixed table gives for each numeric rejection code. textoErroSAT takes the reply already
 * split into fields and reads the code from the third field and the device's own text from the
 * fourth. When the code is numeric or blank, it looks up the explanation through mensagemRejeicao,
 * which walks the table in order. When the code is not numeric, the device's text stands alone.
 * Nothing here changes after start-up: the table is constant and each call builds a new string.
 */
#include "fiscal/Rejeicoes.h"

#include <array>

#include "support/Substituicoes.h"
#include "support/Texto.h"

namespace orv {

namespace {

// The explanations are kept as the device documentation lists them, filled to one width.
// clang-format off
constexpr std::array<TRejeicao, 78> kRejeicoes{{
    {"1001", "Erro", "Ssem conexão com a Internet ou sítio da SEFAZ fora do Ar.                                                                        "},
    {"1002", "Erro", "Código da UF não confere com a Tabela do IBGE                                                                                    "},
    {"1003", "Erro", "Código da UF diferente da UF registrada no SAT                                                                                   "},
    {"1004", "Erro", "Rejeição: Versão do leiaute do arquivo de entrada do SAT não é válida                                                            "},
    {"1005", "Alerta", "Alerta: Versão do leiaute do arquivo de entrada do SAT não é a mais atual                                                        "},
    {"1226", "Erro", "Rejeição: Código da UF do Emitente diverge da UF receptora.                                                                      "},
    {"1450", "Erro", "Rejeição: Código de modelo de documento fiscal diferente de 59                                                                   "},
    {"1258", "Erro", "Rejeição: Data/hora inválida. Problemas com o relógio interno do SAT-CF-e                                                        "},
    {"1224", "Erro", "Rejeição: CNPJ da Software House inválido                                                                                        "},
    {"1222", "Erro", "Rejeição: Assinatura do Aplicativo Comercial não é válida                                                                        "},
    {"1207", "Erro", "Rejeição: CNPJ do emitente inválido                                                                                              "},
    {"1203", "Erro", "Rejeição: Emitente não autorizado para uso do SAT.                                                                               "},
    {"1229", "Erro", "Rejeição: IE do emitente não informada                                                                                           "},
    {"1209", "Erro", "Rejeição: IE do emitente inválida                                                                                                "},
    {"1230", "Erro", "Rejeição: IE do emitente diferente da IE do contribuinte autorizado para uso do SAT                                              "},
    {"1456", "Erro", "Rejeição: Código de Regime Tributário inválido                                                                                   "},
    {"1457", "Erro", "Rejeição: Código de Natureza da Operação para ISSQN inválido                                                                     "},
    {"1507", "Erro", "Rejeição: Indicador de rateio para ISSQN inválido                                                                                "},
    {"1235", "Erro", "Rejeição: CNPJ do destinatário inválido                                                                                          "},
    {"1237", "Erro", "Rejeição: CPF do destinatário inválido                                                                                           "},
    {"1234", "Alerta", "Alerta: Razão Social/Nome do destinatário em branco                                                                              "},
    {"1019", "Erro", "Rejeição: numeração dos itens não é sequencial crescente                                                                         "},
    {"1459", "Erro", "Rejeição: Código do produto ou serviço em branco                                                                                 "},
    {"1460", "Erro", "Rejeição: GTIN do item (N) inválido                                                                                              "},
    {"1461", "Erro", "Rejeição: Descrição do produto ou serviço em branco                                                                              "},
    {"1462", "Erro", "Rejeição: CFOP não é de Operação de saída prevista para CF-e-SAT                                                                 "},
    {"1463", "Erro", "Rejeição: Unidade Comercia do produto ou serviço em branco                                                                       "},
    {"1464", "Erro", "Rejeição: Quantidade Comercial do item (N) inválido.                                                                             "},
    {"1465", "Erro", "Rejeição: Valor Unitário do item (N) inválido.                                                                                   "},
    {"1467", "Erro", "Rejeição: Regra de cálculo do Item (N) inválido (diferente de \"A\" e \"T\")                                                         "},
    {"1468", "Erro", "Rejeição: Valor do Desconto do item (N) inválido.                                                                                "},
    {"1469", "Erro", "Rejeição: Valor de outras despesas acessórias do item (N) inválido.                                                              "},
    {"1535", "Erro", "Rejeição: código da credenciadora de cartão de débito ou crédito inválido                                                        "},
    {"1220", "Erro", "Rejeição: Valor do rateio do desconto sobre subtotal do item (N) inválido.                                                       "},
    {"1228", "Erro", "Rejeição: Valor do rateio do acréscimo sobre subtotal do item (N) inválido.                                                      "},
    {"1534", "Erro", "Rejeição: Valor aproximado dos tributos do produto negativo.                                                                     "},
    {"1533", "Erro", "Rejeição: Valor aproximado dos tributos do CF-e_SAT negativo.                                                                    "},
    {"1471", "Erro", "Rejeição:Origem da mercadoria do Item (N) inválido (diferente de 0, 1 , 2, 3, 4, 5, 6, 7)                                        "},
    {"1472", "Erro", "Rejeição:CST do Item (N) inválido (diferente de 00, 20, 90)                                                                      "},
    {"1473", "Erro", "Rejeição: Alíquota efetiva do ICMS do item (N) não é maior ou igual a zero.                                                      "},
    {"1475", "Erro", "Rejeição:CST do Item (N) inválido (diferente de 40 e 41 e 50 e 60)                                                               "},
    {"1476", "Erro", "Rejeição:Código de situação da operação - Simples Nacional - do Item (N) inválido (diferente de 102, 300 e 500)                  "},
    {"1477", "Erro", "Rejeição:Código de situação da operação - Simples Nacional - do Item (N) inválido (diferente de 900)                             "},
    {"1478", "Erro", "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 01 e 02)                                                   "},
    {"1479", "Erro", "Rejeição: Base de cálculo do PIS do item (N) inválido                                                                            "},
    {"1480", "Erro", "Rejeição: Alíquota do PIS do item (N) não é maior ou igual a zero.                                                               "},
    {"1482", "Erro", "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 03)                                                        "},
    {"1483", "Erro", "Rejeição: Qtde Vendida do item (N) não é maior ou igual a zero.                                                                  "},
    {"1486", "Erro", "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 04, 06, 07, 08 e 09)                                       "},
    {"1487", "Erro", "Rejeição: Código de Situação Tributária do PIS inválido (diferente de 49)                                                        "},
    {"1488", "Erro", "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 99)                                                        "},
    {"1484", "Erro", "Rejeição: Alíquota do PIS em R$ do item (N) inválido.                                                                            "},
    {"1490", "Erro", "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 01 e 02)                                                "},
    {"1491", "Erro", "Rejeição: Base de cálculo do COFINS do item (N) inválido.                                                                        "},
    {"1492", "Erro", "Rejeição: Alíquota da COFINS do item (N) não é maior ou igual a zero.                                                            "},
    {"1494", "Erro", "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 03)                                                     "},
    {"1496", "Erro", "Rejeição: Alíquota da COFINS em R$ do item (N) não é maior ou igual a zero.                                                      "},
    {"1498", "Erro", "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 04, 06, 07, 08 e 09)                                    "},
    {"1499", "Erro", "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 49)                                                     "},
    {"1500", "Erro", "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 99)                                                     "},
    {"1501", "Erro", "Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal                                                    "},
    {"1503", "Erro", "Rejeição: Valor das deduções para o ISSQN do item (N) não é maior ou igual a zero.                                               "},
    {"1505", "Erro", "Rejeição: Alíquota efetiva do ISSQN do item (N) não é maior ou igual a 2,00 (2%) e menor ou igual a 5,00 (5%).                   "},
    {"1287", "Erro", "Rejeição: Código Município do FG - ISSQN: dígito inválido. Exceto os códigos descritos no Anexo 2 que apresentam dígito inválido."},
    {"1508", "Erro", "Rejeição: Item da lista de Serviços do ISSQN do item (N) não é maior ou igual a zero.                                            "},
    {"1509", "Erro", "Rejeição: Código municipal de Tributação do ISSQN do Item (N) em branco.                                                         "},
    {"1510", "Erro", "Rejeição: Código de Natureza da Operação para ISSQN inválido                                                                     "},
    {"1511", "Erro", "Rejeição: Indicador de Incentivo Fiscal do ISSQN do item (N) inválido (diferente de 1 e 2)                                       "},
    {"1527", "Erro", "Rejeição: Código do Meio de Pagamento inválido                                                                                   "},
    {"1528", "Erro", "Rejeição: Valor do Meio de Pagamento inválido.                                                                                   "},
    {"1408", "Erro", "Rejeição: Valor total do CF-e-SAT maior que o somatório dos valores de Meio de Pagamento empregados em seu pagamento.            "},
    {"1409", "Erro", "Rejeição: Valor total do CF-e-SAT supera o máximo permitido no arquivo de Parametrização de Uso                                  "},
    {"1073", "Erro", "Rejeição: Valor de Desconto sobre total não é maior ou igual a zero.                                                             "},
    {"1074", "Erro", "Rejeição: Valor de Acréscimo sobre total não é maior ou igual a zero.                                                            "},
    {"1221", "Erro", "Aplicativo Comercial não vinculado ao SAT                                                                                        "},
    {"1084", "Erro", "Formatação do Certificado não é válido.                                                                                          "},
    {"1085", "Erro", "Assinatura do Aplicativo Comercial não confere com o registro do SAT                                                             "},
    {"1999", "Erro", "Rejeição: Erro não identificado                                                                                                  "},
}};
// clang-format on

// Digits only: the code field of the six-field layout (a code the table lacks finds nothing).
bool ehCodigo(std::string_view s) {
    // An empty field is not a code. textoErroSAT tests for the empty case itself before it calls
    // here, so both kinds of code still reach the table branch.
    if (s.empty()) return false;
    // Only the ASCII digits 0 to 9 count. A sign, a decimal point, an inner space or any letter
    // makes the whole field a message instead of a code. For example, "1004" passes, while "10 04"
    // and "E1004" do not.
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // Every character was a digit. The field may still be a code the table lacks, and then the
    // lookup simply returns nothing.
    return true;
}

} // namespace

// The read-only view that other code uses to reach the table. It spans the whole array, so
// mensagemRejeicao walks exactly the entries listed above, in their listed order.
const std::span<const TRejeicao> tabelaRejeicoes{kRejeicoes};

// Gives the table's explanation for a rejection code, or an empty string when no entry matches.
std::string mensagemRejeicao(std::string_view cCodigo) {
    // The incoming code is passed through trim before the comparison. A field such as " 1004" read
    // from the reply can therefore still meet the table's bare "1004".
    const std::string codigo = trim(cCodigo);
    // The table is not sorted by code, so the search is a straight scan from the first entry. The
    // first entry whose code is equal wins.
    for (const TRejeicao& r : tabelaRejeicoes)
        if (r.codigo == codigo) return trimDireita(r.mensagem);
    // An unknown code or a blank one finds no entry and gives an empty explanation. The caller
    // then shows only the device's own text.
    return {};
}

// `campos` is the device reply already split into fields. Index 2 holds the code, or for some
// devices the message. Index 3 holds the device's text that comes with a code.
std::string textoErroSAT(const std::vector<std::string>& campos) {
    // Fields 2 and 3 are read below, so a reply with fewer than four fields never reaches them.
    // Any such reply, including an empty vector, gets this fixed communication text instead. This
    // text is returned as written and does not go through removerAcentos.
    if (campos.size() < 4) return "ERRO: Problemas de comunicacao com o equipamento SAT.";
    // The code is taken from the third field after trim. The trimmed copy is used for both the
    // digit test and the table lookup, while the untrimmed field is what gets shown in the other
    // branch.
    const std::string codigo = trim(campos[2]);
    // Every reply that has at least four fields starts with the same "ERRO: " prefix.
    std::string texto = "ERRO: ";
    // A blank code still takes this branch. Its lookup finds nothing, so the text becomes "ERRO: "
    // followed by field 3 alone.
    if (codigo.empty() || ehCodigo(codigo)) {
        // The device's own text from field 3 comes first and is kept untrimmed.
        texto += campos[3];
        // The table's explanation is appended directly after field 3, with no separator added
        // here. For fields {…, "1004", "X"}, the text becomes "ERRO: X" followed by the
        // explanation listed for 1004.
        texto += mensagemRejeicao(codigo);
    } else {
        // Devices that leave the code out put their message in its place.
        texto += campos[2];
    }
    // Every reply that reaches this point passes through removerAcentos, including the accented
    // explanations from the table. For example, with a third field of "Codigo invalido", the
    // result is "ERRO: Codigo invalido".
    return removerAcentos(texto);
}

} // namespace orv

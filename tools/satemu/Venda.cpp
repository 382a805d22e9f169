/*
 * Emulates how the device handles a sale and its cancellation. It parses the entry XML, checks it
 * field by field against the rejection table, computes item values and taxes in integer cents,
 * then builds a fresh output document, signs it and serialises it. In autorizarVenda, item values
 * come first, then ratear shares the subtotal discount or surcharge, then impostos and
 * contribuicao write the computed tax values into the entry tree. Only after that are the det
 * nodes copied into the output, so this order must hold. autorizarCancelamento accepts only the
 * last sale, and only within 30 minutes of it. Both paths share numerar for the key and the
 * QR-code signature, and assinarESerializar for the final text; every refusal is a thrown Rejeicao
 * carrying a code.
 */
#include "Venda.h"

#include "Cripto.h"
#include "Util.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

namespace satemu {

namespace {

// Maps a rejection code to its message text. textoRejeicao fills in the "(N)" of a message with
// the item number, or blanks it.
const std::map<int, const char*>& tabela()
{
    // A function-local static: it is built on the first call only, and C++ guarantees that this
    // initialisation runs once even when the first calls are concurrent.
    static const std::map<int, const char*> t = {
        {1004, "Rejeição: Versão do leiaute do arquivo de entrada do SAT não é válida"},
        {1019, "Rejeição: numeração dos itens não é sequencial crescente"},
        {1073, "Rejeição: Valor de Desconto sobre total não é maior ou igual a zero."},
        {1074, "Rejeição: Valor de Acréscimo sobre total não é maior ou igual a zero."},
        {1085, "Assinatura do Aplicativo Comercial não confere com o registro do SAT"},
        {1203, "Rejeição: Emitente não autorizado para uso do SAT."},
        {1207, "Rejeição: CNPJ do emitente inválido"},
        {1209, "Rejeição: IE do emitente inválida"},
        {1210, "Rejeição: Intervalo de tempo entre o CF-e-SAT emitido e a emissão do respectivo CF-e-SAT de "
               "cancelamento é maior que 30 (trinta) minutos."},
        {1218, "Rejeição: Chave de acesso do CF-e-SAT já consta como cancelado."},
        {1220, "Rejeição: Valor do rateio do desconto sobre subtotal do item (N) inválido."},
        {1221, "Aplicativo Comercial não vinculado ao SAT"},
        {1222, "Rejeição: Assinatura do Aplicativo Comercial não é válida"},
        {1224, "Rejeição: CNPJ da Software House inválido"},
        {1228, "Rejeição: Valor do rateio do acréscimo sobre subtotal do item (N) inválido."},
        {1229, "Rejeição: IE do emitente não informada"},
        {1230, "Rejeição: IE do emitente diferente da IE do contribuinte autorizado para uso do SAT"},
        {1235, "Rejeição: CNPJ do destinatário inválido"},
        {1237, "Rejeição: CPF do destinatário inválido"},
        {1408, "Rejeição: Valor total do CF-e-SAT maior que o somatório dos valores de Meio de Pagamento "
               "empregados em seu pagamento."},
        {1412, "Rejeição: CF-e-SAT a cancelar não é o último emitido pelo SAT."},
        {1456, "Rejeição: Código de Regime Tributário inválido"},
        {1457, "Rejeição: Código de Natureza da Operação para ISSQN inválido"},
        {1459, "Rejeição: Código do produto ou serviço em branco"},
        {1460, "Rejeição: GTIN do item (N) inválido"},
        {1461, "Rejeição: Descrição do produto ou serviço em branco"},
        {1462, "Rejeição: CFOP não é de Operação de saída prevista para CF-e-SAT"},
        {1463, "Rejeição: Unidade Comercia do produto ou serviço em branco"},
        {1464, "Rejeição: Quantidade Comercial do item (N) inválido."},
        {1465, "Rejeição: Valor Unitário do item (N) inválido."},
        {1467, "Rejeição: Regra de cálculo do Item (N) inválido (diferente de \"A\" e \"T\")"},
        {1468, "Rejeição: Valor do Desconto do item (N) inválido."},
        {1469, "Rejeição: Valor de outras despesas acessórias do item (N) inválido."},
        {1471, "Rejeição:Origem da mercadoria do Item (N) inválido (diferente de 0, 1 , 2, 3, 4, 5, 6, 7)"},
        {1472, "Rejeição:CST do Item (N) inválido (diferente de 00, 20, 90)"},
        {1473, "Rejeição: Alíquota efetiva do ICMS do item (N) não é maior ou igual a zero."},
        {1475, "Rejeição:CST do Item (N) inválido (diferente de 40 e 41 e 50 e 60)"},
        {1476, "Rejeição:Código de situação da operação - Simples Nacional - do Item (N) inválido (diferente de 102, "
               "300 e 500)"},
        {1477, "Rejeição:Código de situação da operação - Simples Nacional - do Item (N) inválido (diferente de 900)"},
        {1478, "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 01 e 02)"},
        {1479, "Rejeição: Base de cálculo do PIS do item (N) inválido"},
        {1480, "Rejeição: Alíquota do PIS do item (N) não é maior ou igual a zero."},
        {1482, "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 03)"},
        {1483, "Rejeição: Qtde Vendida do item (N) não é maior ou igual a zero."},
        {1484, "Rejeição: Alíquota do PIS em R$ do item (N) inválido."},
        {1486, "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 04, 06, 07, 08 e 09)"},
        {1487, "Rejeição: Código de Situação Tributária do PIS inválido (diferente de 49)"},
        {1488, "Rejeição: Código de Situação Tributária do PIS Inválido (diferente de 99)"},
        {1490, "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 01 e 02)"},
        {1491, "Rejeição: Base de cálculo do COFINS do item (N) inválido."},
        {1492, "Rejeição: Alíquota da COFINS do item (N) não é maior ou igual a zero."},
        {1494, "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 03)"},
        {1496, "Rejeição: Alíquota da COFINS em R$ do item (N) não é maior ou igual a zero."},
        {1498, "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 04, 06, 07, 08 e 09)"},
        {1499, "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 49)"},
        {1500, "Rejeição: Código de Situação Tributária da COFINS Inválido (diferente de 99)"},
        {1501, "Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal"},
        {1503, "Rejeição: Valor das deduções para o ISSQN do item (N) não é maior ou igual a zero."},
        {1505, "Rejeição: Alíquota efetiva do ISSQN do item (N) não é maior ou igual a 2,00 (2%) e menor ou igual "
               "a 5,00 (5%)."},
        {1507, "Rejeição: Indicador de rateio para ISSQN inválido"},
        {1511, "Rejeição: Indicador de Incentivo Fiscal do ISSQN do item (N) inválido (diferente de 1 e 2)"},
        {1527, "Rejeição: Código do Meio de Pagamento inválido"},
        {1528, "Rejeição: Valor do Meio de Pagamento inválido."},
        {1533, "Rejeição: Valor aproximado dos tributos do CF-e_SAT negativo."},
        {1534, "Rejeição: Valor aproximado dos tributos do produto negativo."},
        {1535, "Rejeição: código da credenciadora de cartão de débito ou crédito inválido"},
        {1999, "Rejeição: Erro não identificado"},
    };
    return t;
}

// Deleter for Doc. The whole tree is freed when a Doc leaves scope, including when a Rejeicao is
// thrown halfway through building or checking.
struct LiberaDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, LiberaDoc>;

// n must not be null; callers only pass nodes they already found.
std::string nomeDe(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }

// Returns the first element child called `nome`, skipping text and comment nodes. A null parent
// gives null, so lookups can be chained without checks and a missing link ends in null.
xmlNodePtr filho(xmlNodePtr pai, const char* nome)
{
    if (!pai) return nullptr;
    for (xmlNodePtr c = pai->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST nome) == 0) return c;
    return nullptr;
}

// A null `nome` collects every element child; callers use this to demand exactly one inner group
// inside ICMS, PIS or COFINS.
std::vector<xmlNodePtr> filhos(xmlNodePtr pai, const char* nome)
{
    std::vector<xmlNodePtr> r;
    if (!pai) return r;
    for (xmlNodePtr c = pai->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!nome || xmlStrcmp(c->name, BAD_CAST nome) == 0)) r.push_back(c);
    return r;
}

// xmlNodeGetContent joins all descendant text. A null node and an empty element both give "", so
// callers cannot tell absent from empty this way.
std::string texto(xmlNodePtr n)
{
    if (!n) return {};
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<char*>(c) : "";
    xmlFree(c);
    return s;
}

// An absent child reads as "".
std::string textoDe(xmlNodePtr pai, const char* nome) { return texto(filho(pai, nome)); }

// An absent attribute reads as "", which then fails every comparison against a required value.
std::string atributo(xmlNodePtr n, const char* nome)
{
    xmlChar* v = xmlGetProp(n, BAD_CAST nome);
    std::string s = v ? reinterpret_cast<char*>(v) : "";
    xmlFree(v);
    return s;
}

// Indentation of the entry document is no content of the issued one: blank text goes.
void tirarBrancos(xmlNodePtr n)
{
    // The next sibling is taken before c may be unlinked and freed, because c->next cannot be read
    // after xmlFreeNode.
    for (xmlNodePtr c = n->children; c;) {
        xmlNodePtr proximo = c->next;
        if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            tirarBrancos(c);
        }
        c = proximo;
    }
}

// Parses without network access, entity expansion or blank text nodes; a malformed document
// is a refusal with libxml2's own description of the fault.
Doc lerXml(const std::string& xml)
{
    // The context is kept, not just the document, so that its last error can still be read after a
    // failed parse.
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctx(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctx) throw std::runtime_error("sem memoria para o analisador XML");
    // The parser may keep some blank text nodes despite XML_PARSE_NOBLANKS; tirarBrancos below
    // removes whatever is left.
    Doc d(xmlCtxtReadMemory(ctx.get(), xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!d) {
        const xmlError* e = xmlCtxtGetLastError(ctx.get());
        // With no error record at all, the refusal says "documento vazio"; a line number is added
        // only when a record exists.
        std::string m = e && e->message ? campoSeguro(e->message) : "documento vazio";
        if (e) m += " (linha " + std::to_string(e->line) + ")";
        throw Rejeicao(1999, "XML mal formado: " + m);
    }
    // Blanks are stripped from the whole tree because det, dest and other groups are later copied
    // into the output as they stand.
    if (xmlNodePtr r = xmlDocGetRootElement(d.get())) tirarBrancos(r);
    return d;
}

// Appends as the last child, with the value escaped as text. The order of the novo calls is
// therefore the element order in the output.
xmlNodePtr novo(xmlNodePtr pai, const char* nome, const std::string& valor)
{
    return xmlNewTextChild(pai, nullptr, BAD_CAST nome, BAD_CAST valor.c_str());
}

// Inserts <nome>valor</nome> after the last present element among `depois` (in document order
// they all precede it), or as first child when none is present.
void inserirApos(xmlNodePtr pai, std::initializer_list<const char*> depois, const char* nome, const std::string& valor)
{
    xmlNodePtr ancora = nullptr;
    for (const char* d : depois)
        if (xmlNodePtr n = filho(pai, d)) ancora = n;
    // The value is added as escaped text content, as novo does.
    xmlNodePtr novoNo = xmlNewDocNode(pai->doc, nullptr, BAD_CAST nome, nullptr);
    xmlNodeAddContent(novoNo, BAD_CAST valor.c_str());
    if (ancora) xmlAddNextSibling(ancora, novoNo);
    else if (pai->children) xmlAddPrevSibling(pai->children, novoNo);
    else xmlAddChild(pai, novoNo);
}

// Converts cents to decimal text with two places through formatarDecimal; every amount written to
// the output goes through here.
std::string dinheiro(int64_t centavos) { return formatarDecimal(centavos, 2); }

// The largest amount the device totals, in cents: 13 integer digits and 2 decimals, what the
// totals of the issued document hold. Every amount of a sale stays within it, so that sums over
// 500 items never leave 64 bits; a sale the device cannot total is refused, never wrapped.
constexpr int64_t kMaiorValor = 999'999'999'999'999;

// Narrows a 128-bit product back to int64 after a symmetric range check. An item number of 0 or
// less leaves out the " do item" part of the message, which is how vCFe uses it. 500 items at the
// limit sum to about 5e17, well under the int64 maximum of about 9.2e18.
int64_t dentroDoLimite(__int128 v, const std::string& oque, int item)
{
    if (v > kMaiorValor || v < -kMaiorValor)
        throw Rejeicao(1999, "Rejeição: " + oque + (item > 0 ? " do item " + std::to_string(item) : std::string()) +
                                 " excede o valor que o SAT totaliza");
    return static_cast<int64_t>(v);
}

// Only 'T' truncates; any other rule, in practice 'A', goes through dividirPar. indRegra is
// checked to be exactly "A" or "T" before this is called.
__int128 arredondar(__int128 n, __int128 d, char regra) { return regra == 'T' ? dividirTruncando(n, d) : dividirPar(n, d); }

// Reads an amount; absent gives 0, malformed (or, for money, above what the device totals)
// refuses with `codigo`.
int64_t valorExigido(xmlNodePtr pai, const char* nome, int casas, int codigo, int item)
{
    auto v = lerDecimal(textoDe(pai, nome), casas);
    // A value that does not parse and one above what the device totals get the same code and
    // message.
    if (!v || (casas == 2 && *v > kMaiorValor)) throw Rejeicao(codigo, textoRejeicao(codigo, item));
    return *v;
}

int64_t valorOpcional(xmlNodePtr pai, const char* nome, int casas, int codigo, int item)
{
    // Presence decides: an element that is present, even if empty, is read as a required value.
    return filho(pai, nome) ? valorExigido(pai, nome, casas, codigo, item) : 0;
}

// Exact string match with no trimming, so " 01" is not "01".
bool umDe(const std::string& v, std::initializer_list<const char*> lista)
{
    for (const char* l : lista)
        if (v == l) return true;
    return false;
}

// Working values of one item, in cents. det points into the entry tree, so the entry Doc must
// outlive the vector. impostos writes into that tree through det, and the tree is copied later.
struct Item {
    xmlNodePtr det = nullptr;
    int numero = 0;
    char regra = 'A';
    // vProd is quantity × unit price; base = vProd − vDesc + vOutro is the weight for ratear;
    // vItem = base − vRatDesc + vRatAcr is the value the ICMS and ISSQN rates apply to.
    int64_t vProd = 0, vDesc = 0, vOutro = 0, base = 0, vRatDesc = 0, vRatAcr = 0, vItem = 0;
    bool issqn = false;
    // Tax results are filled by impostos and contribuicao; values that a group does not compute
    // stay 0 and still add to the totals harmlessly.
    int64_t vICMS = 0, vPIS = 0, vCOFINS = 0, vPISST = 0, vCOFINSST = 0, vBCISS = 0, vISSQN = 0;
    std::string nomeIcms, nomePis, nomeCofins;
};

// PIS and COFINS share their layout; only names and codes differ.
struct Contribuicao {
    const char* grupo;       // "PIS"
    const char* aliquota;    // "pPIS"
    const char* valor;       // "vPIS"
    // Rejection codes, one per check: the CST of each inner group (Aliq, Qtde, NT, SN, Outr) and
    // malformed base, rate, quantity or amount per unit.
    int cstAliq, vBC, pAliq, cstQtde, qtde, vAliqProd, cstNT, cstSN, cstOutr;
};
const Contribuicao kPIS{"PIS", "pPIS", "vPIS", 1478, 1479, 1480, 1482, 1483, 1484, 1486, 1487, 1488};
const Contribuicao kCOFINS{"COFINS", "pCOFINS", "vCOFINS", 1490, 1491, 1492, 1494, 1483, 1496, 1498, 1499, 1500};

// vBC x rate, or quantity x amount per unit, whichever the group carries.
int64_t calcularBase(xmlNodePtr g, const Contribuicao& c, int item, bool exigeAlgum)
{
    bool temAliq = filho(g, "vBC") || filho(g, c.aliquota);
    bool temQtde = filho(g, "qBCProd") || filho(g, "vAliqProd");
    if (temAliq && !temQtde) {
        int64_t vbc = valorExigido(g, "vBC", 2, c.vBC, item);
        int64_t p = valorExigido(g, c.aliquota, 4, c.pAliq, item);
        return dentroDoLimite(dividirPar(static_cast<__int128>(vbc) * p, 10000), std::string("v") + c.grupo, item);
    }
    if (temQtde && !temAliq) {
        int64_t q = valorExigido(g, "qBCProd", 4, c.qtde, item);
        int64_t v = valorExigido(g, "vAliqProd", 4, c.vAliqProd, item);
        return dentroDoLimite(dividirPar(static_cast<__int128>(q) * v, 1000000), std::string("v") + c.grupo, item);
    }
    if (!exigeAlgum && !temAliq && !temQtde) return 0;
    throw Rejeicao(1999, std::string("Rejeição: grupo ") + nomeDe(g) + " do item " + std::to_string(item) +
                             " deve ter vBC e " + c.aliquota + " ou qBCProd e vAliqProd");
}

// Handles the PIS or the COFINS group of one item. It requires exactly one inner group and checks
// that group's CST against its name. The groups with a base compute `valor`; NT and SN leave it at
// 0. An optional sibling group named with an "ST" suffix (PISST, COFINSST) is computed with the
// same rules into `valorST`.
void contribuicao(Item& it, const Contribuicao& c, int64_t& valor, int64_t& valorST)
{
    xmlNodePtr imposto = filho(it.det, "imposto");
    xmlNodePtr grupo = filho(imposto, c.grupo);
    auto internos = filhos(grupo, nullptr);
    if (!grupo || internos.size() != 1)
        throw Rejeicao(1999, std::string("Rejeição: grupo ") + c.grupo + " do item " + std::to_string(it.numero) + " inválido");
    xmlNodePtr g = internos[0];
    std::string nome = nomeDe(g), prefixo = c.grupo, cst = textoDe(g, "CST");
    int n = it.numero;
    if (nome == prefixo + "Aliq") {
        if (!umDe(cst, {"01", "02"})) throw Rejeicao(c.cstAliq, textoRejeicao(c.cstAliq, n));
        valor = calcularBase(g, c, n, true);
    } else if (nome == prefixo + "Qtde") {
        if (cst != "03") throw Rejeicao(c.cstQtde, textoRejeicao(c.cstQtde, n));
        valor = calcularBase(g, c, n, true);
    } else if (nome == prefixo + "NT") {
        if (!umDe(cst, {"04", "06", "07", "08", "09"})) throw Rejeicao(c.cstNT, textoRejeicao(c.cstNT, n));
    } else if (nome == prefixo + "SN") {
        if (cst != "49") throw Rejeicao(c.cstSN, textoRejeicao(c.cstSN, n));
    } else if (nome == prefixo + "Outr") {
        if (cst != "99") throw Rejeicao(c.cstOutr, textoRejeicao(c.cstOutr, n));
        valor = calcularBase(g, c, n, true);
    } else {
        throw Rejeicao(1999, "Rejeição: grupo " + nome + " do item " + std::to_string(n) + " desconhecido");
    }
    // Groups that compute a value get it appended as their last child; NT and SN get no value
    // element.
    if (nome != prefixo + "NT" && nome != prefixo + "SN") novo(g, c.valor, dinheiro(valor));
    if (xmlNodePtr st = filho(imposto, (prefixo + "ST").c_str())) {
        // The ST group must always carry one of the two pairs, since exigeAlgum is true here as
        // well.
        valorST = calcularBase(st, c, n, true);
        novo(st, c.valor, dinheiro(valorST));
    }
}

// Requires vItem to be set already, because both the ICMS and the ISSQN rate apply to it.
// autorizarVenda therefore calls this only after the sharing step. `im` is the emitter's IM text,
// which any ISSQN item needs.
void impostos(Item& it, const std::string& im)
{
    int n = it.numero;
    xmlNodePtr imposto = filho(it.det, "imposto");
    if (!imposto) throw Rejeicao(1999, "Rejeição: grupo imposto do item " + std::to_string(n) + " ausente");
    // Only the readability of vItem12741 is checked; its value is not used.
    if (xmlNodePtr v = filho(imposto, "vItem12741"); v && !lerDecimal(texto(v), 2))
        throw Rejeicao(1534, textoRejeicao(1534, n));
    xmlNodePtr icms = filho(imposto, "ICMS");
    xmlNodePtr iss = filho(imposto, "ISSQN");
    // Comparing the two presences refuses both the case where both groups are missing and the case
    // where both are present.
    if ((icms != nullptr) == (iss != nullptr))
        throw Rejeicao(1999, "Rejeição: o item " + std::to_string(n) + " deve ter o grupo ICMS ou o grupo ISSQN");
    if (icms) {
        auto internos = filhos(icms, nullptr);
        if (internos.size() != 1)
            throw Rejeicao(1999, "Rejeição: grupo ICMS do item " + std::to_string(n) + " inválido");
        xmlNodePtr g = internos[0];
        std::string nome = nomeDe(g), orig = textoDe(g, "Orig");
        // Orig must be exactly one digit from 0 to 7.
        if (orig.size() != 1 || orig[0] < '0' || orig[0] > '7') throw Rejeicao(1471, textoRejeicao(1471, n));
        bool aliquota = false;
        if (nome == "ICMS00") {
            if (!umDe(textoDe(g, "CST"), {"00", "20", "90"})) throw Rejeicao(1472, textoRejeicao(1472, n));
            aliquota = true;
        } else if (nome == "ICMS40") {
            if (!umDe(textoDe(g, "CST"), {"40", "41", "50", "60"})) throw Rejeicao(1475, textoRejeicao(1475, n));
        } else if (nome == "ICMSSN102") {
            if (!umDe(textoDe(g, "CSOSN"), {"102", "300", "400", "500"})) throw Rejeicao(1476, textoRejeicao(1476, n));
        } else if (nome == "ICMSSN900") {
            if (textoDe(g, "CSOSN") != "900") throw Rejeicao(1477, textoRejeicao(1477, n));
            aliquota = true;
        } else {
            throw Rejeicao(1999, "Rejeição: grupo " + nome + " do item " + std::to_string(n) + " desconhecido");
        }
        // Only ICMS00 and ICMSSN900 carry a rate. pICMS is a percentage with 2 places: vItem
        // 100.00 (10000) at 18.00 (1800) gives 10000 × 1800 / 10000 = 1800 cents.
        if (aliquota) {
            int64_t p = valorExigido(g, "pICMS", 2, 1473, n);
            it.vICMS = dentroDoLimite(dividirPar(static_cast<__int128>(it.vItem) * p, 10000), "vICMS", n);
            novo(g, "vICMS", dinheiro(it.vICMS));
        }
    } else {
        it.issqn = true;
        // The IM check is not tied to one item, so its message carries no item number.
        if (im.empty()) throw Rejeicao(1501, textoRejeicao(1501));
        int64_t deducao = valorExigido(iss, "vDeducISSQN", 2, 1503, n);
        int64_t aliq = valorExigido(iss, "vAliq", 2, 1505, n);
        // vAliq is read with two places, so the range 200 to 500 means 2.00 to 5.00; a value read
        // as 5.01 is 501 and is refused.
        if (aliq < 200 || aliq > 500) throw Rejeicao(1505, textoRejeicao(1505, n));
        std::string natOp = textoDe(iss, "cNatOp");
        if (!umDe(natOp, {"01", "02", "03", "04", "05", "06", "07", "08"})) throw Rejeicao(1457, textoRejeicao(1457));
        if (!umDe(textoDe(iss, "indIncFisc"), {"1", "2"})) throw Rejeicao(1511, textoRejeicao(1511, n));
        // A deduction larger than vItem makes the base negative, and that is refused with the
        // deduction's code.
        it.vBCISS = it.vItem - deducao;
        if (it.vBCISS < 0) throw Rejeicao(1503, textoRejeicao(1503, n));
        // For example, a base of 10000 cents at vAliq 5.00 (500) gives 10000 × 500 / 10000 = 500
        // cents.
        it.vISSQN = dentroDoLimite(dividirPar(static_cast<__int128>(it.vBCISS) * aliq, 10000), "vISSQN", n);
        // vDeducISSQN was required above, so vBC always lands right after it, and vISSQN after
        // vAliq when vAliq follows the deduction.
        inserirApos(iss, {"vDeducISSQN"}, "vBC", dinheiro(it.vBCISS));
        inserirApos(iss, {"vDeducISSQN", "vBC", "vAliq"}, "vISSQN", dinheiro(it.vISSQN));
    }
    // Both groups are required for every item, whether it carries ICMS or ISSQN.
    contribuicao(it, kPIS, it.vPIS, it.vPISST);
    contribuicao(it, kCOFINS, it.vCOFINS, it.vCOFINSST);
}

// Shares `total` over the items in proportion to their base, truncated to the cent; what the
// truncation leaves goes to the item with the largest base (the first of equals).
std::vector<int64_t> ratear(const std::vector<Item>& itens, int64_t total, int codigo)
{
    // A zero total gives all zeros without looking at the bases, so absent discounts never fail on
    // items whose bases sum to zero.
    std::vector<int64_t> partes(itens.size(), 0);
    if (total == 0) return partes;
    __int128 soma = 0;
    size_t maior = 0;
    for (size_t i = 0; i < itens.size(); ++i) {
        soma += itens[i].base;
        // The strict > keeps the first of equal bases.
        if (itens[i].base > itens[maior].base) maior = i;
    }
    // The refusal names item 1 because there is no single item at fault.
    if (soma <= 0) throw Rejeicao(codigo, textoRejeicao(codigo, 1));
    int64_t distribuido = 0;
    for (size_t i = 0; i < itens.size(); ++i) {
        // A share of `total`, which is within the limit.
        partes[i] = static_cast<int64_t>(dividirTruncando(static_cast<__int128>(total) * itens[i].base, soma));
        distribuido += partes[i];
    }
    // Example: a total of 100 cents over bases 1000, 2000 and 3000 (sum 6000) truncates to 16, 33
    // and 50. That distributes 99, so the 1 cent left goes to the third item, giving 16, 33 and
    // 51.
    partes[maior] += total - distribuido;
    return partes;
}

std::string gerarCNF()
{
    // One generator per thread, seeded once from random_device, so concurrent calls do not share
    // state.
    static thread_local std::mt19937 gerador{std::random_device{}()};
    std::uniform_int_distribution<int> d(0, 999999);
    std::string s = std::to_string(d(gerador));
    // Pads to six digits, so 4217 becomes "004217".
    return std::string(6 - s.size(), '0') + s;
}

std::string zeros(long v, size_t largura)
{
    std::string s = std::to_string(v);
    // Only pads; a value wider than `largura` is kept whole, and the key then grows with it.
    return s.size() >= largura ? s : std::string(largura - s.size(), '0') + s;
}

// cUF(2) AAMM(4) CNPJ(14) "59" nserieSAT(9) nCFe(6) cNF(6) cDV(1)
std::string montarChave(int uf, const std::string& aamm, const std::string& cnpj, const std::string& serie, long ncfe,
                        const std::string& cnf)
{
    // 2 + 4 + 14 + 2 + 9 + 6 + 6 gives 43 characters when cnpj has 14 and serie has 9; the check
    // digit makes 44.
    std::string c = zeros(uf, 2) + aamm + cnpj + "59" + serie + zeros(ncfe, 6) + cnf;
    // digitoChave must give 0 to 9, since it is appended as a single character.
    return c + static_cast<char>('0' + digitoChave(c));
}

// ide as the device completes it (shared by sale and cancellation; tpAmb only in a sale).
void preencherIde(xmlNodePtr ide, const Configuracao& cfg, const Dispositivo& d, const std::string& cnf, long ncfe,
                  const std::string& carimbo, const std::string& chave, bool comAmbiente, const std::string& cnpjSh,
                  const std::string& signAC, const std::string& numeroCaixa, const std::string& qrcode)
{
    (void)cfg;
    // The order of these calls is the element order of ide in the output.
    novo(ide, "cUF", zeros(d.uf, 2));
    novo(ide, "cNF", cnf);
    novo(ide, "mod", "59");
    novo(ide, "nserieSAT", d.serie);
    novo(ide, "nCFe", zeros(ncfe, 6));
    // carimbo has the layout YYYYMMDDhhmmss: the first 8 characters are the date and the next 6
    // the time.
    novo(ide, "dEmi", carimbo.substr(0, 8));
    novo(ide, "hEmi", carimbo.substr(8, 6));
    // The check digit is the 44th and last character of the key.
    novo(ide, "cDV", chave.substr(43, 1));
    if (comAmbiente) novo(ide, "tpAmb", "2");
    novo(ide, "CNPJ", cnpjSh);
    novo(ide, "signAC", signAC);
    novo(ide, "assinaturaQRCODE", qrcode);
    novo(ide, "numeroCaixa", numeroCaixa);
}

// The CNPJ comes from the device and the name and address from the configuration, not from the
// entry. xFant and xCpl are left out when empty. Callers append IE and the rest afterwards.
void preencherEmitente(xmlNodePtr emit, const Configuracao& cfg, const Dispositivo& d)
{
    novo(emit, "CNPJ", d.cnpjContribuinte);
    novo(emit, "xNome", cfg.razaoSocial);
    if (!cfg.nomeFantasia.empty()) novo(emit, "xFant", cfg.nomeFantasia);
    xmlNodePtr end = xmlNewChild(emit, nullptr, BAD_CAST "enderEmit", nullptr);
    novo(end, "xLgr", cfg.logradouro);
    novo(end, "nro", cfg.numero);
    if (!cfg.complemento.empty()) novo(end, "xCpl", cfg.complemento);
    novo(end, "xBairro", cfg.bairro);
    novo(end, "xMun", cfg.municipio);
    novo(end, "CEP", cfg.cep);
}

std::string serializar(xmlDocPtr doc)
{
    xmlChar* buf = nullptr;
    int n = 0;
    // A format flag of 0 dumps with no added indentation.
    xmlDocDumpFormatMemoryEnc(doc, &buf, &n, "UTF-8", 0);
    std::string s = buf ? std::string(reinterpret_cast<char*>(buf), n) : std::string();
    xmlFree(buf);
    // One line, as the device hands it out: drop the break libxml2 puts after the declaration.
    if (size_t p = s.find("?>\n"); p != std::string::npos && p < 60) s.erase(p + 2, 1);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Signs infCFe and gives the document as the device hands it out: one line with its declaration,
// or, for devices that do so, indented, with the attributes of infCFe one per line and no
// declaration. The indentation is in place before signing, so the signature covers it.
std::string assinarESerializar(Doc& doc, const Dispositivo& d, bool indentado)
{
    // One-line form: the tree is signed in place and dumped as it stands.
    if (!indentado) {
        assinarXml(doc.get(), filho(xmlDocGetRootElement(doc.get()), "infCFe"), d.cred.chavePem, d.cred.certificadoPem);
        return serializar(doc.get());
    }
    xmlChar* buf = nullptr;
    int n = 0;
    // Indented dump; reparsing it without XML_PARSE_NOBLANKS keeps the indentation as text nodes,
    // so the signature covers it.
    xmlDocDumpFormatMemoryEnc(doc.get(), &buf, &n, "UTF-8", 1);
    std::string texto = buf ? std::string(reinterpret_cast<char*>(buf), n) : std::string();
    xmlFree(buf);
    Doc recuado(xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!recuado) throw std::runtime_error("documento indentado ilegível");
    assinarXml(recuado.get(), filho(xmlDocGetRootElement(recuado.get()), "infCFe"), d.cred.chavePem,
               d.cred.certificadoPem);
    // Dumped with format 0 so libxml2 adds nothing; the blank text nodes kept by the reparse
    // already hold the layout.
    xmlDocDumpFormatMemoryEnc(recuado.get(), &buf, &n, "UTF-8", 0);
    std::string s = buf ? std::string(reinterpret_cast<char*>(buf), n) : std::string();
    xmlFree(buf);
    // Removes the declaration together with the line breaks after it; the text then starts at the
    // root element.
    if (s.compare(0, 5, "<?xml") == 0) {
        size_t fim = s.find("?>");
        s.erase(0, fim == std::string::npos ? 0 : s.find_first_not_of("\r\n", fim + 2));
    }
    while (!s.empty() && s.back() == '\n') s.pop_back();
    // Blanks between attributes are no content: the signature does not see them.
    size_t ini = s.find("<infCFe ");
    // `fim` is the end of the infCFe start tag; the loop below rewrites only that tag.
    size_t fim = ini == std::string::npos ? ini : s.find('>', ini);
    if (fim != std::string::npos) {
        std::string tag;
        bool aspas = false;
        // A quote toggles `aspas`, so spaces inside attribute values stay. Each space between
        // attributes becomes a line break plus four spaces, putting each attribute on its own
        // line.
        for (size_t i = ini; i < fim; ++i) {
            if (s[i] == '"') aspas = !aspas;
            if (s[i] == ' ' && !aspas) tag += "\n    ";
            else tag += s[i];
        }
        s.replace(ini, fim - ini, tag);
    }
    return s;
}

// CNPJ wins over CPF; with neither, the recipient is "", and "" then goes into the QR-code text.
std::string destinatario(xmlNodePtr dest)
{
    if (xmlNodePtr c = filho(dest, "CNPJ")) return texto(c);
    if (xmlNodePtr c = filho(dest, "CPF")) return texto(c);
    return {};
}

// Number, time stamp, access key (with a fresh cNF, given back in `cnf`) and signed QR-code text
// of a document the device issues at `momento`, sale or cancellation alike.
Emissao numerar(const Dispositivo& d, long ncfe, std::time_t momento, std::string vCFe, std::string dest,
                std::string& cnf)
{
    // Characters 2 to 5 of the stamp are the two-digit year and the month for the key. The QR-code
    // text joins key, stamp, total and recipient with "|" and is signed with the device's key.
    Emissao r;
    r.ncfe = ncfe;
    r.carimbo = formatarHora(momento, "%Y%m%d%H%M%S");
    cnf = gerarCNF();
    r.chave = montarChave(d.uf, r.carimbo.substr(2, 4), d.cnpjContribuinte, d.serie, ncfe, cnf);
    r.vCFe = std::move(vCFe);
    r.dest = std::move(dest);
    r.qrcode = assinarTexto(d.cred.chavePem, r.chave + "|" + r.carimbo + "|" + r.vCFe + "|" + r.dest);
    return r;
}

void verificarVinculo(xmlNodePtr ide, const Dispositivo& d, int retornoVinculo)
{
    // Checks run in order: a well-formed CNPJ (table text), then equality with the device's CNPJ,
    // then signAC. The last two pass `retornoVinculo` on to Rejeicao; the sale passes 6004 and the
    // cancellation passes 0.
    std::string cnpjSh = textoDe(ide, "CNPJ");
    if (!cnpjValido(cnpjSh)) throw Rejeicao(1224, textoRejeicao(1224));
    if (cnpjSh != d.cnpjSoftwareHouse)
        throw Rejeicao(1224, "Vinculação do AC não confere: CNPJ da Software House diferente do vinculado ao SAT",
                       retornoVinculo);
    if (textoDe(ide, "signAC") != d.signAC)
        throw Rejeicao(1085, textoRejeicao(1085), retornoVinculo);
}

}  // namespace

std::string textoRejeicao(int codigo, int item)
{
    // An unknown code gives a generic "Rejeição: código N" text.
    auto it = tabela().find(codigo);
    std::string t = it == tabela().end() ? "Rejeição: código " + std::to_string(codigo) : it->second;
    // Only the first "(N)" is replaced; an item number of 0 or less blanks it.
    if (size_t p = t.find("(N)"); p != std::string::npos) t.replace(p, 3, item > 0 ? std::to_string(item) : "");
    return t;
}

std::string validarEsquema(const std::string& pasta, const std::string& arquivo, const std::string& xml)
{
    // An empty folder turns validation off and reports success.
    if (pasta.empty()) return {};
    std::string caminho = pasta + "/" + arquivo;
    // A missing schema file is a runtime_error, not a Rejeicao.
    if (!std::filesystem::exists(caminho)) throw std::runtime_error("esquema " + caminho + " não encontrado");
    std::string primeiro;
    // A lambda with no captures converts to a plain function pointer. It keeps only the first
    // error, with its line number.
    auto guardar = [](void* ctx, const xmlError* e) {
        auto* s = static_cast<std::string*>(ctx);
        if (s->empty() && e && e->message) *s = campoSeguro(e->message) + " (linha " + std::to_string(e->line) + ")";
    };
    using FnErro = void (*)(void*, const xmlError*);
    // Parsed once per process and file: commands are serialised, the map needs no lock of its
    // own. Freed when the library is unloaded.
    struct Esquemas {
        std::map<std::string, xmlSchemaPtr> porCaminho;
        ~Esquemas()
        {
            for (auto& [caminho, esquema] : porCaminho) xmlSchemaFree(esquema);
        }
    };
    static Esquemas esquemas;
    // operator[] inserts a null entry on first sight; when parsing fails the entry stays null, so
    // the next call tries again.
    xmlSchemaPtr& esquema = esquemas.porCaminho[caminho];
    if (!esquema) {
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(caminho.c_str());
        esquema = pc ? xmlSchemaParse(pc) : nullptr;
        xmlSchemaFreeParserCtxt(pc);
    }
    if (!esquema) throw std::runtime_error("esquema " + caminho + " ilegível");
    // The raw entry string is validated through its own parse, apart from the tree the caller
    // checks.
    Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return "XML mal formado";
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(esquema);
    xmlSchemaSetValidStructuredErrors(vc, reinterpret_cast<xmlStructuredErrorFunc>(static_cast<FnErro>(guardar)), &primeiro);
    int r = xmlSchemaValidateDoc(vc, doc.get());
    xmlSchemaFreeValidCtxt(vc);
    // A failed validation that reported no message still returns non-empty text, so callers read
    // "" strictly as valid.
    if (r != 0 && primeiro.empty()) primeiro = "documento fora do leiaute";
    return r == 0 ? std::string() : primeiro;
}

// Checks, in order: root and groups, binding, emitter, recipient, items, sharing of subtotal
// adjustments, payments, taxes, total against payments, and schema. After the checks it numbers
// the coupon, builds the output CFe from configuration, computed values and copied entry groups,
// and signs it. Each failed check throws a Rejeicao, and nothing is produced.
Emissao autorizarVenda(const std::string& dados, const Configuracao& cfg, const Dispositivo& d, long ncfe,
                       std::time_t momento)
{
    Doc entrada = lerXml(dados);
    xmlNodePtr raiz = xmlDocGetRootElement(entrada.get());
    if (!raiz || nomeDe(raiz) != "CFe") throw Rejeicao(1999, "Rejeição: o elemento raiz deve ser CFe");
    xmlNodePtr inf = filho(raiz, "infCFe");
    if (!inf) throw Rejeicao(1999, "Rejeição: grupo infCFe ausente");
    std::string versao = atributo(inf, "versaoDadosEnt");
    // Only these two layout versions are accepted; the version also names the schema file and is
    // written back as versao.
    if (versao != "0.07" && versao != "0.08") throw Rejeicao(1004, textoRejeicao(1004));
    xmlNodePtr ide = filho(inf, "ide"), emit = filho(inf, "emit"), dest = filho(inf, "dest"),
               total = filho(inf, "total"), pgto = filho(inf, "pgto");
    // All five groups are required; `entrega` and `infAdic` are optional and are copied only when
    // present.
    for (auto [no, nome] : {std::pair{ide, "ide"}, {emit, "emit"}, {dest, "dest"}, {total, "total"}, {pgto, "pgto"}})
        if (!no) throw Rejeicao(1999, std::string("Rejeição: grupo ") + nome + " ausente");

    verificarVinculo(ide, d, 6004);

    std::string cnpjEmit = textoDe(emit, "CNPJ");
    if (!cnpjValido(cnpjEmit)) throw Rejeicao(1207, textoRejeicao(1207));
    if (cnpjEmit != d.cnpjContribuinte)
        throw Rejeicao(1207, "Rejeição: CNPJ do emitente inválido (difere do contribuinte ativado no SAT)");
    std::string ie = textoDe(emit, "IE");
    if (aparar(ie).empty()) throw Rejeicao(1229, textoRejeicao(1229));
    // IE must be present, all digits, 2 to 14 long, and equal to the configured IE; each failure
    // has its own code.
    if (!soDigitos(ie) || ie.size() < 2 || ie.size() > 14) throw Rejeicao(1209, textoRejeicao(1209));
    if (ie != cfg.ie) throw Rejeicao(1230, textoRejeicao(1230));
    std::string im = textoDe(emit, "IM");
    // cRegTribISSQN is optional, but when present it must be 1 to 6.
    if (xmlNodePtr r = filho(emit, "cRegTribISSQN"); r && !umDe(texto(r), {"1", "2", "3", "4", "5", "6"}))
        throw Rejeicao(1456, textoRejeicao(1456));
    if (!umDe(textoDe(emit, "indRatISSQN"), {"S", "N"})) throw Rejeicao(1507, textoRejeicao(1507));

    if (xmlNodePtr c = filho(dest, "CNPJ"); c && !cnpjValido(texto(c))) throw Rejeicao(1235, textoRejeicao(1235));
    // An empty CPF element is accepted; a CNPJ element, when present, must be valid.
    if (xmlNodePtr c = filho(dest, "CPF"); c && !texto(c).empty() && !cpfValido(texto(c)))
        throw Rejeicao(1237, textoRejeicao(1237));

    // Items: numbering, product data, values.
    auto dets = filhos(inf, "det");
    // The 500-item cap is what keeps the cent sums within 64 bits.
    if (dets.empty() || dets.size() > 500)
        throw Rejeicao(1999, "Rejeição: o CF-e deve ter de 1 a 500 itens (tem " + std::to_string(dets.size()) + ")");
    std::vector<Item> itens;
    for (size_t i = 0; i < dets.size(); ++i) {
        Item it;
        it.det = dets[i];
        it.numero = static_cast<int>(i + 1);
        std::string nItem = atributo(dets[i], "nItem");
        // At most 3 digits are read, so stoi cannot overflow. Items must be numbered 1, 2, 3 and
        // so on in document order; a leading zero such as "01" still matches position 1.
        if (nItem.size() > 3 || !soDigitos(nItem) || std::stoi(nItem) != it.numero) throw Rejeicao(1019, textoRejeicao(1019));
        int n = it.numero;
        xmlNodePtr prod = filho(dets[i], "prod");
        if (!prod) throw Rejeicao(1999, "Rejeição: grupo prod do item " + std::to_string(n) + " ausente");
        if (aparar(textoDe(prod, "cProd")).empty()) throw Rejeicao(1459, textoRejeicao(1459));
        if (xmlNodePtr e = filho(prod, "cEAN"); e && !gtinValido(texto(e))) throw Rejeicao(1460, textoRejeicao(1460, n));
        if (aparar(textoDe(prod, "xProd")).empty()) throw Rejeicao(1461, textoRejeicao(1461));
        std::string cfop = textoDe(prod, "CFOP");
        // CFOP must be four digits starting with 5.
        if (cfop.size() != 4 || !soDigitos(cfop) || cfop[0] != '5') throw Rejeicao(1462, textoRejeicao(1462));
        if (aparar(textoDe(prod, "uCom")).empty()) throw Rejeicao(1463, textoRejeicao(1463));
        int64_t q = valorExigido(prod, "qCom", 4, 1464, n);
        // A quantity of zero is refused as well.
        if (q <= 0) throw Rejeicao(1464, textoRejeicao(1464, n));
        int64_t vUn = valorExigido(prod, "vUnCom", 3, 1465, n);
        std::string regra = textoDe(prod, "indRegra");
        if (regra != "A" && regra != "T") throw Rejeicao(1467, textoRejeicao(1467, n));
        it.regra = regra[0];
        it.vDesc = valorOpcional(prod, "vDesc", 2, 1468, n);
        it.vOutro = valorOpcional(prod, "vOutro", 2, 1469, n);
        // qCom has 4 decimals and vUnCom up to 3: the product is in 10^-7, the value in cents.
        it.vProd = dentroDoLimite(arredondar(static_cast<__int128>(q) * vUn, 100000, it.regra), "vProd", n);
        // A discount above vProd is refused. vProd comes from qCom × vUnCom: 2.5000 (25000) ×
        // 1.990 (1990) = 49,750,000 / 100000 = 497.5, which 'T' truncates to 497 cents and 'A'
        // passes to dividirPar.
        if (it.vDesc > it.vProd) throw Rejeicao(1468, textoRejeicao(1468, n));
        it.base = it.vProd - it.vDesc + it.vOutro;
        itens.push_back(it);
    }

    // Discount or surcharge on the subtotal, shared over the items.
    int64_t descSub = 0, acresSub = 0;
    xmlNodePtr descAcr = filho(total, "DescAcrEntr");
    // DescAcrEntr is optional; the two values may both be 0, but not both positive.
    if (descAcr) {
        descSub = valorOpcional(descAcr, "vDescSubtot", 2, 1073, 0);
        acresSub = valorOpcional(descAcr, "vAcresSubtot", 2, 1074, 0);
        if (descSub > 0 && acresSub > 0)
            throw Rejeicao(1999, "Rejeição: desconto e acréscimo sobre o subtotal informados juntos");
    }
    // Each adjustment is shared by item base; the parts always sum exactly to the subtotal amount.
    auto rDesc = ratear(itens, descSub, 1220);
    auto rAcr = ratear(itens, acresSub, 1228);
    int64_t vCFe = 0;
    for (size_t i = 0; i < itens.size(); ++i) {
        Item& it = itens[i];
        it.vRatDesc = rDesc[i];
        it.vRatAcr = rAcr[i];
        // With base 1000, a shared discount of 16 and no surcharge, vItem is 984. A surcharge is
        // never negative, so only the discount can push vItem below zero.
        it.vItem = it.base - it.vRatDesc + it.vRatAcr;
        if (it.vItem < 0) throw Rejeicao(1220, textoRejeicao(1220, it.numero));
        vCFe += it.vItem;
    }
    // Only the range check matters here; vCFe is already an int64 and is not narrowed again.
    dentroDoLimite(vCFe, "vCFe", 0);
    if (xmlNodePtr l = filho(total, "vCFeLei12741"); l && !lerDecimal(texto(l), 2)) throw Rejeicao(1533, textoRejeicao(1533));

    // Payments.
    auto mps = filhos(pgto, "MP");
    // 1 to 10 payments, each with a listed cMP, a positive vMP and, optionally, a three-digit
    // cAdmC.
    if (mps.empty() || mps.size() > 10)
        throw Rejeicao(1999, "Rejeição: o CF-e deve ter de 1 a 10 meios de pagamento (tem " + std::to_string(mps.size()) + ")");
    int64_t pago = 0;
    for (xmlNodePtr mp : mps) {
        if (!umDe(textoDe(mp, "cMP"), {"01", "02", "03", "04", "05", "10", "11", "12", "13", "99"}))
            throw Rejeicao(1527, textoRejeicao(1527));
        auto v = lerDecimal(textoDe(mp, "vMP"), 2);
        if (!v || *v <= 0) throw Rejeicao(1528, textoRejeicao(1528));
        if (xmlNodePtr a = filho(mp, "cAdmC"); a && (texto(a).size() != 3 || !soDigitos(texto(a))))
            throw Rejeicao(1535, textoRejeicao(1535));
        pago += *v;
    }

    // Taxes write their computed values into the entry tree, which is copied below.
    for (Item& it : itens) impostos(it, im);
    // Paying exactly the total passes; the difference becomes vTroco, which is therefore never
    // negative.
    if (vCFe > pago) throw Rejeicao(1408, textoRejeicao(1408));

    // The version names the schema: "0.08" gives emissao_cfe_0008.xsd.
    if (std::string e = validarEsquema(cfg.pastaEsquemas, "emissao_cfe_00" + versao.substr(2) + ".xsd", dados); !e.empty())
        throw Rejeicao(1999, "Rejeição: Erro não identificado: " + e);

    // Number, key, signature of the QR-code text.
    std::string cnf;
    Emissao r = numerar(d, ncfe, momento, dinheiro(vCFe), destinatario(dest), cnf);

    // The output is built from scratch, and its element order follows the append calls below.
    Doc saida(xmlNewDoc(BAD_CAST "1.0"));
    xmlDocPtr o = saida.get();
    xmlNodePtr cfe = xmlNewDocNode(o, nullptr, BAD_CAST "CFe", nullptr);
    xmlDocSetRootElement(o, cfe);
    xmlNodePtr oInf = xmlNewChild(cfe, nullptr, BAD_CAST "infCFe", nullptr);
    xmlNewProp(oInf, BAD_CAST "versao", BAD_CAST versao.c_str());
    xmlNewProp(oInf, BAD_CAST "versaoDadosEnt", BAD_CAST versao.c_str());
    xmlNewProp(oInf, BAD_CAST "versaoSB", BAD_CAST "010000");
    // Id is "CFe" followed by the 44-character key.
    xmlNewProp(oInf, BAD_CAST "Id", BAD_CAST("CFe" + r.chave).c_str());

    preencherIde(xmlNewChild(oInf, nullptr, BAD_CAST "ide", nullptr), cfg, d, cnf, ncfe, r.carimbo, r.chave, true,
                 textoDe(ide, "CNPJ"), textoDe(ide, "signAC"), textoDe(ide, "numeroCaixa"), r.qrcode);
    xmlNodePtr oEmit = xmlNewChild(oInf, nullptr, BAD_CAST "emit", nullptr);
    preencherEmitente(oEmit, cfg, d);
    novo(oEmit, "IE", ie);
    // IM is written only when the entry had one, empty or not.
    if (filho(emit, "IM")) novo(oEmit, "IM", im);
    novo(oEmit, "cRegTrib", cfg.regimeTributario);
    if (xmlNodePtr r2 = filho(emit, "cRegTribISSQN")) novo(oEmit, "cRegTribISSQN", texto(r2));
    novo(oEmit, "indRatISSQN", textoDe(emit, "indRatISSQN"));
    // A deep copy into the output document; the entry tree keeps its own nodes.
    xmlAddChild(oInf, xmlDocCopyNode(dest, o, 1));
    if (xmlNodePtr e = filho(inf, "entrega")) xmlAddChild(oInf, xmlDocCopyNode(e, o, 1));

    int64_t tICMS = 0, tProd = 0, tDesc = 0, tPIS = 0, tCOFINS = 0, tPISST = 0, tCOFINSST = 0, tOutro = 0;
    int64_t sBC = 0, sISS = 0, sPIS = 0, sCOFINS = 0, sPISST = 0, sCOFINSST = 0;
    bool temIss = false;
    // The computed vProd, vItem and shared parts are first inserted into the entry's prod, so the
    // copy carries them. ISSQN items go into ISSQNtot; all others go into ICMSTot.
    for (Item& it : itens) {
        xmlNodePtr prod = filho(it.det, "prod");
        inserirApos(prod, {"vUnCom"}, "vProd", dinheiro(it.vProd));
        inserirApos(prod, {"indRegra", "vDesc", "vOutro"}, "vItem", dinheiro(it.vItem));
        if (it.vRatDesc > 0) inserirApos(prod, {"vItem"}, "vRatDesc", dinheiro(it.vRatDesc));
        if (it.vRatAcr > 0) inserirApos(prod, {"vItem", "vRatDesc"}, "vRatAcr", dinheiro(it.vRatAcr));
        xmlAddChild(oInf, xmlDocCopyNode(it.det, o, 1));
        if (it.issqn) {
            temIss = true;
            sBC += it.vBCISS;
            sISS += it.vISSQN;
            sPIS += it.vPIS;
            sCOFINS += it.vCOFINS;
            sPISST += it.vPISST;
            sCOFINSST += it.vCOFINSST;
        } else {
            tICMS += it.vICMS;
            tProd += it.vProd;
            tDesc += it.vDesc;
            tPIS += it.vPIS;
            tCOFINS += it.vCOFINS;
            tPISST += it.vPISST;
            tCOFINSST += it.vCOFINSST;
            tOutro += it.vOutro;
        }
    }

    xmlNodePtr oTotal = xmlNewChild(oInf, nullptr, BAD_CAST "total", nullptr);
    xmlNodePtr icmsTot = xmlNewChild(oTotal, nullptr, BAD_CAST "ICMSTot", nullptr);
    // ICMSTot is always written, even when every item carries ISSQN and all of its totals are 0.
    for (auto [nome, v] : {std::pair{"vICMS", tICMS}, {"vProd", tProd}, {"vDesc", tDesc}, {"vPIS", tPIS},
                           {"vCOFINS", tCOFINS}, {"vPISST", tPISST}, {"vCOFINSST", tCOFINSST}, {"vOutro", tOutro}})
        novo(icmsTot, nome, dinheiro(v));
    novo(oTotal, "vCFe", r.vCFe);
    if (temIss) {
        xmlNodePtr issTot = xmlNewChild(oTotal, nullptr, BAD_CAST "ISSQNtot", nullptr);
        for (auto [nome, v] : {std::pair{"vBC", sBC}, {"vISS", sISS}, {"vPIS", sPIS}, {"vCOFINS", sCOFINS},
                               {"vPISST", sPISST}, {"vCOFINSST", sCOFINSST}})
            novo(issTot, nome, dinheiro(v));
    }
    // DescAcrEntr is copied as given in the entry.
    if (descAcr) xmlAddChild(oTotal, xmlDocCopyNode(descAcr, o, 1));
    if (xmlNodePtr l = filho(total, "vCFeLei12741")) novo(oTotal, "vCFeLei12741", texto(l));

    xmlNodePtr oPgto = xmlNewChild(oInf, nullptr, BAD_CAST "pgto", nullptr);
    for (xmlNodePtr mp : mps) xmlAddChild(oPgto, xmlDocCopyNode(mp, o, 1));
    // Change is payment minus total, never negative after the check above.
    novo(oPgto, "vTroco", dinheiro(pago - vCFe));
    if (xmlNodePtr a = filho(inf, "infAdic")) xmlAddChild(oInf, xmlDocCopyNode(a, o, 1));

    // The Doc is passed by reference: in the one-line form the signature goes into this very tree.
    r.xml = assinarESerializar(saida, d, cfg.variante.xmlIndentado);
    return r;
}

// Checks the root, the chCanc attribute and the binding, then the target: not already cancelled, a
// sale, the last document issued, and no more than 30 minutes old. It then validates the schema
// and builds a short CFeCanc from configuration, the stored sale and a new number.
Emissao autorizarCancelamento(const std::string& chave, const std::string& dados, const Configuracao& cfg,
                              const Dispositivo& d, const std::optional<Documento>& ultimo,
                              const std::optional<Documento>& alvo, long ncfe, std::time_t momento)
{
    Doc entrada = lerXml(dados);
    xmlNodePtr raiz = xmlDocGetRootElement(entrada.get());
    if (!raiz || nomeDe(raiz) != "CFeCanc") throw Rejeicao(1999, "Rejeição: o elemento raiz deve ser CFeCanc");
    xmlNodePtr inf = filho(raiz, "infCFe");
    xmlNodePtr ide = filho(inf, "ide");
    if (!inf || !ide) throw Rejeicao(1999, "Rejeição: grupos infCFe e ide são obrigatórios");
    // chCanc must repeat exactly the key given with the command.
    if (atributo(inf, "chCanc") != chave)
        throw Rejeicao(1999, "Rejeição: chCanc do documento difere da chave informada no comando");
    verificarVinculo(ide, d, 0);

    // Only the last coupon the device issued, and only within 30 minutes of it.
    const std::string chave44 = chave.substr(3);
    // Checked before the last-document rule, so an already cancelled sale gets its own code.
    if (alvo && alvo->tipo == "V" && alvo->cancelado) throw Rejeicao(1218, textoRejeicao(1218));
    // `ultimo` is the last document the device issued; the target must be that same sale.
    if (!alvo || alvo->tipo != "V" || !ultimo || ultimo->chave != alvo->chave)
        throw Rejeicao(1412, textoRejeicao(1412));
    std::time_t emitido = lerCarimbo(alvo->carimbo);
    // 30 × 60 = 1800 seconds. A sale stamped at 10:00:00 and cancelled at 10:30:01 is 1801 seconds
    // old and is refused. A stamp that lerCarimbo cannot read is refused with the same code.
    if (emitido < 0 || momento - emitido > 30 * 60) throw Rejeicao(1210, textoRejeicao(1210));

    // The stored sale supplies the version, IE, IM and recipient for the cancellation.
    Doc venda = lerXml(alvo->xml);
    xmlNodePtr vInf = filho(xmlDocGetRootElement(venda.get()), "infCFe");
    std::string versao = atributo(vInf, "versao");
    // "0.08" gives cancelamento_0008.xsd; a version shorter than two characters is used whole.
    if (std::string e = validarEsquema(cfg.pastaEsquemas, "cancelamento_00" + versao.substr(versao.size() >= 2 ? 2 : 0) + ".xsd", dados);
        !e.empty())
        throw Rejeicao(1999, "Rejeição: Erro não identificado: " + e);

    std::string cnf;
    // The sale's total and recipient go into the QR-code text, with the cancellation's own key and
    // stamp.
    Emissao r = numerar(d, ncfe, momento, alvo->vCFe, alvo->dest, cnf);

    Doc saida(xmlNewDoc(BAD_CAST "1.0"));
    xmlDocPtr o = saida.get();
    xmlNodePtr canc = xmlNewDocNode(o, nullptr, BAD_CAST "CFeCanc", nullptr);
    xmlDocSetRootElement(o, canc);
    xmlNodePtr oInf = xmlNewChild(canc, nullptr, BAD_CAST "infCFe", nullptr);
    // An empty version falls back to "0.08".
    xmlNewProp(oInf, BAD_CAST "versao", BAD_CAST(versao.empty() ? "0.08" : versao).c_str());
    xmlNewProp(oInf, BAD_CAST "Id", BAD_CAST("CFe" + r.chave).c_str());
    xmlNewProp(oInf, BAD_CAST "chCanc", BAD_CAST chave.c_str());
    // dEmi and hEmi repeat the sale's stamp, while ide carries the cancellation's own date and
    // time.
    novo(oInf, "dEmi", alvo->carimbo.substr(0, 8));
    novo(oInf, "hEmi", alvo->carimbo.substr(8, 6));
    // Passing false leaves tpAmb out, as the cancellation layout needs.
    preencherIde(xmlNewChild(oInf, nullptr, BAD_CAST "ide", nullptr), cfg, d, cnf, ncfe, r.carimbo, r.chave, false,
                 textoDe(ide, "CNPJ"), textoDe(ide, "signAC"), textoDe(ide, "numeroCaixa"), r.qrcode);
    xmlNodePtr oEmit = xmlNewChild(oInf, nullptr, BAD_CAST "emit", nullptr);
    preencherEmitente(oEmit, cfg, d);
    xmlNodePtr vEmit = filho(vInf, "emit");
    novo(oEmit, "IE", textoDe(vEmit, "IE"));
    if (xmlNodePtr im = filho(vEmit, "IM")) novo(oEmit, "IM", texto(im));
    xmlNodePtr oDest = xmlNewChild(oInf, nullptr, BAD_CAST "dest", nullptr);
    xmlNodePtr vDest = filho(vInf, "dest");
    for (const char* doc : {"CNPJ", "CPF"})
        if (xmlNodePtr n = filho(vDest, doc)) novo(oDest, doc, texto(n));
    xmlNodePtr oTotal = xmlNewChild(oInf, nullptr, BAD_CAST "total", nullptr);
    novo(oTotal, "vCFe", r.vCFe);
    (void)chave44;

    // Signed and serialised the same way as a sale, with the same one-line or indented form.
    r.xml = assinarESerializar(saida, d, cfg.variante.xmlIndentado);
    return r;
}

}  // namespace satemu

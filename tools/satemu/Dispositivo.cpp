// The sixteen exported commands. Each call: read satemu.ini, apply the requested misbehaviour,
// run the command in one SQLite transaction, record the session's answer, commit, answer.

#include "satemu.h"

#include "Configuracao.h"
#include "Estado.h"
#include "Trava.h"
#include "Util.h"
#include "Venda.h"

#include <libxml/parser.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace satemu {
namespace {

// Each command family answers in its own range: base + 0 success, +98 busy, +99 unknown.
struct Familia {
    // The family's success code. Busy is base + 98 and unknown is base + 99; other failure codes
    // lie between these and are picked by each command.
    int base;
    const char* nome;
    // Also selects the families hit by Alvo::fiscal, and makes executar keep the answer as
    // ultimaRespostaFiscal.
    bool fiscal;  // sale and cancellation answers carry the CCCC field
};

// alcanca compares families by address, so the body and alcanca must both see these exact objects,
// never copies.
const Familia kAtivar{4000, "AtivarSAT", false};
const Familia kCertificado{5000, "ComunicarCertificadoICPBRASIL", false};
const Familia kVenda{6000, "EnviarDadosVenda", true};
const Familia kCancelar{7000, "CancelarUltimaVenda", true};
const Familia kConsultar{8000, "ConsultarSAT", false};
const Familia kTeste{9000, "TesteFimAFim", false};
const Familia kStatus{10000, "ConsultarStatusOperacional", false};
const Familia kNumeroSessao{11000, "ConsultarNumeroSessao", false};
const Familia kRede{12000, "ConfigurarInterfaceDeRede", false};
const Familia kAssociar{13000, "AssociarAssinatura", false};
const Familia kAtualizar{14000, "AtualizarSoftwareSAT", false};
const Familia kLogs{15000, "ExtrairLogs", false};
const Familia kBloquear{16000, "BloquearSAT", false};
const Familia kDesbloquear{17000, "DesbloquearSAT", false};
const Familia kTrocar{18000, "TrocarCodigoDeAtivacao", false};
const Familia kUltimaFiscal{19000, "ConsultarUltimaSessaoFiscal", false};

// Left-pads to five digits: 6010 becomes "06010", and 10000 stays as it is. Longer numbers are not
// cut.
std::string codigo5(int c)
{
    std::string s = std::to_string(c);
    return std::string(s.size() < 5 ? 5 - s.size() : 0, '0') + s;
}

// The layout variant of the command running now. Set under gComando at the start of each
// command; the busy answer given outside the lock reads whatever the last command left.
std::atomic<bool> gSessaoSeisDigitos{false};
std::atomic<bool> gRecusaCincoCampos{false};

// Pads only when the variant asks and the session is not negative: 42 becomes "000042". Without
// the variant, 42 stays "42".
std::string textoSessao(int sessao)
{
    std::string s = std::to_string(sessao);
    if (gSessaoSeisDigitos && sessao >= 0 && s.size() < 6) s.insert(0, 6 - s.size(), '0');
    return s;
}

// numeroSessao|EEEEE|[CCCC|]mensagem|cod|mensagemSEFAZ[|extra...]
std::string responder(int sessao, const Familia& f, int codigo, const std::string& mensagem,
                      const std::vector<std::string>& extras = {}, int cccc = 0)
{
    // Example: responder(5, kVenda, 6010, "X", {}, 1221) gives "5|06010|1221|X||". codigo5(1221)
    // is "01221" and substr(1) keeps "1221". The two empty fields after the message are cod and
    // mensagemSEFAZ, and each extra is appended after its own "|". Non-fiscal families have no
    // CCCC field at all.
    std::string r = textoSessao(sessao) + "|" + codigo5(codigo) + "|";
    // Some devices leave the rejection code out of their failure answers.
    if (f.fiscal && !(gRecusaCincoCampos && codigo != f.base)) r += codigo5(cccc).substr(1) + "|";
    r += campoSeguro(mensagem) + "||";
    for (const auto& e : extras) r += "|" + e;
    return r;
}

// Built by executar for a single command and dropped with it, so its references to the config and
// state never outlive that command.
struct Chamada {
    int sessao;
    const Familia& f;
    const Configuracao& cfg;
    Estado& estado;
    std::time_t agora;
    bool autorizado = false;  // a coupon was issued in this session
};

// autorizado is true only when a coupon or cancellation was issued. executar reads it to decide on
// morrer_apos_autorizar.
struct Resultado {
    std::string resposta;
    bool autorizado = false;
};

// Activation code and activation state, the checks every command but ConsultarSAT makes first.
// `naoAtivado` is the family's "not activated" code, or 0 when the family has none.
std::optional<std::string> exigirAtivacao(Chamada& c, const char* codigo, int naoAtivado, int codigoInvalido)
{
    // The activation state is checked before the code, so a device that is not activated gives
    // that answer whatever code is sent.
    const Dispositivo& d = c.estado.dispositivo();
    if (!d.ativado)
        return responder(c.sessao, c.f, naoAtivado ? naoAtivado : c.f.base + 99, "SAT ainda não ativado");
    // A null code counts as invalid, the same as a wrong one.
    if (!codigo || d.codigoAtivacao != codigo)
        return responder(c.sessao, c.f, codigoInvalido, "Código de ativação inválido");
    return std::nullopt;
}

// Blocked devices refuse fiscal commands with the family's code for the kind of lock.
std::optional<std::string> exigirDesbloqueado(Chamada& c, int contribuinte, int sefaz, int autonomo)
{
    const std::string& b = c.estado.dispositivo().bloqueio;
    if (b == "BLOQUEIO_CONTRIBUINTE") return responder(c.sessao, c.f, contribuinte, "SAT bloqueado pelo contribuinte");
    // BLOQUEIO_DESATIVACAO gets the same code as a SEFAZ lock. DESBLOQUEADO and any unknown string
    // pass.
    if (b == "BLOQUEIO_SEFAZ" || b == "BLOQUEIO_DESATIVACAO")
        return responder(c.sessao, c.f, sefaz, "SAT bloqueado pela SEFAZ");
    if (b == "BLOQUEIO_AUTONOMO") return responder(c.sessao, c.f, autonomo, "SAT bloqueado por falta de comunicação");
    return std::nullopt;
}

// 1500 KiB, which is 1,536,000 bytes, compared with the byte length of the XML as received.
constexpr size_t kLimiteDocumento = 1500 * 1024;

std::string emitida(const Chamada& c, int codigo, const char* mensagem, const Emissao& e)
{
    // The six extras follow a fixed order: base64 XML, timestamp, "CFe" plus the 44-digit key,
    // total, recipient, QR code.
    return responder(c.sessao, c.f, codigo, mensagem,
                     {base64(e.xml), e.carimbo, "CFe" + e.chave, e.vCFe, e.dest, e.qrcode});
}

// Runs inside the command's transaction, so if a later step throws, the stored document and the
// new ultimoNcfe are rolled back together. For a cancellation, cancelada holds the cancelled key
// without the "CFe" prefix.
void registrarDocumento(Chamada& c, const Emissao& e, const char* tipo, const std::string& cancelada)
{
    Documento doc;
    doc.ncfe = e.ncfe;
    doc.chave = e.chave;
    doc.tipo = tipo;
    doc.carimbo = e.carimbo;
    doc.vCFe = e.vCFe;
    doc.dest = e.dest;
    doc.xml = e.xml;
    doc.chaveCancelada = cancelada;
    doc.sessao = c.sessao;
    c.estado.inserirDocumento(doc);
    c.estado.dispositivo().ultimoNcfe = e.ncfe;
}

Resultado venda(Chamada& c, const char* codigo, const char* dados)
{
    if (auto r = exigirAtivacao(c, codigo, 6002, 6001)) return {*r};
    if (auto r = exigirDesbloqueado(c, 6006, 6007, 6008)) return {*r};
    Dispositivo& d = c.estado.dispositivo();
    // Not being linked is checked only after the activation and lock checks. The answer carries
    // CCCC 1221.
    if (!d.vinculado) return {responder(c.sessao, c.f, 6003, "SAT não vinculado ao AC", {}, 1221)};
    std::string xml = dados ? dados : "";
    if (xml.size() > kLimiteDocumento)
        return {responder(c.sessao, c.f, 6005, "Erro: tamanho do CF-e-SAT superior a 1.500 KB")};
    // The forced refusal lowers its own counter in the ini before answering: 2 becomes 1, so the
    // next sale is refused too. No document is stored, and the refusal's CCCC is rejeitarCodigo.
    if (c.cfg.falhas.rejeitarVendas > 0) {
        gravarChaveIni(c.cfg.arquivo, "falhas", "rejeitar_vendas", std::to_string(c.cfg.falhas.rejeitarVendas - 1));
        int cod = c.cfg.falhas.rejeitarCodigo;
        return {responder(c.sessao, c.f, 6010, textoRejeicao(cod), {}, cod)};
    }
    try {
        // If autorizarVenda throws Rejeicao, nothing is registered and the session still gets an
        // answer.
        Emissao e = autorizarVenda(xml, c.cfg, d, c.estado.proximoNcfe(), c.agora);
        registrarDocumento(c, e, "V", "");
        return {emitida(c, 6000, "Emitido com sucesso + conteúdo notas.", e), true};
    } catch (const Rejeicao& r) {
        // A Rejeicao without its own return code falls back to 6010. Its codigo becomes the CCCC
        // field.
        return {responder(c.sessao, c.f, r.retorno ? r.retorno : 6010, r.what(), {}, r.codigo)};
    }
}

Resultado cancelamento(Chamada& c, const char* codigo, const char* chave, const char* dados)
{
    if (auto r = exigirAtivacao(c, codigo, 0, 7001)) return {*r};
    if (auto r = exigirDesbloqueado(c, 7003, 7004, 7005)) return {*r};
    Dispositivo& d = c.estado.dispositivo();
    if (!d.vinculado) return {responder(c.sessao, c.f, 7007, textoRejeicao(1221), {}, 1221)};
    std::string ch = chave ? chave : "";
    // The key must be "CFe" plus 44 digits, and the last digit must equal the check digit of the
    // 43 digits before it. Anything else is answered 7002 before any other lookup.
    if (ch.size() != 47 || ch.compare(0, 3, "CFe") != 0 || !soDigitos(ch.substr(3)) ||
        digitoChave(ch.substr(3, 43)) != ch.back() - '0')
        return {responder(c.sessao, c.f, 7002, "Cupom inválido: chave de acesso mal formada")};
    std::string xml = dados ? dados : "";
    if (xml.size() > kLimiteDocumento)
        return {responder(c.sessao, c.f, 7007, "Erro: tamanho do documento superior a 1.500 KB", {}, 1999)};
    // Works like rejeitar_vendas, with its own counter, and always answers 7007.
    if (c.cfg.falhas.rejeitarCancelamentos > 0) {
        gravarChaveIni(c.cfg.arquivo, "falhas", "rejeitar_cancelamentos",
                       std::to_string(c.cfg.falhas.rejeitarCancelamentos - 1));
        int cod = c.cfg.falhas.rejeitarCodigo;
        return {responder(c.sessao, c.f, 7007, textoRejeicao(cod), {}, cod)};
    }
    try {
        // The last document and the target found by the 44-digit key are both handed to
        // autorizarCancelamento, which decides whether the cancellation is allowed.
        auto ultimo = c.estado.ultimoDocumento();
        auto alvo = c.estado.documentoPorChave(ch.substr(3));
        Emissao e = autorizarCancelamento(ch, xml, c.cfg, d, ultimo, alvo, c.estado.proximoNcfe(), c.agora);
        // The cancellation document is stored first and the target is marked cancelled second.
        // Both happen in the same transaction.
        registrarDocumento(c, e, "C", ch.substr(3));
        c.estado.marcarCancelado(ch.substr(3));
        return {emitida(c, 7000, "Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado.", e), true};
    } catch (const Rejeicao& r) {
        return {responder(c.sessao, c.f, r.retorno ? r.retorno : 7007, r.what(), {}, r.codigo)};
    }
}

// The lock state as the standard numbers it: 0 unlocked, 1 to 4 the kinds of lock.
std::string estadoOperacao(const std::string& bloqueio)
{
    // The position in this array is the number answered: BLOQUEIO_AUTONOMO gives "3". Unknown
    // strings give "0".
    static const char* const kEstados[] = {"DESBLOQUEADO", "BLOQUEIO_SEFAZ", "BLOQUEIO_CONTRIBUINTE",
                                           "BLOQUEIO_AUTONOMO", "BLOQUEIO_DESATIVACAO"};
    for (int i = 0; i < 5; ++i)
        if (bloqueio == kEstados[i]) return std::to_string(i);
    return "0";
}

// The health a test asked for with `satemu-admin saude` (the parametros "saude_*"), over what
// the device would say. A value "+N" or "-N" with an optional unit d (default), h or m is that
// far from the device's clock; "N%" of the memory is that share of the total; anything else goes
// out as it is, so a test can also send a field no device should.
struct Saude {
    Estado& e;
    std::time_t agora;

    // Keys are stored with the prefix "saude_". An empty value means unset, and the caller's
    // default is used.
    std::string valor(const char* chave) { return e.parametro(std::string("saude_") + chave, ""); }

    std::string data(const char* chave, const std::string& padrao, const char* formato)
    {
        std::string v = valor(chave);
        if (v.empty()) return padrao;
        // Example: "-2h" gives fator 3600 and n "2", so the hour answered is agora − 7200. "+30"
        // with no unit is 30 days. The limit of eight digits keeps stol and the multiplication
        // small; a value that does not parse goes out raw.
        if ((v[0] == '+' || v[0] == '-') && v.size() > 1) {
            long fator = 86400;
            std::string n = v.substr(1);
            if (n.back() == 'd' || n.back() == 'h' || n.back() == 'm') {
                fator = n.back() == 'd' ? 86400 : n.back() == 'h' ? 3600 : 60;
                n.pop_back();
            }
            if (soDigitos(n) && n.size() < 9) {
                long segundos = std::stol(n) * fator;
                return formatarHora(agora + (v[0] == '-' ? -segundos : segundos), formato);
            }
        }
        return v;
    }

    std::string memoriaUsada(const std::string& padrao, long long totalKb)
    {
        std::string v = valor("memoria_usada");
        if (v.empty()) return padrao;
        // Example: "50%" with totalKb 4194304 gives "2097152 KB". The size check allows at most
        // four digits before the '%'.
        if (v.back() == '%' && soDigitos(v.substr(0, v.size() - 1)) && v.size() < 6)
            return std::to_string(totalKb * std::stol(v.substr(0, v.size() - 1)) / 100) + " KB";
        return v;
    }

    // LISTA_INICIAL and LISTA_FINAL: unset, the first and last stored coupons; "N", the last N
    // coupons issued (none: 44 zeros; more than were issued: all of them, or 44 nines when the
    // device issued none).
    void pendentes(std::string& inicial, std::string& final_)
    {
        std::string v = valor("pendentes");
        // A missing, non-numeric or over-long value leaves the caller's first and last keys
        // untouched.
        if (v.empty() || !soDigitos(v) || v.size() > 6) return;
        long n = std::stol(v);
        if (n == 0) {
            inicial = final_ = std::string(44, '0');
            return;
        }
        std::vector<Documento> docs = e.documentos(false);
        if (docs.empty()) {
            inicial = final_ = std::string(44, '9');
            return;
        }
        // With ten documents and n = 3, inicial is docs[7]; with n = 20 it is docs[0]. final_ is
        // always the newest document.
        inicial = docs[docs.size() > static_cast<size_t>(n) ? docs.size() - n : 0].chave;
        final_ = docs.back().chave;
    }
};

// Unlike the fiscal commands, this has no lock or link check: a blocked device still reports its
// status.
Resultado status(Chamada& c, const char* codigo)
{
    if (auto r = exigirAtivacao(c, codigo, 0, 10001)) return {*r};
    Estado& e = c.estado;
    const Dispositivo& d = e.dispositivo();
    auto ultimo = e.ultimoDocumento();
    auto primeiro = e.primeiroDocumento();
    // The MAC comes from the serial: "900004019" gives 00:5A:00:00:40:19. A serial shorter than
    // seven characters makes substr throw, and executar answers 10099.
    std::string mac = "00:5A:" + d.serie.substr(1, 2) + ":" + d.serie.substr(3, 2) + ":" + d.serie.substr(5, 2) + ":" +
                      d.serie.substr(7, 2);
    // Used bytes are rounded up to whole KB: 1025 bytes gives "2 KB".
    long long usados = e.bytesUsados();
    std::string agora = formatarHora(c.agora, "%Y%m%d%H%M%S");
    Saude saude{e, c.agora};
    // Without any stored document both ends are 44 zeros, unless saude_pendentes overrides them.
    std::string listaInicial = primeiro ? primeiro->chave : std::string(44, '0');
    std::string listaFinal = ultimo ? ultimo->chave : std::string(44, '0');
    saude.pendentes(listaInicial, listaFinal);
    // The position of each field is the answer's layout, so reordering or inserting entries
    // changes what every caller parses.
    std::vector<std::string> campos = {
        d.serie,
        e.parametro("tipoLan", "DHCP"),
        e.parametro("lanIP", "192.168.0.50"),
        mac,
        e.parametro("lanMask", "255.255.255.0"),
        e.parametro("lanGW", "192.168.0.1"),
        e.parametro("lanDNS1", "8.8.8.8"),
        e.parametro("lanDNS2", "8.8.4.4"),
        "CONECTADO",
        "ALTO",
        "4 GB",
        saude.memoriaUsada(std::to_string((usados + 1023) / 1024) + " KB", 4LL * 1024 * 1024),
        agora,
        "01.00.00",
        "00.08",
        ultimo ? ultimo->chave : "",
        listaInicial,
        listaFinal,
        ultimo ? ultimo->carimbo : "",
        saude.data("ultima_comunicacao", agora, "%Y%m%d%H%M%S"),
        saude.data("certificado_emissao", d.cred.emissao.substr(0, 8), "%Y%m%d"),
        saude.data("certificado_vencimento", d.cred.vencimento.substr(0, 8), "%Y%m%d"),
        estadoOperacao(d.bloqueio),
    };
    return {responder(c.sessao, c.f, 10000, "Resposta com Sucesso.", campos)};
}

Resultado numeroSessao(Chamada& c, const char* codigo, int consultada)
{
    if (auto r = exigirAtivacao(c, codigo, 11002, 11001)) return {*r};
    // Answers the answer stored for the queried session, as it was recorded. ConsultarNumeroSessao
    // passes false to executar, so this query never overwrites the session it reads.
    if (auto r = c.estado.respostaSessao(consultada)) return {*r};
    return {responder(c.sessao, c.f, 11003, "Sessão não existe")};
}

Resultado ultimaFiscal(Chamada& c, const char* codigo)
{
    if (auto r = exigirAtivacao(c, codigo, 19002, 19001)) return {*r};
    // executar stores this after every fiscal-family command, refusals included, and only when the
    // command reached its body.
    const std::string& u = c.estado.dispositivo().ultimaRespostaFiscal;
    if (!u.empty()) return {u};
    return {responder(c.sessao, c.f, 19003, "Não existe sessão fiscal a consultar")};
}

Resultado ativar(Chamada& c, int sub, const char* codigo, const char* cnpj, int uf)
{
    Dispositivo& d = c.estado.dispositivo();
    // No exigirAtivacao here, because the device is expected to be inactive. An already active
    // device answers 4003 before any argument is checked.
    if (d.ativado) return {responder(c.sessao, c.f, 4003, "SAT já ativado")};
    std::string cod = codigo ? codigo : "", doc = cnpj ? cnpj : "";
    if (sub < 1 || sub > 3) return {responder(c.sessao, c.f, 4099, "Subcomando de ativação inválido")};
    if (cod.size() < 8 || cod.size() > 32) return {responder(c.sessao, c.f, 4099, "Código de ativação fora do tamanho (8 a 32)")};
    // The CNPJ must both be valid and match the one configured in the ini.
    if (!cnpjValido(doc) || doc != c.cfg.cnpjEmitente)
        return {responder(c.sessao, c.f, 4002, "SEFAZ não reconhece este SAT (CNPJ inválido)")};
    if (uf != c.cfg.uf) return {responder(c.sessao, c.f, 4099, "Código da UF diferente da UF registrada no SAT")};
    d.ativado = true;
    d.codigoAtivacao = cod;
    d.cnpjContribuinte = doc;
    d.uf = uf;
    // On success the only extra is the device certificate in base64.
    return {responder(c.sessao, c.f, 4000, "Ativado corretamente", {base64(d.cred.certificadoPem)})};
}

Resultado associar(Chamada& c, const char* codigo, const char* cnpjs, const char* assinatura)
{
    if (auto r = exigirAtivacao(c, codigo, 13099, 13001)) return {*r};
    Dispositivo& d = c.estado.dispositivo();
    std::string v = cnpjs ? cnpjs : "", a = assinatura ? assinatura : "";
    // 28 digits: the software house CNPJ followed by the taxpayer CNPJ. Only the second is
    // compared with the activated taxpayer.
    if (v.size() != 28 || !cnpjValido(v.substr(0, 14)) || !cnpjValido(v.substr(14)))
        return {responder(c.sessao, c.f, 13002, "Erro na formatação dos CNPJs")};
    // The signature length must be from 1 to 344 characters.
    if (a.empty() || a.size() > 344) return {responder(c.sessao, c.f, 13003, "Assinatura fora do padrão informado")};
    if (v.substr(14) != d.cnpjContribuinte)
        return {responder(c.sessao, c.f, 13004, "CNPJ do contribuinte assinado não confere com o ativado no SAT")};
    d.vinculado = true;
    d.cnpjSoftwareHouse = v.substr(0, 14);
    d.signAC = a;
    return {responder(c.sessao, c.f, 13000, "Assinatura do AC Registrada")};
}

Resultado bloquear(Chamada& c, const char* codigo)
{
    if (auto r = exigirAtivacao(c, codigo, 16099, 16001)) return {*r};
    Dispositivo& d = c.estado.dispositivo();
    // Only an unlocked device can be locked here, and any kind of lock answers 16002.
    if (d.bloqueio != "DESBLOQUEADO") return {responder(c.sessao, c.f, 16002, "Equipamento SAT já está bloqueado")};
    d.bloqueio = "BLOQUEIO_CONTRIBUINTE";
    return {responder(c.sessao, c.f, 16000, "Equipamento SAT bloqueado com sucesso.")};
}

Resultado desbloquear(Chamada& c, const char* codigo)
{
    if (auto r = exigirAtivacao(c, codigo, 17099, 17001)) return {*r};
    Dispositivo& d = c.estado.dispositivo();
    if (d.bloqueio == "DESBLOQUEADO") return {responder(c.sessao, c.f, 17003, "SAT já desbloqueado")};
    // Only the contributor's own lock can be lifted. SEFAZ, autonomous and deactivation locks
    // answer 17002.
    if (d.bloqueio != "BLOQUEIO_CONTRIBUINTE")
        return {responder(c.sessao, c.f, 17002, "SAT bloqueado pela SEFAZ: desbloqueio só pela SEFAZ")};
    d.bloqueio = "DESBLOQUEADO";
    return {responder(c.sessao, c.f, 17000, "Equipamento SAT desbloqueado com sucesso.")};
}

Resultado trocarCodigo(Chamada& c, const char* codigo, int opcao, const char* novo, const char* confirmacao)
{
    Dispositivo& d = c.estado.dispositivo();
    if (!d.ativado) return {responder(c.sessao, c.f, 18099, "SAT ainda não ativado")};
    std::string cod = codigo ? codigo : "", n = novo ? novo : "", conf = confirmacao ? confirmacao : "";
    // Option 1 checks the current code; option 2 checks the emergency code from the ini. Any other
    // option passes both tests and is refused on the next line.
    if (opcao == 1 && cod != d.codigoAtivacao) return {responder(c.sessao, c.f, 18001, "Código de ativação inválido")};
    if (opcao == 2 && cod != c.cfg.codigoEmergencia)
        return {responder(c.sessao, c.f, 18002, "Código de ativação de emergência incorreto")};
    if (opcao != 1 && opcao != 2) return {responder(c.sessao, c.f, 18099, "Opção inválida")};
    // The confirmation is compared before the length, so a mismatch answers 18003 even when the
    // new code is too short.
    if (n != conf) return {responder(c.sessao, c.f, 18003, "Código de confirmação não confere")};
    if (n.size() < 8 || n.size() > 32) return {responder(c.sessao, c.f, 18099, "Novo código fora do tamanho (8 a 32)")};
    d.codigoAtivacao = n;
    return {responder(c.sessao, c.f, 18000, "Código de ativação alterado com sucesso")};
}

Resultado rede(Chamada& c, const char* codigo, const char* dados)
{
    if (auto r = exigirAtivacao(c, codigo, 12099, 12001)) return {*r};
    std::string xml = dados ? dados : "";
    // XML_PARSE_NONET keeps the parser from fetching anything over the network. Parse diagnostics
    // are silenced, and a failed parse only shows as a null document.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return {responder(c.sessao, c.f, 12002, "Erro na formatação do XML")};
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    // Only direct children of the root with these six names are stored; everything else is
    // ignored. status reads the stored values back as its network fields.
    for (xmlNodePtr n = raiz ? raiz->children : nullptr; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string nome = reinterpret_cast<const char*>(n->name);
        if (nome == "tipoLan" || nome == "lanIP" || nome == "lanMask" || nome == "lanGW" || nome == "lanDNS1" ||
            nome == "lanDNS2") {
            xmlChar* v = xmlNodeGetContent(n);
            c.estado.gravarParametro(nome, campoSeguro(v ? reinterpret_cast<char*>(v) : ""));
            xmlFree(v);
        }
    }
    xmlFreeDoc(doc);
    return {responder(c.sessao, c.f, 12000, "Rede Configurada com Sucesso")};
}

Resultado testeFimAFim(Chamada& c, const char* codigo, const char* dados)
{
    if (auto r = exigirAtivacao(c, codigo, 9002, 9001)) return {*r};
    try {
        // Checked and signed like a sale, numbered 0 and never stored.
        Emissao e = autorizarVenda(dados ? dados : "", c.cfg, c.estado.dispositivo(), 0, c.agora);
        return {responder(c.sessao, c.f, 9000, "Emitido com sucesso", {base64(e.xml), e.carimbo, "000000", "CFe" + e.chave})};
    } catch (const Rejeicao& r) {
        return {responder(c.sessao, c.f, 9099, std::to_string(r.codigo) + " " + r.what())};
    }
}

Resultado extrairLogs(Chamada& c, const char* codigo)
{
    if (auto r = exigirAtivacao(c, codigo, 15099, 15001)) return {*r};
    std::string texto;
    // One line per log entry, at most 5000 entries, sent base64-encoded as the single extra.
    for (const auto& l : c.estado.registro(5000))
        texto += l.carimbo + " sessao " + std::to_string(l.sessao) + " " + l.comando + " " + l.codigo + "\n";
    return {responder(c.sessao, c.f, 15000, "Transferência completa", {base64(texto)})};
}

Resultado simples(Chamada& c, const char* codigo, const char* mensagem)
{
    // Commands without their own checks: base + 99 when the device is not activated, base + 1 for
    // a wrong code.
    if (auto r = exigirAtivacao(c, codigo, c.f.base + 99, c.f.base + 1)) return {*r};
    return {responder(c.sessao, c.f, c.f.base, mensagem)};
}

// Bytes that are no answer at all: no separators, control characters, invalid UTF-8.
const char kLixo[] = "\x01\x02\xfe\xff@@SAT#\x7f\x1b[0m\xc3(\xa0\xa1 ~~ ?\x05";

// The pointer each exported function returns points into this string. It stays valid until the
// same thread makes its next call.
thread_local std::string tResposta;
// One command per process at a time. A second thread does not wait; it gets busy at once.
std::mutex gComando;

std::string corromper(std::string r, int sessao, const Falhas& f)
{
    // Garbage replaces the whole answer, so the other corruptions do not matter when it is set.
    if (f.lixo) return kLixo;
    if (f.sessaoErrada) {
        size_t p = r.find('|');
        // Answers with the next session number, wrapping 999999 to 0. Everything after the first
        // '|' is kept.
        r = textoSessao(sessao >= 999999 ? 0 : sessao + 1) + (p == std::string::npos ? "" : r.substr(p));
    }
    if (f.respostaCortada) {
        // Keeps the first three fields: "5|06000|0000|msg||" becomes "5|06000|0000". It runs after
        // sessaoErrada, so both can combine.
        auto campos = dividir(r, '|');
        r = campos[0];
        for (size_t i = 1; i < std::min<size_t>(3, campos.size()); ++i) r += "|" + campos[i];
    }
    return r;
}

bool alcanca(Falhas::Alvo alvo, const Familia& f)
{
    switch (alvo) {
    case Falhas::Alvo::venda: return &f == &kVenda;
    case Falhas::Alvo::cancelamento: return &f == &kCancelar;
    case Falhas::Alvo::fiscal: return f.fiscal;
    case Falhas::Alvo::todos: break;
    }
    return true;
}

const char* executar(int sessao, const Familia& f, const std::function<Resultado(Chamada&)>& corpo,
                     bool gravarSessao = true)
{
    // The in-process lock comes first. The cross-process TravaDispositivo below is the one that
    // waits, up to esperaOcupadoMs.
    std::unique_lock<std::mutex> trava(gComando, std::try_to_lock);
    if (!trava.owns_lock()) {
        tResposta = responder(sessao, f, f.base + 98, "SAT em processamento. Tente novamente.");
        return tResposta.c_str();
    }
    // Default-constructed so that if lerConfiguracao throws, windows1252 is false for the error
    // answer.
    Configuracao cfg;
    std::string resposta;
    bool falhar = false;  // the misbehaviours act on this command
    try {
        cfg = lerConfiguracao(caminhoIni());
        // Another process's command on the same device: wait for it, as a device queues its
        // USB requests, or answer busy. The file is read again under the lock, so that the
        // fault counters another process lowered meanwhile are seen.
        TravaDispositivo dispositivoLivre(cfg.pastaEstado, cfg.esperaOcupadoMs);
        if (!dispositivoLivre.obtida()) {
            tResposta = responder(sessao, f, f.base + 98, "SAT em processamento. Tente novamente.");
            return tResposta.c_str();
        }
        cfg = lerConfiguracao(caminhoIni());
        // Set only while holding gComando, before any responder call of this command.
        gSessaoSeisDigitos = cfg.variante.sessaoSeisDigitos;
        gRecusaCincoCampos = cfg.variante.recusaCincoCampos;
        const Falhas& fa = cfg.falhas;
        const bool noAlvo = alcanca(fa.alvo, f);
        // vezes -1 means no count, 0 turns the faults off, and N > 0 is lowered in the ini. With
        // vezes = 2, this command and the next one misbehave, then none do.
        falhar = noAlvo && fa.vezes != 0;
        if (falhar && fa.vezes > 0) gravarChaveIni(cfg.arquivo, "falhas", "vezes", std::to_string(fa.vezes - 1));
        // Both waits apply one after the other when both are set. They run while holding both
        // locks, so other callers see busy meanwhile.
        if (falhar && fa.atrasoMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fa.atrasoMs));
        if (falhar && fa.travarSegundos > 0) std::this_thread::sleep_for(std::chrono::seconds(fa.travarSegundos));
        if (falhar && fa.ocupado) {
            resposta = responder(sessao, f, f.base + 98, "SAT em processamento. Tente novamente.");
        } else if (sessao < 0 || sessao > 999999) {
            resposta = responder(sessao, f, f.base + 99, "Número de sessão inválido (0 a 999999)");
        } else {
            Estado estado(cfg);
            Chamada ch{sessao, f, cfg, estado, agora(cfg.deslocamentoRelogio)};
            // Opens the transaction that confirmar commits or desfazer rolls back.
            estado.iniciar();
            try {
                Resultado r = corpo(ch);
                resposta = r.resposta;
                std::string carimbo = formatarHora(ch.agora, "%Y%m%d%H%M%S");
                // Order inside the transaction: session answer, last fiscal answer, log line with
                // the EEEEE field, device row, then commit. The commit is last, so a throw before
                // it leaves none of these saved.
                if (gravarSessao) estado.gravarSessao(sessao, f.nome, resposta, carimbo);
                if (f.fiscal) estado.dispositivo().ultimaRespostaFiscal = resposta;
                auto campos = dividir(resposta, '|');
                estado.registrar(carimbo, sessao, f.nome, campos.size() > 1 ? campos[1] : "");
                estado.salvarDispositivo();
                estado.confirmar();
                // Runs only after the commit, so the coupon stays stored while the caller gets no
                // answer. It depends on the target only, not on the vezes counter.
                if (r.autorizado && noAlvo && fa.morrerAposAutorizar > 0) {
                    // Power lost after the coupon is stored: no answer ever leaves the device.
                    gravarChaveIni(cfg.arquivo, "falhas", "morrer_apos_autorizar",
                                   std::to_string(fa.morrerAposAutorizar - 1));
                    raise(SIGKILL);
                }
            } catch (...) {
                // Rolls back everything this command wrote, then rethrows to the handlers below,
                // which answer base + 99.
                estado.desfazer();
                throw;
            }
        }
        // Corruption happens after the commit, so the stored session answer is the uncorrupted
        // one.
        if (falhar) resposta = corromper(resposta, sessao, fa);
    } catch (const std::exception& e) {
        resposta = responder(sessao, f, f.base + 99, std::string("Erro desconhecido: ") + e.what());
    } catch (...) {
        resposta = responder(sessao, f, f.base + 99, "Erro desconhecido");
    }
    // The conversion is applied last, also to error answers and corrupted ones.
    tResposta = cfg.windows1252 ? paraWindows1252(resposta) : resposta;
    return tResposta.c_str();
}

}  // namespace
}  // namespace satemu

using namespace satemu;

extern "C" {

const char* AssociarAssinatura(int s, const char* cod, const char* cnpjs, const char* assinatura)
{
    // Each export runs its body through executar, which supplies locking, faults, the transaction
    // and the returned buffer.
    return executar(s, kAssociar, [&](Chamada& c) { return associar(c, cod, cnpjs, assinatura); });
}

const char* AtivarSAT(int s, int sub, const char* cod, const char* cnpj, int uf)
{
    return executar(s, kAtivar, [&](Chamada& c) { return ativar(c, sub, cod, cnpj, uf); });
}

const char* AtualizarSoftwareSAT(int s, const char* cod)
{
    return executar(s, kAtualizar, [&](Chamada& c) { return simples(c, cod, "Software Atualizado com Sucesso"); });
}

const char* BloquearSAT(int s, const char* cod)
{
    return executar(s, kBloquear, [&](Chamada& c) { return bloquear(c, cod); });
}

const char* CancelarUltimaVenda(int s, const char* cod, const char* chave, const char* dados)
{
    return executar(s, kCancelar, [&](Chamada& c) { return cancelamento(c, cod, chave, dados); });
}

const char* ComunicarCertificadoICPBRASIL(int s, const char* cod, const char* certificado)
{
    return executar(s, kCertificado, [&](Chamada& c) {
        if (auto r = exigirAtivacao(c, cod, 5099, 5001)) return Resultado{*r};
        // The certificate content is not examined: only null or empty text is refused.
        if (!certificado || !*certificado) return Resultado{responder(c.sessao, c.f, 5002, "Certificado inválido")};
        return Resultado{responder(c.sessao, c.f, 5000, "Certificado transmitido com sucesso")};
    });
}

const char* ConfigurarInterfaceDeRede(int s, const char* cod, const char* dados)
{
    return executar(s, kRede, [&](Chamada& c) { return rede(c, cod, dados); });
}

const char* ConsultarNumeroSessao(int s, const char* cod, int consultada)
{
    // false: this query must not replace the stored answer of its own session number.
    return executar(s, kNumeroSessao, [&](Chamada& c) { return numeroSessao(c, cod, consultada); }, false);
}

const char* ConsultarSAT(int s)
{
    // The only command with no activation-code check. It answers 8000 in any device state.
    return executar(s, kConsultar, [&](Chamada& c) { return Resultado{responder(c.sessao, c.f, 8000, "SAT em operação")}; });
}

const char* ConsultarStatusOperacional(int s, const char* cod)
{
    return executar(s, kStatus, [&](Chamada& c) { return status(c, cod); });
}

const char* DesbloquearSAT(int s, const char* cod)
{
    return executar(s, kDesbloquear, [&](Chamada& c) { return desbloquear(c, cod); });
}

const char* EnviarDadosVenda(int s, const char* cod, const char* dados)
{
    return executar(s, kVenda, [&](Chamada& c) { return venda(c, cod, dados); });
}

const char* ExtrairLogs(int s, const char* cod)
{
    return executar(s, kLogs, [&](Chamada& c) { return extrairLogs(c, cod); });
}

const char* TesteFimAFim(int s, const char* cod, const char* dados)
{
    return executar(s, kTeste, [&](Chamada& c) { return testeFimAFim(c, cod, dados); });
}

const char* TrocarCodigoDeAtivacao(int s, const char* cod, int opcao, const char* novo, const char* confirmacao)
{
    return executar(s, kTrocar, [&](Chamada& c) { return trocarCodigo(c, cod, opcao, novo, confirmacao); });
}

const char* ConsultarUltimaSessaoFiscal(int s, const char* cod)
{
    return executar(s, kUltimaFiscal, [&](Chamada& c) { return ultimaFiscal(c, cod); });
}

}  // extern "C"

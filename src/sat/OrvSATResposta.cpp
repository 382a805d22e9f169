/*
 * Reads the device's '|'-separated answers. setRetornoStr splits a raw answer and takes the
 * session, the return code, an optional four-digit error code and a message/SEFAZ trio, while
 * campo gives checked access to single fields. exigirCampos raises EOrvSATRespostaInvalida for an
 * answer shorter than its layout, and motivoRespostaIlegivel names why an answer cannot be read at
 * all. lerStatusOperacional spreads the status answer over TOrvSATStatus and TRede. Field
 * converters fall back to 0, -1 or a default enum value on bad text instead of raising.
 */
#include "sat/OrvSATResposta.h"

#include "sat/OrvSATClass.h"
#include "sat/OrvSATConfig.h"
#include "support/Texto.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace orv {

// Skips leading spaces and tabs and takes an optional sign. The rest must be digits only: "  -42"
// gives -42, while "12a", "12 " and "+" give 0, as does any value outside int. A 0 result
// therefore cannot tell "0" from bad text.
int lerInteiro(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negativo = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negativo = s[i++] == '-';
    if (i == s.size())
        return 0;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return 0;
        v = v * 10 + (s[i] - '0');
        // The cap is one past int's maximum so that "-2147483648" still fits before negation; it
        // also stops long digit runs from overflowing the accumulator.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return 0;
    }
    if (negativo)
        v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(v);
}

void TOrvSATResposta::Clear() {
    fCodigoDeErro = 0;
    fNumeroSessao = 0;
    fCodigoDeRetorno = 0;
    fMensagemRetorno.clear();
    fCodigoSEFAZ = 0;
    fMensagemSEFAZ.clear();
    fRetornoLst.clear();
    fRetornoStr.clear();
}

// An empty answer leaves the field list empty and the message empty.
void TOrvSATResposta::setRetornoStr(const std::string& resposta) {
    Clear();
    fRetornoStr = resposta;
    if (!resposta.empty())
        fRetornoLst = dividir(resposta, '|');
    const std::size_t n = fRetornoLst.size();
    if (n >= 2) {
        fNumeroSessao = lerInteiro(fRetornoLst[0]);
        fCodigoDeRetorno = lerInteiro(fRetornoLst[1]);
    }
    // Field 2 is normally a four-digit code; without it the message moves up one place.
    std::size_t posMensagem = 2;
    if (n >= 3) {
        std::string c = trim(fRetornoLst[2]);
        // Only a trimmed field of exactly four digits counts as the error code: "0000" does, "123"
        // and "12a4" do not.
        bool codigo = c.size() == 4;
        for (char ch : c)
            codigo = codigo && ch >= '0' && ch <= '9';
        if (codigo) {
            fCodigoDeErro = lerInteiro(c);
            posMensagem = 3;
        }
    }
    // The trio needs three fields from posMensagem on. "1|6000|0000|ok|0|x" has six, giving
    // message field 3, SEFAZ code field 4 and SEFAZ message field 5. Without the code, five fields
    // suffice and the message is field 2. Otherwise the whole raw answer is the message.
    if (n > posMensagem + 2) {
        fMensagemRetorno = trim(fRetornoLst[posMensagem]);
        fCodigoSEFAZ = lerInteiro(fRetornoLst[posMensagem + 1]);
        fMensagemSEFAZ = trim(fRetornoLst[posMensagem + 2]);
    } else {
        fMensagemRetorno = resposta;
    }
}

const std::string& TOrvSATResposta::campo(std::size_t indice) const {
    // Raises std::out_of_range with the index rather than reading past the list.
    if (indice >= fRetornoLst.size())
        throw std::out_of_range("Índice de lista fora dos limites (" + std::to_string(indice) + ")");
    return fRetornoLst[indice];
}

namespace {

// Each text's position is the enum value it stands for, as both conversions below cast between
// index and value.
constexpr std::array<const char*, 2> kTextosLan = {"CONECTADO", "NAO_CONECTADO"};
constexpr std::array<const char*, 3> kTextosBateria = {"ALTO", "MEDIO", "BAIXO"};
constexpr std::array<const char*, 5> kTextosEstado = {"DESBLOQUEADO", "BLOQUEIO_SEFAZ",
                                                      "BLOQUEIO_CONTRIBUINTE", "BLOQUEIO_AUTONOMO",
                                                      "BLOQUEIO_DESATIVACAO"};

template <class E, std::size_t N>
std::string paraTextoEnum(E v, const std::array<const char*, N>& textos) {
    // A value beyond the table gives an empty string.
    auto i = static_cast<std::size_t>(v);
    return i < N ? textos[i] : std::string();
}

template <class E, std::size_t N>
E deTextoEnum(bool& ok, std::string_view s, const std::array<const char*, N>& textos) {
    // Matches case-insensitively. With no match, ok is false and the enum's first value is
    // returned.
    for (std::size_t i = 0; i < N; ++i)
        if (iguaisSemCaixa(s, textos[i])) {
            ok = true;
            return static_cast<E>(i);
        }
    ok = false;
    return static_cast<E>(0);
}

bool soDigitos(std::string_view s) {
    // An empty string is not a number here, so an empty field reads as missing.
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Digits of [inicio, inicio + n) as a number; -1 when missing or not all digits.
int parteNumerica(std::string_view s, std::size_t inicio, std::size_t n) {
    // A field too short for the part yields -1, the same as non-digits.
    if (inicio + n > s.size())
        return -1;
    auto parte = s.substr(inicio, n);
    return soDigitos(parte) ? lerInteiro(parte) : -1;
}

} // namespace

std::string TOrvSATStatus::StatusLanToStr(TOrvSATStatusLan v) { return paraTextoEnum(v, kTextosLan); }
std::string TOrvSATStatus::NivelBateriaToStr(TOrvSATNivelBateria v) {
    return paraTextoEnum(v, kTextosBateria);
}
std::string TOrvSATStatus::EstadoOperacaoToStr(TOrvSATEstadoOperacao v) {
    return paraTextoEnum(v, kTextosEstado);
}

TOrvSATStatusLan TOrvSATStatus::StrToStatusLan(bool&, std::string_view s) {
    // Never sets ok. Only "CONECTADO" in any case gives lanCONECTADO; any other text gives
    // lanNAO_CONECTADO.
    return maiusculas(s) == "CONECTADO" ? TOrvSATStatusLan::lanCONECTADO
                                        : TOrvSATStatusLan::lanNAO_CONECTADO;
}
TOrvSATNivelBateria TOrvSATStatus::StrToNivelBateria(bool& ok, std::string_view s) {
    return deTextoEnum<TOrvSATNivelBateria>(ok, s, kTextosBateria);
}
TOrvSATEstadoOperacao TOrvSATStatus::StrToEstadoOperacao(bool& ok, std::string_view s) {
    return deTextoEnum<TOrvSATEstadoOperacao>(ok, s, kTextosEstado);
}

TDateTime lerDataHoraStatus(std::string_view campo) {
    std::string s = trim(campo);
    // The layout is yyyymmdd followed by an optional hhnnss. A missing or invalid date gives 0.
    int ano = parteNumerica(s, 0, 4), mes = parteNumerica(s, 4, 2), dia = parteNumerica(s, 6, 2);
    if (ano <= 0 || mes <= 0 || dia <= 0 || !dataValida(ano, mes, dia))
        return 0;
    int hora = parteNumerica(s, 8, 2), minuto = parteNumerica(s, 10, 2),
        segundo = parteNumerica(s, 12, 2);
    // A time part that is missing or not digits counts as 0, so an eight-digit field decodes as
    // midnight of that day.
    hora = hora < 0 ? 0 : hora;
    minuto = minuto < 0 ? 0 : minuto;
    segundo = segundo < 0 ? 0 : segundo;
    // A present but out-of-range time, such as hour 24, gives 0 for the whole value.
    if (hora > 23 || minuto > 59 || segundo > 59)
        return 0;
    return codificarDataHora(ano, mes, dia, hora, minuto, segundo);
}

void exigirCampos(const TOrvSATResposta& r, std::size_t campos) {
    const std::size_t n = r.RetornoLst().size();
    // The message carries the session, the return code and both field counts, for the log.
    if (n >= campos) return;
    throw EOrvSATRespostaInvalida(
        "Resposta do SAT incompleta na sessão " + std::to_string(r.numeroSessao()) + ": retorno " +
        std::to_string(r.codigoDeRetorno()) + " com " + std::to_string(n) +
        " campos, o leiaute tem " + std::to_string(campos));
}

std::string motivoRespostaIlegivel(const TOrvSATResposta& r) {
    // An empty answer yields no reason, the same as a readable one.
    if (r.RetornoStr().empty()) return {};
    if (r.RetornoLst().size() < 2) return "sem separador de campos";
    std::string sessao = trim(r.RetornoLst()[0]);
    auto significativo = sessao.find_first_not_of('0');
    // The trimmed session field must be all digits with at most six significant digits. Leading
    // zeros do not count, so "0000123456" passes and "1234567" fails; an all-zero field passes.
    if (!soDigitos(sessao) ||
        (significativo != std::string::npos && sessao.size() - significativo > 6))
        return "número de sessão inválido";
    return {};
}

void lerStatusOperacional(const TOrvSATResposta& r, TOrvSATStatus& status, TRede& rede) {
    // The check runs before rede or status is touched, so a short answer raises and leaves both as
    // they were.
    exigirCampos(r, kCamposStatus);
    std::string tipo = maiusculas(r.campo(6));
    // Any type other than PPPOE or IPFIX, in any case, is taken as DHCP.
    rede.tipoLan = tipo == "PPPOE" ? TTipoLan::lanPPPoE
                 : tipo == "IPFIX" ? TTipoLan::lanIPFIX
                                   : TTipoLan::lanDHCP;
    rede.lanIP = r.campo(7);
    rede.lanMask = r.campo(9);
    rede.lanGW = r.campo(10);
    rede.lanDNS1 = r.campo(11);
    rede.lanDNS2 = r.campo(12);

    status.Clear();
    bool ok = false;
    status.NSERIE = r.campo(5);
    status.LAN_MAC = r.campo(8);
    status.STATUS_LAN = TOrvSATStatus::StrToStatusLan(ok, r.campo(13));
    status.NIVEL_BATERIA = TOrvSATStatus::StrToNivelBateria(ok, r.campo(14));
    status.MT_TOTAL = r.campo(15);
    status.MT_USADA = r.campo(16);
    status.DH_ATUAL = lerDataHoraStatus(r.campo(17));
    status.VER_SB = r.campo(18);
    status.VER_LAYOUT = r.campo(19);
    status.ULTIMO_CFe = r.campo(20);
    status.LISTA_INICIAL = r.campo(21);
    std::size_t n = 22;
    // A 28-field answer carries LISTA_FINAL at field 22, which moves the last five fields up one.
    // With 27 fields they sit at 22 to 26; with 28, at 23 to 27.
    if (r.RetornoLst().size() >= 28) {
        status.LISTA_FINAL = r.campo(22);
        n = 23;
    }
    status.DH_CFe = lerDataHoraStatus(r.campo(n));
    status.DH_ULTIMA = lerDataHoraStatus(r.campo(n + 1));
    status.CERT_EMISSAO = lerDataHoraStatus(r.campo(n + 2));
    status.CERT_VENCIMENTO = lerDataHoraStatus(r.campo(n + 3));
    const std::string& estado = r.campo(n + 4);
    // A numeric state is cast straight to the enum; any other text goes through the state table.
    if (soDigitos(estado))
        status.ESTADO_OPERACAO = static_cast<TOrvSATEstadoOperacao>(lerInteiro(estado));
    else
        status.ESTADO_OPERACAO = TOrvSATStatus::StrToEstadoOperacao(ok, estado);
}

std::string decodificarBase64(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size() * 3 / 4);
    unsigned acumulado = 0;
    int bits = 0;
    // Characters outside the base64 alphabet, including '=' padding and line breaks, are skipped.
    for (char c : texto) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        acumulado = (acumulado << 6) | static_cast<unsigned>(v);
        bits += 6;
        // A byte is emitted once eight bits are held, so "TWFu" (24 bits) yields three bytes;
        // fewer than eight bits left at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            saida += static_cast<char>((acumulado >> bits) & 0xFF);
        }
    }
    return saida;
}

} // namespace orv

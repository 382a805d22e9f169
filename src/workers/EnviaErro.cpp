/*
 * Sends queued error reports from the local table ZVODECFI to a remote table ZVERROS. On the main
 * thread, TErroLocal::lerPendente reads the oldest 'EME' row and gathers registry values,
 * configuration and the report text into a TLoteErro. On the worker thread, enviar copies the lot
 * into a TEnviaErro, which takes memory, computer name and addresses, connects, adds the public
 * address and runs one INSERT. concluir, back on the main thread, logs and deletes the local row
 * unless the send was stopped.
 */
#include "workers/EnviaErro.h"

#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "support/Arquivos.h"
#include "support/Formatacao.h"
#include "support/IpPublico.h"
#include "support/Texto.h"

#include <charconv>

namespace orv {

namespace {

// Bytes per GiB, for turning the memory figures into gibibytes.
constexpr long double GIB = 1024.0L * 1024.0L * 1024.0L;

// True only for non-empty text made solely of ASCII digits.
bool soDigitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

// from_chars rejects '+', so one leading '+' is skipped. Empty text, leftover characters or
// overflow give 0: " +42 " gives 42, "4x" gives 0.
int inteiroOuZero(const std::string& texto) {
    const std::string t = trim(texto);
    int n = 0;
    const char* inicio = t.data() + (!t.empty() && t.front() == '+' ? 1 : 0);
    const auto [fim, ec] = std::from_chars(inicio, t.data() + t.size(), n);
    return !t.empty() && ec == std::errc() && fim == t.data() + t.size() ? n : 0;
}

TEnviaErro::TEnviaErro(const TDestinoRemoto& destino, std::optional<TMemoria> memoria)
    : qryBDAux(&cncBDAux), urlIp(urlIpPublico()), fDestino(destino) {
    // A TMemoria handed in is used as it is; only without one is physical memory read here.
    TMemoria mem;
    if (memoria)
        mem = *memoria;
    else
        memoriaFisica(mem);
    MEM_Total = static_cast<long double>(mem.total) / GIB;
    // Available memory is capped at the total, so the amount in use is never negative: total 8 GiB
    // with 10 GiB reported available gives 0.
    MEM_EmUso = static_cast<long double>(mem.total - std::min(mem.total, mem.disponivel)) / GIB;
    std::string erro;
    // The error text is dropped; name and address stay as nomeEIpLocal leaves them.
    nomeEIpLocal(PC_NOME, PC_IP, erro);
}

// The query is closed before its connection.
TEnviaErro::~TEnviaErro() {
    qryBDAux.Close();
    cncBDAux.Disconnect();
}

std::string TEnviaErro::montarInsert(const std::string& processador,
                                     const std::string& ipInternet) const {
    // The serial goes as a number, as the store has always received it; anything else in the
    // setting is quoted so that it can neither break nor change the statement.
    const std::string serie = soDigitos(CFISERCTR) ? CFISERCTR : sqlTexto(CFISERCTR);
    // The values must match the column list below one for one and in order. memoria_disponivel is
    // the total minus the amount in use, with 3 decimals.
    const std::string valores[] = {
        serie,
        sqlTexto(CFINOMCTR),
        "current_date",
        "to_char(current_timestamp, " + sqlTexto("HH24:MI:SS") + " )",
        sqlTexto(caminhoExecutavel()),
        sqlTexto(SISTEMA),
        sqlTexto(VERSAO),
        sqlTexto("Zeos"),
        std::to_string(LJECF),
        std::to_string(LJNCX),
        std::to_string(LJTERM),
        sqlTexto(PC_NOME),
        sqlTexto(arquiteturaSO()),
        sqlTexto(descricaoSO()),
        sqlTexto(processador),
        formatarNumero(static_cast<double>(MEM_Total), 10, 3),
        formatarNumero(static_cast<double>(MEM_Total - MEM_EmUso), 10, 3),
        sqlTexto(PC_IP),
        sqlTexto(ipInternet),
        sqlTexto(BD_Nome),
        sqlTexto(BD_Ip),
        sqlTexto(BD_Conexao),
        sqlTexto(TxtErro),
    };
    std::string sql =
        "INSERT INTO ZVERROS ( cli_serie, cli_nome, data, hora, aplicativo, sistema, versao, "
        "bd_tipoacesso, ljecf, ljncx, ljterm, computador, so_arquitetura, so_versao, "
        "processador, memoria_total, memoria_disponivel, ip_local, ip_internet, bd_nome, bd_ip, "
        "conexao, erro ) VALUES (";
    bool primeiro = true;
    for (const std::string& v : valores) {
        if (!primeiro) sql += ", ";
        sql += v;
        primeiro = false;
    }
    return sql + ")";
}

bool TEnviaErro::Executar() {
    MsgErro.clear();
    try {
        // The processor name is read before connecting. Any exception from here on ends in false
        // with MsgErro set.
        const std::string processador = lerRegistro(
            RaizRegistro::LocalMachine,
            {"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0;ProcessorNameString"})[0];
        // interromper is passed on, so a stop can end the connection attempt.
        conectarRemoto(cncBDAux, fDestino, interromper);
        // The public address only completes the picture: a report is not lost because the
        // echo service is out of reach.
        std::string ipInternet;
        try {
            // Skipped when a stop is already requested; any error leaves the address empty.
            if (!(interromper && interromper())) ipInternet = ipPublico(urlIp);
        } catch (const std::exception&) {
        }
        executarRemoto(qryBDAux, montarInsert(processador, ipInternet));
        return true;
    } catch (const std::exception& e) {
        MsgErro = e.what();
        return false;
    }
}

// The report text is CRLF-separated lines: a header with the client serial and trade name trimmed
// on the right, the two version lines, the operation, the SAT line, then the stored information as
// it is.
std::string montarTxtErro(const TEstadoProcesso& estado, const TRegistroErro& r) {
    const TVDConfig& c = estado.config;
    const std::string crlf = "\r\n";
    return "Orvane v1.0.012 - Erro (Cliente " + trimDireita(estado.serieVD) + " - " +
           trimDireita(estado.nomeFantasia) + ")" + crlf +
           "Versão VD-TXT: " + trim(c.CFIVERCTR_TXT) + "." + trim(c.CFIRLSCTR_TXT) +
           " (Exe:" + trim(c.CFIVEXCTR_TXT) + ")" + crlf +
           "Versão VD-WIN: " + trim(c.CFIVERCTR_WIN) + "." + trim(c.CFIRLSCTR_WIN) +
           " (Exe:" + trim(c.CFIVEXCTR_WIN) + ")" + crlf + "Operação: " + r.CFIORIODE + " - " +
           r.CFIOPEODE + crlf + "SAT: " + r.CFITIPODE + " - " + r.CFISERODE + crlf + r.CFIINFODE;
}

TErroLocal::TErroLocal(TAmbiente& amb) : fAmb(amb) {}

TLoteErro TErroLocal::lerPendente() {
    TLoteErro lote;
    TOrvane_DataModule& dm = fAmb.dm;
    TSatLog& log = fAmb.log;
    const TEstadoProcesso& estado = fAmb.estado;

    // One report per pass, the lowest SR_RECNO first.
    std::string sql =
        "SELECT * FROM ZVODECFI WHERE ( CFIPRCODE = 'EME' ) ORDER BY SR_RECNO LIMIT 1";
    std::string cError;
    // A failed select is logged as a timestamped line, and encontrado stays false, so the later
    // steps do nothing.
    if (!dm.fisSqlSelect(dm.qryErrorLog, sql, cError, true)) {
        log.satlog(TSatLog::formatarLinha(log.agora(), cError), clRed);
        return lote;
    }
    TRegistroErro r;
    try {
        TConsulta& q = dm.qryErrorLog;
        if (q.Eof()) return lote;
        lote.recno = q.FieldByName("SR_RECNO").AsInteger();
        r.CFIORIODE = q.FieldByName("CFIORIODE").AsString();
        r.CFIOPEODE = q.FieldByName("CFIOPEODE").AsString();
        r.CFITIPODE = q.FieldByName("CFITIPODE").AsString();
        r.CFISERODE = q.FieldByName("CFISERODE").AsString();
        r.CFIINFODE = q.FieldByName("CFIINFODE").AsString();
    } catch (const std::exception& e) {
        log.satlog(TSatLog::formatarLinha(log.agora(), e.what()), clRed);
        return lote;
    }
    // Set only after every field of the row was read.
    lote.encontrado = true;
    log.satlog("Enviando LOG de erro...");

    const std::vector<std::string> registro =
        lerRegistro(RaizRegistro::CurrentUser, {"\\SOFTWARE\\Brenholt\\Vendara;EmissorCupomFiscal",
                                                "\\SOFTWARE\\Brenholt\\Vendara;Caixa"});
    // Registry values that are missing or not numeric become 0; the terminal number comes from the
    // emitter setting.
    lote.LJECF = inteiroOuZero(registro[0]);
    lote.LJNCX = inteiroOuZero(registro[1]);
    lote.LJTERM = inteiroOuZero(estado.emissor);
    lote.CFISERCTR = estado.config.CFISERCTR;
    lote.CFINOMCTR = estado.config.CLIENTE;
    lote.BD_Nome = dm.banco;
    lote.BD_Ip = dm.host;
    lote.TxtErro = montarTxtErro(estado, r);
    // The destination is the errors entry of the ini file.
    lote.destino = lerRemotos(estado.pastaBase + "Orvane.ini", estado.desenvolvimento).erros;
    lote.memoria = memoria;
    lote.urlIp = urlIpPublico();
    return lote;
}

void TErroLocal::enviar(TLoteErro& lote, const std::function<bool()>& parar) {
    if (!lote.encontrado) return;
    // Built on the worker thread from the copied fields, with the lot's memory figures.
    TEnviaErro envio(lote.destino, lote.memoria);
    envio.CFISERCTR = lote.CFISERCTR;
    envio.CFINOMCTR = lote.CFINOMCTR;
    envio.LJECF = lote.LJECF;
    envio.LJNCX = lote.LJNCX;
    envio.LJTERM = lote.LJTERM;
    envio.BD_Nome = lote.BD_Nome;
    envio.BD_Ip = lote.BD_Ip;
    envio.TxtErro = lote.TxtErro;
    envio.urlIp = lote.urlIp;
    envio.interromper = parar;
    lote.enviado = envio.Executar();
    // Counted as interrupted only when the send failed and a stop is requested at that moment.
    lote.interrompido = !lote.enviado && parar && parar();
    lote.MsgErro = envio.MsgErro;
}

void TErroLocal::concluir(TLoteErro& lote) {
    // An interrupted send keeps the row for the next pass. Otherwise the row is deleted whether or
    // not the store took it, and MsgErro is not logged here.
    if (!lote.encontrado || lote.interrompido) return;
    TSatLog& log = fAmb.log;
    if (const std::string l = linhaCriptografia(lote.destino, "erros"); !l.empty()) log.satlog(l);
    if (lote.enviado) log.satlog("Ok.");
    std::string cError;
    if (!fAmb.dm.fisSqlUpdate("DELETE FROM ZVODECFI WHERE SR_RECNO = " + std::to_string(lote.recno),
                              cError, true))
        log.satlog(TSatLog::formatarLinha(log.agora(), cError), clRed);
}

// Needs no guard of its own: enviar and concluir both return at once when no row was found.
void TErroLocal::Sincronizar() {
    TLoteErro lote = lerPendente();
    enviar(lote);
    concluir(lote);
}

} // namespace orv

/*
 * Turns marked rows of the local queue table ZVNFCCFI into INSERT statements for ZVXMLNFE, sends
 * them to the remote store and writes the outcome back to the queue and the log. One pass passes a
 * single TLoteBackup through three calls in a fixed order. lerPendentes copies up to five rows,
 * parses their XML, marks unusable rows 'X' and builds one TCupomBackup per coupon plus a message
 * slot for each row. enviar then sends each coupon on its own connection. concluir clears the
 * marker of each coupon the store took and logs one summary, using the message indices built by
 * lerPendentes, so it needs the lot from the same pass.
 */
#include "workers/Backup.h"

#include "cfe/CFe.h"
#include "cfe/CFeCanc.h"
#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "support/DataHora.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <algorithm>
#include <charconv>

namespace orv {

namespace {

// The emitter number as an SQL value: the number itself when it is one; any other text quoted,
// so that a stray character typed on the configuration page can only make the select fail.
std::string emissorSql(const std::string& emissor) {
    // Trimmed first. from_chars takes an optional '-' but no '+' and no inner spaces, so "12" goes
    // out bare, while "12a", "+12" and empty text go through sqlTexto.
    const std::string e = trim(emissor);
    long long n = 0;
    const auto [fim, ec] = std::from_chars(e.data(), e.data() + e.size(), n);
    if (!e.empty() && ec == std::errc() && fim == e.data() + e.size()) return e;
    return sqlTexto(e);
}

// Date and time are separate values, formatted as "yyyy-mm-dd" and "hh:nn:ss" and joined with one
// space.
std::string dataHora(TDateTime data, TDateTime hora) {
    return formatarDataHora("yyyy-mm-dd", data) + " " + formatarDataHora("hh:nn:ss", hora);
}

// A copy of one queue row. marcador is the first character of CFIBK1NFC, or ' ' when the column is
// empty.
struct TLinhaBackup {
    std::int64_t recno = 0;
    char marcador = ' ';
    std::string xml, xmlCanc;
};

} // namespace

std::string montarInsertBackup(const std::string& cnpj, const std::string& tipo,
                               const std::string& xmlVenda, bool cancelamento, const TCFe& cfe,
                               const canc::TCFeCanc& canc) {
    // Only the date and the version follow the cancellation. Key, customer, serial, number, name
    // and total always come from cfe, so the sale XML must be loaded even for a 'C' row.
    const std::string data = cancelamento ? dataHora(canc.ide.dEmi(), canc.ide.hEmi())
                                          : dataHora(cfe.ide.dEmi(), cfe.ide.hEmi());
    // The cancellation's version is already a double, while the sale's is a Currency and is
    // converted.
    const double versao = cancelamento ? canc.infCFe.versao : cfe.infCFe.versao.paraDouble();
    std::string sql = "INSERT INTO ZVXMLNFE (CFICGCXML,CFIDTEXML,CFIARQXML,CFICHVXML,CFICNDXML,"
                      "CFIVERXML,CFINSEXML,CFINUMXML,CFINCLXML,CFIVALXML,CFIOPEXML,CFITIPXML) "
                      "VALUES (";
    sql += sqlTexto(cnpj) + ",";
    sql += sqlTexto(data) + ",";
    // Mode 0 here, against mode 1 when lerPendentes read the row.
    sql += sqlTexto(trocarEspeciais(xmlVenda, 0)) + ",";
    sql += sqlTexto(cfe.infCFe.ID) + ",";
    sql += sqlTexto(cfe.Dest.CNPJCPF) + ",";
    // The formatted version is cut to at most 8 characters; the name below is cut to 40.
    sql += sqlTexto(cortarCaracteres(formatarNumeroGeral(versao), 8)) + ",";
    sql += sqlTexto(std::to_string(cfe.ide.nserieSAT)) + ",";
    // The coupon number and, below, the total go unquoted as numbers; the SAT serial is quoted
    // text.
    sql += std::to_string(cfe.ide.nCFe) + ",";
    sql += sqlTexto(cortarCaracteres(cfe.Dest.xNome, 40)) + ",";
    sql += formatarNumeroGeral(cfe.Total.vCFe.paraDouble()) + ",";
    sql += sqlTexto(cancelamento ? "C" : " ") + ",";
    sql += sqlTexto(tipo) + ")";
    return sql;
}

namespace {

// Sends one coupon; `semConexao` tells a store out of reach from a statement it refused.
bool enviarCupom(const TDestinoRemoto& destino, TCupomBackup& cupom, bool& semConexao,
                 const std::function<bool()>& parar = {}) {
    // The result fields are reset first, so a coupon sent again carries nothing from an earlier
    // try.
    cupom.tentado = true;
    cupom.enviado = false;
    cupom.erro.clear();
    semConexao = false;
    TConexao conexao;
    TConsulta consulta(&conexao);
    try {
        // semConexao stays true only while connecting. A throw from conectarRemoto leaves it true.
        // A throw from executarRemoto leaves it false unless the connection has dropped by then.
        semConexao = true;
        conectarRemoto(conexao, destino, parar);
        semConexao = false;
        executarRemoto(consulta, cupom.insert);
        cupom.enviado = true;
    } catch (const std::exception& e) {
        semConexao = semConexao || !conexao.Connected();
        cupom.erro = std::string("Erro: ") + e.what();
    }
    // The exception is caught, so both are closed on success and on failure.
    consulta.Close();
    conexao.Disconnect();
    return cupom.enviado;
}

} // namespace

// Same as one coupon of enviar, but with no stop callback and the connection flag thrown away.
bool enviarBackupXML(const TDestinoRemoto& destino, TCupomBackup& cupom) {
    bool semConexao = false;
    return enviarCupom(destino, cupom, semConexao);
}

TBackupXML::TBackupXML(TAmbiente& amb) : fAmb(amb) {}

bool TBackupXML::marcarBackup(std::int64_t recno, char marcador, char anterior,
                              std::string& cError) {
    // The extra condition on the old marker means a row whose marker changed since it was read
    // (say 'E' to 'C') is left alone. The return value only says whether executarSql threw, not
    // how many rows changed.
    const std::string sql =
        "UPDATE ZVNFCCFI SET CFIBK1NFC = " + sqlTexto(std::string(1, marcador)) +
        " WHERE SR_RECNO = " + std::to_string(recno) +
        " AND CFIBK1NFC = " + sqlTexto(std::string(1, anterior));
    TOrvane_DataModule& dm = fAmb.dm;
    try {
        dm.executarSql(dm.qryServer, sql, true, true, true);
        return true;
    } catch (const std::exception& e) {
        cError = e.what();
        return false;
    }
}

TLoteBackup TBackupXML::lerPendentes() {
    TLoteBackup lote;
    const TEstadoProcesso& estado = fAmb.estado;
    // With the backup off the lot stays inactive, and Sincronizar stops after this step.
    if (estado.desativaBackup) return lote;
    TOrvane_DataModule& dm = fAmb.dm;
    TSatLog& log = fAmb.log;

    // Only this emitter's SAT rows marked 'E' or 'C', the five lowest SR_RECNO first.
    std::string sql = "SELECT * FROM ZVNFCCFI WHERE CFIBK1NFC IN ( 'E', 'C' ) AND "
                      "CFITIPNFC = 'SAT' AND CFIECFNFC = " +
                      emissorSql(estado.emissor) + " ORDER BY SR_RECNO LIMIT 5";
    std::string cError;
    // A failed select is logged and the lot stays inactive, so nothing is sent or marked.
    if (!dm.fisSqlSelect(dm.qryBackup, sql, cError, false)) {
        log.satlog(cError, clRed);
        return lote;
    }
    // The rows are copied before anything is logged: a log call lets other events run.
    std::vector<TLinhaBackup> linhas;
    try {
        for (dm.qryBackup.First(); !dm.qryBackup.Eof(); dm.qryBackup.Next()) {
            TLinhaBackup l;
            l.recno = dm.qryBackup.FieldByName("SR_RECNO").AsInteger();
            const std::string m = dm.qryBackup.FieldByName("CFIBK1NFC").AsString();
            l.marcador = m.empty() ? ' ' : m.front();
            l.xml = dm.qryBackup.FieldByName("CFIXMLNFC").AsString();
            l.xmlCanc = dm.qryBackup.FieldByName("CFIXMCNFC").AsString();
            linhas.push_back(std::move(l));
        }
    } catch (const std::exception& e) {
        log.satlog(e.what(), clRed);
        return lote;
    }
    // ativo is set only once the rows are in memory. The destination comes from the backup entry
    // of the ini file.
    lote.ativo = true;
    lote.destino = lerRemotos(estado.pastaBase + "Orvane.ini", estado.desenvolvimento).backup;

    // A row whose marker cannot be set ends the pass: it waits for the next one.
    auto marcar = [&](const TLinhaBackup& l, char marcador) {
        std::string erro;
        // The marker the row was read with is the required old value.
        if (marcarBackup(l.recno, marcador, l.marcador, erro)) return true;
        log.satlog(erro, clRed);
        return false;
    };

    for (const TLinhaBackup& l : linhas) {
        // An issued row with blank XML is marked 'X' without any message.
        if (l.marcador == 'E' && trim(l.xml).empty()) {
            if (!marcar(l, 'X')) break;
            continue;
        }
        // Mode 1 yields the sale XML without the storage substitutions, the form
        // montarInsertBackup expects.
        const std::string xmlVenda = trocarEspeciais(l.xml, 1);
        TCFe cfe;
        TCFeCanc canc;
        bool carregado = false;
        try {
            // First tried as UTF-8 converted to ANSI. If that throws, cfe is cleared and the text
            // is retried through textoParaUtf8. Only if both fail is the row unusable.
            cfe.SetXMLString(utf8ParaAnsi(xmlVenda));
            carregado = true;
        } catch (const std::exception&) {
            try {
                cfe.Clear();
                cfe.SetXMLString(textoParaUtf8(xmlVenda));
                carregado = true;
            } catch (const std::exception&) {
            }
        }
        // A coupon number of 0 counts as not loaded. The message has cupom -1 and reenviar false,
        // and the row is marked 'X'.
        if (!carregado || cfe.ide.nCFe == 0) {
            const std::string msg = "Erro: não foi possível carregar o XML!";
            log.satlog("Erro: " + msg, clRed);
            lote.mensagens.push_back({-1, msg, false});
            if (!marcar(l, 'X')) break;
            continue;
        }
        const std::string xmlCanc = trocarEspeciais(l.xmlCanc, 1);
        const bool cancelamento = l.marcador == 'C';
        if (cancelamento && trim(xmlCanc).empty()) {
            if (!marcar(l, 'X')) break;
            continue;
        }
        if (cancelamento) {
            // An unreadable cancellation XML is not marked. The row keeps 'C' and is read again
            // next pass, and reenviar true keeps its error from being hidden in concluir.
            try {
                canc.SetXMLString(utf8ParaAnsi(xmlCanc));
            } catch (const std::exception& e) {
                lote.mensagens.push_back({-1, std::string("Erro: ") + e.what(), true});
                continue;
            }
        }
        TCupomBackup cupom;
        cupom.recno = l.recno;
        cupom.marcador = l.marcador;
        cupom.insert =
            montarInsertBackup(estado.config.CFINCGCTR, "SAT", xmlVenda, cancelamento, cfe, canc);
        log.satlog("Gerando backup do XML...(SAT)");
        // The slot index is cupons.size() before the push, so it equals the index the coupon gets.
        lote.mensagens.push_back({static_cast<int>(lote.cupons.size()), {}, false});
        lote.cupons.push_back(std::move(cupom));
    }
    return lote;
}

void TBackupXML::enviar(TLoteBackup& lote, const std::function<bool()>& parar) {
    // Holds the first connection error of the lot; once set, every later coupon gets this text
    // without a try.
    std::string foraDeAlcance;
    for (TCupomBackup& cupom : lote.cupons) {
        if (parar && parar()) break;
        if (!foraDeAlcance.empty()) {
            // The store did not answer for the coupon before: the same for this one.
            cupom.tentado = true;
            cupom.erro = foraDeAlcance;
            continue;
        }
        bool semConexao = false;
        if (enviarCupom(lote.destino, cupom, semConexao, parar)) continue;
        // A failure caused by the stop counts as not tried. concluir skips its message, and the
        // queue row keeps its marker because only sent coupons are marked.
        if (parar && parar()) {
            // Given up because the worker is stopping: no attempt, the row waits as it was.
            cupom.tentado = false;
            break;
        }
        // Only a connection failure stops later sends. A statement the store refused lets the next
        // coupon be tried.
        if (semConexao) foraDeAlcance = cupom.erro;
    }
}

void TBackupXML::concluir(TLoteBackup& lote) {
    if (!lote.ativo) return;
    TSatLog& log = fAmb.log;
    // The encryption line of the backup destination is logged only when linhaCriptografia returns
    // text.
    if (const std::string l = linhaCriptografia(lote.destino, "backup"); !l.empty()) log.satlog(l);
    for (const TCupomBackup& cupom : lote.cupons) {
        std::string erro;
        // Only sent coupons are set to ' ', and only while the row still holds the marker they
        // were read with.
        if (cupom.enviado && !marcarBackup(cupom.recno, ' ', cupom.marcador, erro))
            log.satlog(erro, clRed);
    }
    // The pass ends with the message of its last row. A row that stays marked for a later pass
    // is never hidden behind the "Ok" of a row after it: its error is logged instead.
    std::string ultima;
    std::vector<std::string> falhas;
    // Example: slots ['X' row message, coupon 0 sent, coupon 1 out of reach, coupon 2 given the
    // same out-of-reach text]. ultima ends as coupon 2's error, and falhas holds that text once.
    // So one error line is logged and no "Ok". Rows marked 'X' never enter falhas.
    for (const TLoteBackup::TMensagem& m : lote.mensagens) {
        std::string texto = m.texto;
        bool reenviar = m.reenviar;
        if (m.cupom >= 0) {
            const TCupomBackup& cupom = lote.cupons[static_cast<std::size_t>(m.cupom)];
            if (!cupom.tentado) continue; // the worker was stopped before it
            texto = cupom.enviado ? "Ok" : "Erro: " + cupom.erro;
            reenviar = !cupom.enviado;
        }
        ultima = texto;
        if (reenviar && std::find(falhas.begin(), falhas.end(), texto) == falhas.end())
            falhas.push_back(texto);
    }
    if (falhas.empty()) {
        log.satlog(ultima);
    } else {
        for (const std::string& f : falhas)
            log.satlog(f);
    }
}

// All three steps run on the calling thread, and enviar gets no stop callback.
void TBackupXML::Sincronizar() {
    TLoteBackup lote = lerPendentes();
    if (!lote.ativo) return;
    enviar(lote);
    concluir(lote);
}

} // namespace orv

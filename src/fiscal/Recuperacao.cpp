/*
 * Settles the marks left when a sale or cancellation was sent to the SAT but its result was never
 * recorded. resolverMarcas takes each mark not waiting for a retry, asks the device by the mark's
 * session number and, failing that, looks for the saved authorised or cancellation XML. The
 * outcome is Gravada (result written to the queue row and the mark deleted), NaoFeita (mark
 * deleted, the row may be sent again) or Mantida (mark kept with its reason). carregarUltimoXml,
 * procurarCancelamento and the session query leave what they load in the SAT component's CFe or
 * CFeCanc, which the callers then read.
 */
#include "fiscal/Recuperacao.h"

#include "db/DataModule.h"
#include "fiscal/AtualizacaoPedidos.h"
#include "fiscal/DadosFila.h"
#include "fiscal/Cancelamento.h"
#include "fiscal/Emissao.h"
#include "fiscal/Etapas.h"
#include "fiscal/ImportacaoVenda.h"
#include "sat/OrvSAT.h"
#include "support/Arquivos.h"
#include "support/DataHora.h"
#include "support/Formatacao.h"
#include "support/Log.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orv {

namespace {

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool existe(const std::string& caminho) {
    std::error_code ec;
    return std::filesystem::is_regular_file(caminhoFs(caminho), ec);
}

std::string lerArquivo(const std::filesystem::path& p) {
    // Reads the whole file in binary; a file that cannot be opened gives an empty string.
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The item records of a sale from the INI text it was sent with; a text that cannot be imported
// leaves them out (logged).
std::vector<TICF> itensDaOperacao(TAmbiente& amb, const TDadosFila& fila) {
    // satCarregaVenda reads a file, so the text is written to SATrecupera.ini in the program
    // folder and deleted once the import ran. The document is a scratch TCFe, so the component's
    // CFe is untouched.
    TCargaVenda carga;
    const std::string ini = amb.estado.pastaBase + "SATrecupera.ini";
    std::string erro;
    bool ok = false;
    if (salvarTexto(ini, fila.CFICMDFIS)) {
        TCFe cfe;
        try {
            ok = satCarregaVenda(ini, fila, amb.estado.config, cfe, carga, erro);
        } catch (const std::exception& e) {
            erro = e.what();
        }
        apagarArquivo(ini);
    }
    // Any failure gives no items: the coupon is still recorded, only without its ZVICFCFI rows.
    if (!ok) {
        amb.log.satlog("Itens da operação não recuperados: " + erro, clRed);
        return {};
    }
    return carga.listaICF;
}

// Gravada: the outcome is in the database and the mark is gone. NaoFeita: the device did not
// execute the command. Mantida: the outcome is unproven or unwritten, and cMotivo says why.
enum class TDesfecho { Gravada, NaoFeita, Mantida };


// The device's answer for the marked session: its return code, or 0 with the reason when the
// device could not be asked.
int consultarSessao(TAmbiente& amb, const TMarcaVoo& m, std::string& cMotivo) {
    // The query replaces what the component holds: after 6000 its CFe is that session's coupon,
    // after 7000 its CFeCanc is the cancellation. The 0 on failure means not asked, not a device
    // code.
    try {
        amb.sat.ConsultarNumeroSessao(m.sessao);
        return amb.sat.Resposta().codigoDeRetorno();
    } catch (const std::exception& e) {
        cMotivo = "o SAT não respondeu pela sessão " + std::to_string(m.sessao) + " (" +
                  e.what() + ")";
        return 0;
    }
}

// Works on the coupon the component holds now in CFe, as loaded by the session query or by
// carregarUltimoXml, so callers load it just before.
TDesfecho gravarVendaDaMarca(TAmbiente& amb, const TSATInfo& info, TMarcaVoo& m, int& nCupom,
                             std::string& cMotivo) {
    TCFe& cfe = amb.sat.CFe();
    const std::string K = trim(cfe.infCFe.ID);
    TDadosFila fila;
    TEstadoFila est;
    std::string erro;
    // lerFila fails with an empty error when the row is gone, which picks the longer message.
    if (!lerFila(amb, m.fila, fila, est, erro)) {
        cMotivo = erro.empty() ? "a linha " + std::to_string(m.fila) +
                                     " da fila não existe mais; o cupom " + K +
                                     " da sessão " + std::to_string(m.sessao) + " não foi registrado"
                               : erro;
        return TDesfecho::Mantida;
    }
    // Same key: an earlier attempt already recorded it, so only the mark is deleted. Another key:
    // the row has a different coupon, and this one stays pending rather than overwrite it.
    if (est.lEmitida) {
        if (trim(est.cChave) == K) {
            if (!amb.dm.fisSqlUpdate(sqlApagarMarca(m), erro)) {
                cMotivo = erro;
                return TDesfecho::Mantida;
            }
            nCupom = est.nCupom;
            return TDesfecho::Gravada;
        }
        cMotivo = "a operação " + nomeOperacao(fila) + " já tem o cupom " + std::to_string(est.nCupom) +
                  "; o cupom " + K + " da sessão " + std::to_string(m.sessao) +
                  " é um segundo cupom dela e não foi registrado";
        return TDesfecho::Mantida;
    }
    // R, the device's coupon number, fills CFINCFNFC and, padded to 15 digits, CFIRECNFC: 1234
    // gives 000000000001234. The update touches the row only while CFIDATNFC is still null.
    const int R = cfe.ide.nCFe;
    const TDateTime D = cfe.ide.dEmi();
    // A cancellation Vendara queued meanwhile stays queued, now with the coupon it cancels.
    std::string script = sqlExigirLinhas(
        "UPDATE ZVNFCCFI SET CFIPRCNFC = CASE WHEN CFIPRCNFC = 'CN' THEN 'CN' ELSE 'CE' END, "
        "CFINCFNFC = " + std::to_string(R) + ", CFIDGVNFC = " + sqlI(cfe.ide.cDV) +
            ", CFINUMNFC = " + sqlI(cfe.ide.cNF) + ", CFITPENFC = '1', CFIVALNFC = " +
            sqlN(cfe.Total.vCFe) + ", CFIDATNFC = " + sqlD(D) + ", CFIHORNFC = " +
            sqlH(cfe.ide.hEmi()) + ", CFICHVNFC = " + sqlC(cfe.infCFe.ID) +
            ", CFIRECNFC = " + sqlC(formatarNumeroZeros(R, 15)) +
            ", CFISTANFC = 6000, CFIVSWNFC = '" + VERSAO_PROGRAMA +
            "', CFIXMLNFC = " + sqlC(trocarEspeciais(cfe.AsXMLString(), 0)) +
            ", CFIBK1NFC = 'E' WHERE SR_RECNO = " + sqlI(m.fila) +
            " AND CFIDATNFC IS NULL RETURNING 1",
        1, "A operação " + nomeOperacao(fila) + " mudou durante a gravação do cupom");
    // The items of the sale that was sent, not of whatever text the row holds now.
    TDadosFila enviada = fila;
    enviada.CFICMDFIS = m.comando;
    // Each item gets the coupon number R before its insert; the values of the queue row fill the
    // rest.
    for (TICF item : itensDaOperacao(amb, enviada)) {
        item.CFINCFICF = R;
        script += sqlInsercaoItem(item);
    }
    // The post-emission statements are appended to the same script, so coupon, items, origin
    // updates, control row and mark deletion go in one fisSqlUpdate call.
    if (!sqlPosEmissao(amb, script, fila.CFIORIFIS, fila.CFIOPEFIS, fila.CFINLJFIS,
                       fila.CFISERFIS, D, R, fila.CFIECFFIS, erro)) {
        cMotivo = erro;
        return TDesfecho::Mantida;
    }
    // The control row of this device's serial gets a blank status and the device's last issued
    // key.
    script += "UPDATE ZVCCECFI SET CFISTACCE = '  ', CFIUCHCCE = " + sqlC(trim(info.ULTIMO_CFE)) +
              " WHERE " + whereControle(amb.estado.config, info.NSERIE) + ";";
    // Deleting the mark comes last in the script, so the mark goes only with the rest of it.
    script += sqlApagarMarca(m);
    if (!amb.dm.fisSqlUpdate(script, erro)) {
        cMotivo = "o cupom " + K + " da operação " + nomeOperacao(fila) + " não foi gravado: " + erro;
        return TDesfecho::Mantida;
    }
    amb.log.satlog("Cupom " + std::to_string(R) + " registrado na operação " + nomeOperacao(fila) +
                       ".",
                   clBlue);
    nCupom = R;
    return TDesfecho::Gravada;
}

TDesfecho resolverVenda(TAmbiente& amb, const TSATInfo& info, TMarcaVoo& m, int& nCupom,
                        std::string& cMotivo) {
    const std::string K = trim(info.ULTIMO_CFE);
    // Nothing issued on the device since the mark: the sale was never authorised.
    if (K == m.ultimo) return TDesfecho::NaoFeita;
    // Example: c = 6010 gives 6010 / 1000 = 6 and is not 6098, so NaoFeita. A c of 6098, 0 or any
    // other code falls through to the saved-file check.
    const int c = consultarSessao(amb, m, cMotivo);
    if (c == 6000) {
        // A 6000 for a different coupon is not taken as this sale; cMotivo says so, and the saved
        // files are still tried.
        if (mesmaVenda(amb.sat.CFe(), m.entrada))
            return gravarVendaDaMarca(amb, info, m, nCupom, cMotivo);
        cMotivo = "a sessão " + std::to_string(m.sessao) + " do SAT tem outro cupom (" +
                  amb.sat.CFe().infCFe.ID + "), não a venda enviada";
    } else if (c == 11003 || (c / 1000 == 6 && c != 6098)) {
        // The device never heard of the session, or refused the sale: no coupon exists.
        return TDesfecho::NaoFeita;
    } else if (c != 0) {
        cMotivo = "o SAT respondeu " + std::to_string(c) + " pela sessão " + std::to_string(m.sessao);
    }
    // The saved authorised file of the device's last coupon, when it is this very sale and no
    // row holds it yet (two rows may sell the same things).
    if (carregarUltimoXml(amb, K) && mesmaVenda(amb.sat.CFe(), m.entrada)) {
        TConsulta q(&amb.dm.cncSelect);
        std::string sql = "SELECT COUNT(*) AS N FROM ZVNFCCFI WHERE TRIM( CFICHVNFC ) = " + sqlC(K);
        std::string erro;
        // The count keeps a key from being recorded on two rows. A failed select keeps the mark.
        if (amb.dm.fisSqlSelect(q, sql, erro) && q.FieldByName("N").AsInteger() == 0)
            return gravarVendaDaMarca(amb, info, m, nCupom, cMotivo);
    }
    // Mantida carries cMotivo from the branches above, or empty, which resolverMarcas replaces
    // with a general reason.
    return TDesfecho::Mantida;
}

TDesfecho resolverCancelamento(TAmbiente& amb, TMarcaVoo& m, std::string& cMotivo) {
    // feito means the cancellation exists on the device. comDocumento means CFeCanc holds its
    // document, which is passed on to gravarCancelamentoFila.
    const int c = consultarSessao(amb, m, cMotivo);
    bool feito = false, comDocumento = false;
    // 7000 counts only when the cancelled key equals the mark's. Example: c = 7004 is in the 7000s
    // but is neither 7000 nor 7098, so the rejection code decides, and anything but 1218 gives
    // NaoFeita.
    if (c == 7000 && amb.sat.CFeCanc().infCFe.chCanc == m.chave) {
        feito = comDocumento = true;
    } else if (c / 1000 == 7 && c != 7000 && c != 7098) {
        if (rejeicaoSAT(amb.sat) != "1218") return TDesfecho::NaoFeita;
        // "Already cancelled" for this very key: the cancellation exists on the device.
        feito = true;
        // Without the earlier cancellation's document, feito stays true and the row is written
        // with no document.
        comDocumento = procurarCancelamento(amb, m.chave);
    } else if (c == 11003) {
        return TDesfecho::NaoFeita;
    } else if (c != 0) {
        cMotivo = "o SAT respondeu " + std::to_string(c) + " pela sessão " + std::to_string(m.sessao);
    }
    // With no answer or another code, the saved files and the last fiscal session can still prove
    // the cancellation.
    if (!feito && procurarCancelamento(amb, m.chave)) feito = comDocumento = true;
    if (!feito) return TDesfecho::Mantida;
    TDadosFila fila;
    TEstadoFila est;
    std::string erro;
    if (!lerFila(amb, m.fila, fila, est, erro)) {
        cMotivo = erro.empty() ? "a linha " + std::to_string(m.fila) + " da fila não existe mais" : erro;
        return TDesfecho::Mantida;
    }
    // The row already has its cancellation date, so only the mark is removed.
    if (est.lCancelada) {
        if (!amb.dm.fisSqlUpdate(sqlApagarMarca(m), erro)) {
            cMotivo = erro;
            return TDesfecho::Mantida;
        }
        return TDesfecho::Gravada;
    }
    int K = 0;
    // The mark's deletion is handed to gravarCancelamentoFila to go with the cancellation's own
    // statements, and K comes back to be counted.
    if (!gravarCancelamentoFila(amb, fila, m.comando, comDocumento ? &amb.sat.CFeCanc() : nullptr,
                                sqlApagarMarca(m), K, erro)) {
        cMotivo = "o cancelamento da operação " + nomeOperacao(fila) + " não foi gravado: " + erro;
        return TDesfecho::Mantida;
    }
    contarCupom(amb, K, true);
    return TDesfecho::Gravada;
}

} // namespace

std::string sqlInsercaoItem(const TICF& i) {
    // Columns and values follow the same order: texts through sqlC, integers through sqlI,
    // decimals through sqlN. CFICPRICF is not written.
    return "INSERT INTO ZVICFCFI (CFITIPICF, CFINSEICF, CFINCFICF, CFIECFICF, CFIORIICF, "
           "CFIOPEICF, CFINLJICF, CFIPROICF, CFIDESICF, CFIEMBICF, CFICORICF, CFIPRCICF, "
           "CFIQTDICF, CFITRIICF, CFICSOICF, CFIICMICF, CFIBICICF, CFIVICICF, CFINOPICF, "
           "CFISPIICF, CFIAPIICF, CFIBPIICF, CFIVPIICF, CFISCOICF, CFIACOICF, CFIBCOICF, "
           "CFIVCOICF, CFIRDSICF, CFIRACICF, CFINCMICF ) VALUES ( " +
           sqlC(i.CFITIPICF) + ", " + sqlC(i.CFINSEICF) + ", " + sqlI(i.CFINCFICF) + ", " +
           sqlI(i.CFIECFICF) + ", " + sqlC(i.CFIORIICF) + ", " + sqlI(i.CFIOPEICF) + ", " +
           sqlI(i.CFINLJICF) + ", " + sqlC(i.CFIPROICF) + ", " + sqlC(i.CFIDESICF) + ", " +
           sqlC(i.CFIEMBICF) + ", " + sqlC(i.CFICORICF) + ", " + sqlN(i.CFIPRCICF) + ", " +
           sqlN(i.CFIQTDICF) + ", " + sqlC(i.CFITRIICF) + ", " + sqlC(i.CFICSOICF) + ", " +
           sqlN(i.CFIICMICF) + ", " + sqlN(i.CFIBICICF) + ", " + sqlN(i.CFIVICICF) + ", " +
           sqlC(i.CFINOPICF) + ", " + sqlC(i.CFISPIICF) + ", " + sqlN(i.CFIAPIICF) + ", " +
           sqlN(i.CFIBPIICF) + ", " + sqlN(i.CFIVPIICF) + ", " + sqlC(i.CFISCOICF) + ", " +
           sqlN(i.CFIACOICF) + ", " + sqlN(i.CFIBCOICF) + ", " + sqlN(i.CFIVCOICF) + ", " +
           sqlN(i.CFIRDSICF) + ", " + sqlN(i.CFIRACICF) + ", " + sqlC(i.CFINCMICF) + " );";
}

bool sqlPosEmissao(TAmbiente& amb, std::string& cScript, const std::string& cOrigem,
                   std::int64_t nOperacao, std::int64_t nLoja, const std::string& cSerie,
                   TDateTime dData, std::int64_t nCupom, std::int64_t nEmissor,
                   std::string& cError) {
    // Appends the statements that mark the originating operation as emitted. It fails only when
    // the linked-order statements cannot be built. Orders (origin PED) take their own path with
    // the PET code read now; every other origin also updates linked orders and registers an FCO
    // update for the operation and shop.
    const TVDConfig& cfg = amb.estado.config;
    if (cOrigem == "PED") {
        const std::int64_t pet = codigoPET(amb.dm, nOperacao, nLoja);
        sqlEmissaoPedido(cScript, cfg, nOperacao, nLoja, "", cSerie, dData, nCupom, nEmissor, pet);
        return true;
    }
    sqlEmissaoOrigem(cScript, cOrigem, nOperacao, "", cSerie, dData, nCupom, nEmissor, nLoja);
    if (!sqlPedidosVinculados(amb.dm, cfg, cScript, cOrigem, false, dData, nEmissor, nCupom, cSerie,
                              nLoja, nOperacao, cError))
        return false;
    registrarAtualizacao(cScript, cfg, "FCO", chaveAtualizacao(nOperacao, nLoja));
    return true;
}

bool carregarUltimoXml(TAmbiente& amb, const std::string& cChave) {
    // Searches the day folders for Enviados/AD<key>.xml. The first complete file of that key wins
    // and stays loaded in the component's CFe.
    for (const auto& dia : pastasDiaSAT(amb.estado.pastaBase)) {
        const std::string arq = dia + "Enviados/AD" + cChave + ".xml";
        if (!existe(arq)) continue;
        // A file cut short (written before saves were atomic, or damaged on the disk) or holding
        // another coupon is no evidence: the caller then asks the device.
        TCFe& cfe = amb.sat.CFe();
        try {
            // Accepted only when the loaded ID equals the key and the original XML, trimmed, ends
            // with </CFe>.
            if (cfe.LoadFromFile(arq) && cfe.infCFe.ID == cChave &&
                terminaCom(trim(cfe.XMLOriginal()), "</CFe>"))
                return true;
        } catch (const std::exception& e) {
            amb.log.satlog("Arquivo " + arq + " ilegível; descartado: " + e.what(), clBlack);
            continue;
        }
        amb.log.satlog("Arquivo " + arq + " incompleto ou de outro cupom; descartado.", clBlack);
    }
    return false;
}

bool procurarCancelamento(TAmbiente& amb, const std::string& cChCanc, TDateTime dDesde) {
    namespace fs = std::filesystem;
    // A day of margin: the folders follow this machine's clock, the emission the device's.
    const std::string primeiroDia = dDesde > 0 ? formatarDataHora("YY-MM-DD", dDesde - 1) : "";
    // Saved files first: they cost no device command.
    for (const auto& dia : pastasDiaSAT(amb.estado.pastaBase)) {
        const std::string nomeDia =
            textoDeCaminho(fs::path(caminhoFs(dia)).parent_path().filename());
        // The first folder whose name sorts before the bound ends the search of saved files.
        if (nomeDia < primeiroDia) break;
        std::error_code ec;
        for (fs::directory_iterator it(caminhoFs(dia + "Cancelados"), ec), fim; !ec && it != fim;
             it.increment(ec)) {
            const std::string nome = textoDeCaminho(it->path().filename());
            if (!comecaCom(nome, "ADC") || !terminaCom(nome, ".xml")) continue;
            // A plain text search comes first, so only files holding the key are parsed.
            if (lerArquivo(it->path()).find(cChCanc) == std::string::npos) continue;
            try {
                if (amb.sat.CFeCanc().LoadFromFile(textoDeCaminho(it->path())) &&
                    amb.sat.CFeCanc().infCFe.chCanc == cChCanc)
                    return true;
            } catch (const std::exception&) {
            }
        }
    }
    TOrvSAT& sat = amb.sat;
    auto avaliar = [&]() {
        return sat.Resposta().codigoDeRetorno() == 7000 && sat.CFeCanc().infCFe.chCanc == cChCanc;
    };
    try {
        // Only the last fiscal session is asked, so an older cancellation that is missing from the
        // saved files is not found.
        sat.ConsultarUltimaSessaoFiscal();
        if (avaliar()) return true;
    } catch (const std::exception& e) {
        amb.log.satlog(std::string("Consulta da última sessão fiscal falhou: ") + e.what(),
                       clBlack);
    }
    return false;
}

bool lerFila(TAmbiente& amb, std::int64_t nRecno, TDadosFila& fila, TEstadoFila& estado,
             std::string& cError) {
    // Fails with cError from the select, or with cError empty when no row has this SR_RECNO. fila
    // and estado are written only when the row exists.
    cError.clear();
    TConsulta q(&amb.dm.cncSelect);
    std::string sql =
        "SELECT SR_RECNO, CFITIPNFC, CFINSENFC, CFIORINFC, CFIOPENFC, CFINLJNFC, CFIECFNFC, "
        "CFINCFNFC, CFIDATNFC, CFIDTCNFC, CFICHVNFC, CFIPRCNFC FROM ZVNFCCFI WHERE SR_RECNO = " +
        sqlI(nRecno);
    if (!amb.dm.fisSqlSelect(q, sql, cError)) return false;
    if (q.IsEmpty()) return false;
    fila = {};
    fila.SR_RECNO = nRecno;
    fila.CFITIPFIS = q.FieldByName("CFITIPNFC").AsString();
    fila.CFISERFIS = q.FieldByName("CFINSENFC").AsString();
    fila.CFIORIFIS = q.FieldByName("CFIORINFC").AsString();
    fila.CFIOPEFIS = q.FieldByName("CFIOPENFC").AsInteger();
    fila.CFINLJFIS = q.FieldByName("CFINLJNFC").AsInteger();
    fila.CFIECFFIS = q.FieldByName("CFIECFNFC").AsInteger();
    fila.CFIDOCFIS = q.FieldByName("CFINCFNFC").AsInteger();
    // Emitted and cancelled come from whether the dates are set; nCupom is the coupon column
    // narrowed to int.
    estado.lEmitida = !q.FieldByName("CFIDATNFC").IsNull();
    estado.lCancelada = !q.FieldByName("CFIDTCNFC").IsNull();
    estado.cChave = trim(q.FieldByName("CFICHVNFC").AsString());
    estado.cStatus = trim(q.FieldByName("CFIPRCNFC").AsString());
    estado.nCupom = static_cast<int>(fila.CFIDOCFIS);
    q.Close();
    return true;
}

bool resolverMarcas(TAmbiente& amb, const TSATInfo& info, std::vector<TMarcaVoo> marcas,
                    std::int64_t nFilaAtual, bool lForcar, TResultadoMarcas& res,
                    std::string& cError) {
    (void)cError;
    // marcas is taken by value, and res.restantes receives every mark still open after the pass.
    // lFilaAguarda and lFilaGravada report on nFilaAtual, the row being processed now. The result
    // is true on every path; failures are kept per mark.
    res = {};
    for (TMarcaVoo& m : marcas) {
        // lForcar skips the retry wait. A waiting mark is passed over untouched, and for the
        // current row its stored reason is reported.
        if (!lForcar && aguardandoNovaTentativa(amb, m.fila)) {
            if (m.fila == nFilaAtual) {
                res.lFilaAguarda = true;
                res.cMotivo = m.motivo;
            }
            res.restantes.push_back(m);
            continue;
        }
        amb.log.satlog(std::string(m.tipo == 'C' ? "Finalizando cancelamento" : "Finalizando SATCF-e") +
                           " da fila " + std::to_string(m.fila) + " (sessão " +
                           std::to_string(m.sessao) + ")...",
                       clBlue);
        std::string motivo;
        int nCupom = 0;
        const TDesfecho d = m.tipo == 'C' ? resolverCancelamento(amb, m, motivo)
                                          : resolverVenda(amb, info, m, nCupom, motivo);
        if (d == TDesfecho::NaoFeita) {
            std::string erro;
            // If the mark cannot be deleted, it stays in restantes and the retry wait is not
            // lifted.
            if (!amb.dm.fisSqlUpdate(sqlApagarMarca(m), erro)) {
                amb.log.satlog(erro, clRed);
                res.restantes.push_back(m);
                continue;
            }
            liberarNovaTentativa(amb, m.fila);
            amb.log.satlog("O SAT não executou o comando da sessão " + std::to_string(m.sessao) +
                               "; a fila " + std::to_string(m.fila) + " segue.",
                           clBlack);
            continue;
        }
        if (d == TDesfecho::Gravada) {
            liberarNovaTentativa(amb, m.fila);
            // For the current row, the coupon number goes back in res for the caller to count; for
            // another row it is counted here. Cancellations count in resolverCancelamento.
            if (m.tipo == 'V') {
                if (m.fila == nFilaAtual) {
                    res.lFilaGravada = true;
                    res.nCupom = nCupom;
                } else {
                    contarCupom(amb, nCupom, false);
                }
            }
            continue;
        }
        if (motivo.empty())
            motivo = "não foi possível provar o que o SAT fez na sessão " +
                     std::to_string(m.sessao);
        motivo = motivoPendente(m, motivo);
        // A mark in situation GR stays GR; any other becomes PE, with the reason shaped by
        // motivoPendente.
        manterMarca(amb, m, m.situacao == "GR" ? "GR" : "PE", motivo);
        if (m.fila == nFilaAtual) {
            res.lFilaAguarda = true;
            res.cMotivo = motivo;
        }
        res.restantes.push_back(m);
    }
    return true;
}

} // namespace orv

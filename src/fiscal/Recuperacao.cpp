#include "fiscal/Recuperacao.h"

#include "db/DataModule.h"
#include "fiscal/AtualizacaoPedidos.h"
#include "fiscal/DadosFila.h"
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

bool existe(const std::string& caminho) {
    std::error_code ec;
    return std::filesystem::is_regular_file(caminhoFs(caminho), ec);
}

std::string lerArquivo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

enum class TEvidencia { Nenhuma, Venda, Cancelamento };

// What the device says its last fiscal document with key `chave` was. The component decodes a
// sale into CFe (and saves its file) or a cancellation into CFeCanc.
TEvidencia perguntarDispositivo(TAmbiente& amb, const std::string& chave) {
    TOrvSAT& sat = amb.sat;
    auto avaliar = [&]() {
        const int c = sat.Resposta().codigoDeRetorno();
        if (c == 6000 && sat.CFe().infCFe.ID == chave) return TEvidencia::Venda;
        if (c == 7000 && sat.CFeCanc().infCFe.ID == chave) return TEvidencia::Cancelamento;
        return TEvidencia::Nenhuma;
    };
    try {
        sat.ConsultarUltimaSessaoFiscal();
        if (auto e = avaliar(); e != TEvidencia::Nenhuma) return e;
    } catch (const std::exception& e) {
        amb.log.satlog(std::string("Consulta da última sessão fiscal falhou: ") + e.what(),
                       clBlack);
    }
    if (int sessao = ultimaSessaoFiscal(true); sessao > 0) {
        try {
            sat.ConsultarNumeroSessao(sessao);
            return avaliar();
        } catch (const std::exception& e) {
            amb.log.satlog("Consulta da sessão " + std::to_string(sessao) + " falhou: " + e.what(),
                           clBlack);
        }
    }
    return TEvidencia::Nenhuma;
}

bool existeCancelamentoSalvo(TAmbiente& amb, const std::string& chave) {
    for (const auto& dia : pastasDiaSAT(amb.estado.pastaBase))
        if (existe(dia + "Cancelados/ADC" + chave + ".xml")) return true;
    return false;
}

// The item records of the recovered sale, from the row's own INI text. Without them the sale
// would lack its ZVICFCFI rows; a text that cannot be imported leaves them out (logged).
std::vector<TICF> itensDaOperacao(TAmbiente& amb, const TDadosFila& fila) {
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
    if (!ok) {
        amb.log.satlog("Itens da operação não recuperados: " + erro, clRed);
        return {};
    }
    return carga.listaICF;
}

} // namespace

std::string sqlInsercaoItem(const TICF& i) {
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

bool lerControle(TAmbiente& amb, const std::string& cSerie, TControle& ctl, std::string& cError) {
    TConsulta& q = amb.dm.qryCCE;
    auto selecionar = [&]() {
        std::string sql =
            "SELECT * FROM ZVCCECFI WHERE " + whereControle(amb.estado.config, cSerie) + " LIMIT 1";
        return amb.dm.fisSqlSelect(q, sql, cError);
    };
    if (!selecionar()) return false;
    if (q.IsEmpty()) {
        const std::string ins =
            "INSERT INTO ZVCCECFI ( CFITIPCCE, CFISERCCE, CFINLJCCE, CFIDATCCE, CFIHORCCE, "
            "CFIUCHCCE, CFIUOPCCE, CFIUTPCCE, CFISTACCE ) VALUES ( 'SAT', " +
            sqlC(cSerie) + ", " + amb.estado.config.CFINLJCTR +
            ", CURRENT_DATE, SUBSTR( CAST( CURRENT_TIME AS CHARACTER(15) ), 1, 8 ), '', 0, '', "
            "'  ' )";
        if (!amb.dm.fisSqlUpdate(ins, cError) || !selecionar()) return false;
        if (q.IsEmpty()) {
            cError.clear();
            return false;
        }
    }
    ctl.CFIDATCCE = q.FieldByName("CFIDATCCE").AsDateTime();
    ctl.CFIHORCCE = q.FieldByName("CFIHORCCE").AsString();
    ctl.CFIUCHCCE = q.FieldByName("CFIUCHCCE").AsString();
    ctl.CFIUOPCCE = q.FieldByName("CFIUOPCCE").AsInteger();
    ctl.CFIUTPCCE = q.FieldByName("CFIUTPCCE").AsString();
    ctl.CFISTACCE = q.FieldByName("CFISTACCE").AsString();
    ctl.CFINLJCCE = q.FieldByName("CFINLJCCE").AsInteger();
    q.Close();
    return true;
}

bool precisaRecuperar(const TControle& ctl, const std::string& cUltimoCFe) {
    const std::string ultimo = trim(cUltimoCFe);
    // A device that never issued anything reports no key (or 44 zeros).
    if (ultimo.size() != 44 || apenasDigitos(ultimo) != ultimo ||
        ultimo.find_first_not_of('0') == std::string::npos)
        return false;
    return ctl.CFISTACCE == "IN" && trim(ctl.CFIUCHCCE) != ultimo;
}

bool sqlPosEmissao(TAmbiente& amb, std::string& cScript, const std::string& cOrigem,
                   std::int64_t nOperacao, std::int64_t nLoja, const std::string& cSerie,
                   TDateTime dData, std::int64_t nCupom, std::int64_t nEmissor,
                   std::string& cError) {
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
    for (const auto& dia : pastasDiaSAT(amb.estado.pastaBase)) {
        const std::string arq = dia + "Enviados/AD" + cChave + ".xml";
        if (!existe(arq)) continue;
        // A file cut short (written before saves were atomic, or damaged on the disk) or holding
        // another coupon is no evidence: the caller then asks the device.
        TCFe& cfe = amb.sat.CFe();
        try {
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
        if (nomeDia < primeiroDia) break;
        std::error_code ec;
        for (fs::directory_iterator it(caminhoFs(dia + "Cancelados"), ec), fim; !ec && it != fim;
             it.increment(ec)) {
            const std::string nome = textoDeCaminho(it->path().filename());
            if (!comecaCom(nome, "ADC") || !terminaCom(nome, ".xml")) continue;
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
        sat.ConsultarUltimaSessaoFiscal();
        if (avaliar()) return true;
    } catch (const std::exception& e) {
        amb.log.satlog(std::string("Consulta da última sessão fiscal falhou: ") + e.what(),
                       clBlack);
    }
    if (int sessao = ultimaSessaoFiscal(false); sessao > 0) {
        try {
            sat.ConsultarNumeroSessao(sessao);
            return avaliar();
        } catch (const std::exception&) {
        }
    }
    return false;
}

bool recuperarVenda(TAmbiente& amb, const TSATInfo& info, const TControle& ctl, int nEmissor,
                    const std::function<std::string(std::int64_t nRecno)>& controle,
                    TResultadoRecuperacao& res, std::string& cError) {
    (void)nEmissor;
    res = {};
    const std::string K = trim(info.ULTIMO_CFE);
    amb.log.satlog("Finalizando SATCF-e da operação " + ctl.CFIUTPCCE + "-" +
                       std::to_string(ctl.CFIUOPCCE) + "...",
                   clBlue);

    auto executar = [&](const std::string& script) {
        std::string erro;
        if (!amb.dm.fisSqlUpdate(script, erro)) {
            cError = erro;
            return false;
        }
        return true;
    };

    TEvidencia ev = TEvidencia::Nenhuma;
    if (carregarUltimoXml(amb, K))
        ev = TEvidencia::Venda;
    else if (existeCancelamentoSalvo(amb, K))
        ev = TEvidencia::Cancelamento;
    else
        ev = perguntarDispositivo(amb, K);

    if (ev == TEvidencia::Cancelamento) {
        // The device's last document is a cancellation: the operation in flight never became a
        // coupon (a sale after it would be the last one).
        amb.log.satlog("O último documento do SAT é um cancelamento: nenhuma venda a finalizar.",
                       clBlack);
        return executar(controle(0));
    }

    // The queue row of the operation in flight, by its identity. A row that already holds this
    // coupon comes first: then it is recorded and only the control row needs closing.
    TConsulta q(&amb.dm.cncSelect);
    std::string sql =
        "SELECT SR_RECNO, CFINCFNFC, CFIDATNFC, CFITIPNFC, CFINSENFC, CFIORINFC, CFIOPENFC, "
        "CFINLJNFC, CFIECFNFC, CFICMDNFC FROM ZVNFCCFI WHERE CFITIPNFC = 'SAT' AND CFIORINFC = " +
        sqlC(ctl.CFIUTPCCE) + " AND CFIOPENFC = " + sqlI(ctl.CFIUOPCCE) +
        " AND CFINLJNFC = " + sqlI(ctl.CFINLJCCE) +
        " AND LTRIM( TRIM( CFINSENFC ), '0' ) = LTRIM( TRIM( " + sqlC(info.NSERIE) +
        " ), '0' ) AND ( CFIDATNFC IS NULL OR TRIM( CFICHVNFC ) = " + sqlC(K) +
        " ) ORDER BY ( CFIDATNFC IS NULL ), SR_RECNO DESC LIMIT 1";
    if (!amb.dm.fisSqlSelect(q, sql, cError)) return false;
    if (q.IsEmpty()) {
        amb.log.satlog("Erro: operação " + ctl.CFIUTPCCE + "-" + std::to_string(ctl.CFIUOPCCE) +
                           " não encontrada na fila; o cupom " + K + " não foi registrado.",
                       clRed);
        return executar(controle(0));
    }
    const std::int64_t recno = q.FieldByName("SR_RECNO").AsInteger();
    if (!q.FieldByName("CFIDATNFC").IsNull()) {
        res.nCupom = static_cast<int>(q.FieldByName("CFINCFNFC").AsInteger());
        res.nRecno = recno;
        return executar(controle(recno));
    }
    TDadosFila fila;
    fila.SR_RECNO = recno;
    fila.CFITIPFIS = q.FieldByName("CFITIPNFC").AsString();
    fila.CFISERFIS = q.FieldByName("CFINSENFC").AsString();
    fila.CFIORIFIS = q.FieldByName("CFIORINFC").AsString();
    fila.CFIOPEFIS = q.FieldByName("CFIOPENFC").AsInteger();
    fila.CFINLJFIS = q.FieldByName("CFINLJNFC").AsInteger();
    fila.CFIECFFIS = q.FieldByName("CFIECFNFC").AsInteger();
    fila.CFICMDFIS = q.FieldByName("CFICMDNFC").AsString();
    q.Close();

    std::string X = "''", H, V = "CFIVALNFC";
    TDateTime D = 0;
    int R = 0;
    if (ev == TEvidencia::Venda) {
        TCFe& cfe = amb.sat.CFe();
        X = sqlC(trocarEspeciais(cfe.AsXMLString(), 0));
        D = cfe.ide.dEmi();
        H = sqlH(cfe.ide.hEmi());
        R = cfe.ide.nCFe;
        if (!cfe.Total.vCFe.ehZero()) V = sqlN(cfe.Total.vCFe);
    } else {
        amb.log.satlog("XML do cupom " + K + " não encontrado; registrando pela chave.", clBlack);
        D = ctl.CFIDATCCE;
        H = sqlC(ctl.CFIHORCCE);
        R = std::stoi(trim(K.substr(31, 6)));
    }
    std::string script =
        "UPDATE ZVNFCCFI SET CFIPRCNFC = 'CE', CFINCFNFC = " + std::to_string(R) +
        ", CFIDGVNFC = " + sqlC(K.substr(43, 1)) + ", CFINUMNFC = " + K.substr(37, 6) +
        ", CFITPENFC = '1', CFIVALNFC = " + V + ", CFIDATNFC = " + sqlD(D) + ", CFIHORNFC = " + H +
        ", CFICHVNFC = " + sqlC(K) + ", CFIRECNFC = " + sqlC(formatarNumeroZeros(R, 15)) +
        ", CFISTANFC = 6000, CFIVSWNFC = '" + VERSAO_PROGRAMA + "', CFIXMLNFC = " + X +
        ", CFIBK1NFC = 'E' WHERE ( ZVNFCCFI.SR_RECNO = " + sqlI(recno) +
        " ) AND CFIDATNFC IS NULL;";
    for (TICF item : itensDaOperacao(amb, fila)) {
        item.CFINCFICF = R;
        script += sqlInsercaoItem(item);
    }
    if (!sqlPosEmissao(amb, script, fila.CFIORIFIS, fila.CFIOPEFIS, fila.CFINLJFIS, fila.CFISERFIS,
                       D, R, fila.CFIECFFIS, cError))
        return false;
    script += controle(recno);
    if (!executar(script)) return false;
    amb.log.satlog("Cupom " + std::to_string(R) + " registrado na operação " + fila.CFIORIFIS +
                       "-" + std::to_string(fila.CFIOPEFIS) + ".",
                   clBlue);
    res.nCupom = R;
    res.nRecno = recno;
    res.lGravado = true;
    return true;
}

} // namespace orv

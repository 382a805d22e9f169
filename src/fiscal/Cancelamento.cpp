#include "fiscal/Cancelamento.h"

#include "db/DataModule.h"
#include "fiscal/AtualizacaoPedidos.h"
#include "fiscal/DadosFila.h"
#include "fiscal/Emissao.h"
#include "fiscal/Etapas.h"
#include "fiscal/ImportacaoVenda.h"
#include "fiscal/Recuperacao.h"
#include "fiscal/Rejeicoes.h"
#include "fiscal/StatusSAT.h"
#include "fiscal/Voo.h"
#include "sat/OrvSAT.h"
#include "support/Arquivos.h"
#include "support/Formatacao.h"
#include "support/Ini.h"
#include "support/Log.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <stdexcept>

namespace orv {

namespace {

struct TCancelamento {
    TAmbiente& amb;
    std::string ini;
    TDadosFila fila;
    std::string chCanc; // "CFe" + key of the coupon being cancelled
    int C = 0;          // the device's return code (7000 also when recorded from evidence)
    int K = 0;          // number of the cancellation coupon
    bool contar = true; // false when the row was already cancelled before this run
    bool aguardar = false; // the row stays queued: a mark of it waits for the device or a person
    TMarcaVoo marca;
};

// The stored coupon back into CFe and the cancellation document derived from it.
bool carregarCupom(TCancelamento& c) {
    TOrvSAT& sat = c.amb.sat;
    sat.CFe().SetXMLString(trocarEspeciais(c.fila.CFIXMLFIS, 1));
    sat.CFe2CFeCanc();
    c.chCanc = sat.CFeCanc().infCFe.chCanc;
    return true;
}

// The operator and the reason are read from the row's INI text when the cancellation is
// recorded (gravarCancelamentoFila), the same way for a recovered one.
bool satCarregaCancelamento(TCancelamento& c, std::string& cError) {
    (void)cError;
    return carregarCupom(c);
}

// Reads the row's cancellation state back: a row already cancelled is never sent again.
bool jaCancelado(TCancelamento& c, std::string& cError) {
    TConsulta q(&c.amb.dm.cncSelect);
    std::string sql =
        "SELECT CFIDTCNFC FROM ZVNFCCFI WHERE ( ZVNFCCFI.SR_RECNO = " + sqlI(c.fila.SR_RECNO) +
        " )";
    if (!c.amb.dm.fisSqlSelect(q, sql, cError)) throw std::runtime_error(cError);
    return !q.IsEmpty() && !q.FieldByName("CFIDTCNFC").IsNull();
}

bool satEnviaCancelamento(TCancelamento& c, std::string& cError) {
    TOrvSAT& sat = c.amb.sat;
    c.C = 0;
    const std::string dados = sat.CFeCanc().GerarXML(true);
    {
        TSessaoMarcada sessao(sat, c.marca.sessao);
        sat.CancelarUltimaVenda(c.chCanc, dados);
    }
    c.C = sat.Resposta().codigoDeRetorno();
    if (c.C != 7000) {
        cError = textoErroSAT(sat.Resposta().RetornoLst());
        return false;
    }
    return true;
}

bool gravarCancelamento(TCancelamento& c, TCFeCanc* canc, std::string& cError) {
    TAmbiente& amb = c.amb;
    if (canc) {
        amb.log.satlog("Cancelamento enviado com sucesso.", clGreen);
        amb.log.satlog("Chave " + canc->infCFe.ID, clGreen);
    }
    amb.log.satlog("Status " + std::to_string(c.C), clBlack);
    amb.log.satlog("Salvando informações do banco de dados...", clBlack);
    pontoDeParada("cancelamento_autorizado");
    std::string erro;
    if (gravarCancelamentoFila(amb, c.fila, c.fila.CFICMDFIS, canc, sqlApagarMarca(c.marca), c.K,
                               erro))
        return true;
    // Made on the device, not recorded: the mark keeps it, the row stays queued, and it is tried
    // again after a growing pause, reported once per distinct failure.
    cError = erro;
    manterMarca(amb, c.marca, "GR",
                motivoPendente(c.marca, "o cancelamento da operação " + nomeOperacao(c.fila) +
                                            " não foi gravado: " + erro));
    c.aguardar = true;
    return false;
}

// The marks left for this row settled first; false with the reason when the row must wait.
bool resolverMarcasDaFila(TCancelamento& c, bool lForcar, std::string& cError) {
    TAmbiente& amb = c.amb;
    std::vector<TMarcaVoo> marcas;
    if (!lerMarcas(amb, static_cast<int>(c.fila.CFIECFFIS), c.fila.SR_RECNO, marcas, cError))
        throw std::runtime_error(cError);
    if (marcas.empty()) return true;
    if (!verificarTrava(amb, static_cast<int>(c.fila.CFIECFFIS), cError)) return false;
    TResultadoMarcas res;
    if (!resolverMarcas(amb, lerStatusSAT(amb.sat), marcas, c.fila.SR_RECNO, lForcar, res, cError))
        return false;
    if (res.lFilaAguarda) {
        cError = res.cMotivo;
        c.aguardar = true;
        return false;
    }
    return true;
}

bool processarCancelamento(TCancelamento& c, std::string& cError) {
    TAmbiente& amb = c.amb;
    if (!executarEtapa("satConfigura", cError, [&] { return satConfigura(amb, cError); }))
        return false;
    if (!executarEtapa("satInicializaEquipamento", cError,
                       [&] { return satInicializaEquipamento(amb, cError); }))
        return false;
    if (!executarEtapa("satAbreVenda", cError, [&] { return satAbreVenda(amb, cError); }))
        return false;
    if (!executarEtapa("satCarregaCancelamento", cError,
                       [&] { return satCarregaCancelamento(c, cError); }))
        return false;

    // Exactly once: what an earlier run sent for this row is settled from the device's answer
    // for its session before anything is sent again; a row already cancelled is done.
    bool jaFeito = false;
    if (!executarEtapa("satCarregaCancelamento", cError, [&] {
            if (!prepararVooUmaVez(amb, cError)) return false;
            if (!resolverMarcasDaFila(c, false, cError)) return false;
            jaFeito = jaCancelado(c, cError);
            return true;
        }))
        return false;
    if (jaFeito) {
        amb.log.satlog("Operação " + c.fila.CFIORIFIS + "-" + std::to_string(c.fila.CFIOPEFIS) +
                           " já está cancelada.",
                       clBlue);
        c.contar = false;
        return true;
    }
    // The settling may have left other documents in the component.
    if (!executarEtapa("satCarregaCancelamento", cError, [&] { return carregarCupom(c); }))
        return false;

    c.marca.emissor = static_cast<int>(c.fila.CFIECFFIS);
    c.marca.fila = c.fila.SR_RECNO;
    c.marca.tipo = 'C';
    c.marca.sessao = sortearSessao({});
    c.marca.serie = amb.sat.Status().NSERIE;
    c.marca.ultimo = trim(amb.sat.Status().ULTIMO_CFe);
    c.marca.chave = c.chCanc;
    c.marca.comando = c.fila.CFICMDFIS;
    if (!executarEtapa("satCarregaCancelamento", cError,
                       [&] { return gravarMarca(amb, c.marca, "", cError); }))
        return false;

    amb.log.satlog("Enviando cancelamento SATCF-e da operação " + c.fila.CFIORIFIS + "-" +
                       std::to_string(c.fila.CFIOPEFIS) + "...",
                   clBlue);
    amb.log.satlog(
        "Data/hora do envio: " + formatarDataHora("dd/mm/yyyy hh:nn:ss", amb.log.agora()), clBlue);
    std::string erroEnvio;
    TCFeCanc* canc = &amb.sat.CFeCanc();
    if (!executarEtapa("satEnviaCancelamento", erroEnvio,
                       [&] { return satEnviaCancelamento(c, erroEnvio); })) {
        const bool recusa = c.C / 1000 == 7 && c.C != 7000 && c.C != 7098;
        std::string erro;
        if (recusa && rejeicaoSAT(amb.sat) == "1218") {
            // "Already cancelled" for this very key: the device holds the cancellation.
            amb.log.satlog("O SAT informa que o cupom já está cancelado; registrando...", clBlue);
            c.C = 7000;
            canc = procurarCancelamento(amb, c.chCanc, amb.sat.CFe().ide.dEmi()) ? canc : nullptr;
        } else if (recusa) {
            // A plain refusal: nothing was made, the mark goes.
            if (!amb.dm.fisSqlUpdate(sqlApagarMarca(c.marca), erro))
                amb.log.satlog(erro, clRed);
            cError = erroEnvio;
            return false;
        } else {
            // The answer was lost or unreadable: the device itself says what it did.
            amb.log.satlog("Erro: " + erroEnvio, clRed);
            if (!resolverMarcasDaFila(c, true, cError)) return false;
            if (jaCancelado(c, erro)) {
                amb.log.satlog("Cancelamento confirmado pelo SAT.", clBlue);
                c.C = 7000;
                c.contar = false; // counted when it was recorded
                return true;
            }
            cError = erroEnvio;
            return false;
        }
    }
    if (!executarEtapa("satEnviaCancelamento", cError,
                       [&] { return gravarCancelamento(c, canc, cError); }))
        return false;
    return true;
}

} // namespace

bool cancelarVenda(TAmbiente& amb, const std::string& cArquivoIni) {
    TCancelamento c{amb, cArquivoIni, lerDadosFila(amb.dm), {}, 0, 0, true, false, {}};
    if (aguardandoNovaTentativa(amb, c.fila.SR_RECNO)) return false;
    return executarOperacao(
        amb, c.fila.CFISERFIS, c.fila.CFICMDFIS, cArquivoIni, "cancelarVenda",
        [&](std::string& cError) { return processarCancelamento(c, cError); },
        [&] {
            // The panel's last document is the cancellation coupon the device issued.
            if (c.contar) contarCupom(amb, c.K, true);
        },
        [&](const std::string& cError) { gravarFalha(amb, c.C, cError, c.aguardar); });
}

bool gravarCancelamentoFila(TAmbiente& amb, const TDadosFila& f, const std::string& cIni,
                            TCFeCanc* canc, const std::string& cExtra, int& K,
                            std::string& cError) {
    const TVDConfig& cfg = amb.estado.config;
    std::string usuario, justificativa;
    const std::string arquivo = amb.estado.pastaBase + "SATcancela.ini";
    if (salvarTexto(arquivo, cIni)) {
        TIniFile ini(arquivo);
        usuario = std::get<std::string>(
            lerValorIni(ini, "Identificacao", "Ide_usuario", "C", TVariante{std::string()}));
        justificativa = std::get<std::string>(
            lerValorIni(ini, "Evento", "Justificativa", "C", TVariante{std::string()}));
        apagarArquivo(arquivo);
    }
    // Without the device's document only the fact is known: the day and time are this
    // machine's, the number 0.
    K = canc ? canc->ide.nCFe : 0;
    const TDateTime agora = amb.log.agora();
    const TDateTime data = canc ? canc->ide.dEmi() : agora;
    const TDateTime hora = canc ? canc->ide.hEmi() : agora;
    std::string script = sqlExigirLinhas(
        "UPDATE ZVNFCCFI SET CFIPRCNFC = 'CC', CFINCCNFC = " + sqlI(K) +
            ", CFIPCNNFC = " + sqlC(formatarNumeroZeros(K, 15)) + ", CFIDTCNFC = " + sqlD(data) +
            ", CFIHRCNFC = " + sqlH(hora) + ", CFIXMCNFC = " +
            sqlC(canc ? trocarEspeciais(canc->AsXMLString(), 0) : "") +
            ", CFIBK1NFC = 'C' WHERE ( ZVNFCCFI.SR_RECNO = " + sqlI(f.SR_RECNO) +
            " ) AND ( NOT CFIDATNFC IS NULL ) AND ( CFIDTCNFC IS NULL ) RETURNING 1",
        1, "A operação " + f.CFIORIFIS + "-" + std::to_string(f.CFIOPEFIS) +
               " não pôde ser marcada como cancelada (fila " + std::to_string(f.SR_RECNO) + ")");
    if (f.CFIORIFIS == "PED") {
        const std::int64_t pet = codigoPET(amb.dm, f.CFIOPEFIS, f.CFINLJFIS);
        sqlCancelamentoPedido(script, cfg, f.CFIDOCFIS, f.CFIOPEFIS, f.CFINLJFIS, pet, "");
    } else {
        sqlCancelamentoOrigem(script, f.CFIORIFIS, f.CFIOPEFIS, "", f.CFINLJFIS);
    }
    if (!sqlPedidosVinculados(amb.dm, cfg, script, f.CFIORIFIS, true, data, f.CFIECFFIS,
                              f.CFIDOCFIS, f.CFISERFIS, f.CFINLJFIS, f.CFIOPEFIS, cError))
        return false;
    registrarAtualizacao(script, cfg, f.CFIORIFIS, chaveAtualizacao(f.CFIOPEFIS, f.CFINLJFIS));
    script += "INSERT INTO ZVMTCCFI ( CFIARQMTC, CFIOPEMTC, CFINLJMTC, CFIDATMTC, CFIHORMTC, "
              "CFIDESMTC, CFIUSUMTC ) VALUES ( 'NFC', " +
              sqlI(K) + ", " + cfg.CFINLJCTR + ", " + sqlD(data) + ", " + sqlH(hora) + ", " +
              sqlC(justificativa) + ", " + sqlC(usuario) + ");";
    script += cExtra;
    pontoDeParada("cancelamento_script");
    std::string erro;
    if (!amb.dm.fisSqlUpdate(script, erro)) {
        cError = erro;
        return false;
    }
    return true;
}

} // namespace orv

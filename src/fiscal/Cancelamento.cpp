#include "fiscal/Cancelamento.h"

#include "db/DataModule.h"
#include "fiscal/AtualizacaoPedidos.h"
#include "fiscal/DadosFila.h"
#include "fiscal/Emissao.h"
#include "fiscal/Etapas.h"
#include "fiscal/ImportacaoVenda.h"
#include "fiscal/Recuperacao.h"
#include "fiscal/Rejeicoes.h"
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
    std::string usuario, justificativa;
    std::string chCanc; // "CFe" + key of the coupon being cancelled
    int C = 0;          // the device's return code (7000 also when recorded from evidence)
    int K = 0;          // number of the cancellation coupon
    bool contar = true; // false when the row was already cancelled before this run
};

// The stored coupon back into CFe and the cancellation document derived from it.
bool carregarCupom(TCancelamento& c) {
    TOrvSAT& sat = c.amb.sat;
    sat.CFe().SetXMLString(trocarEspeciais(c.fila.CFIXMLFIS, 1));
    sat.CFe2CFeCanc();
    c.chCanc = sat.CFeCanc().infCFe.chCanc;
    return true;
}

bool satCarregaCancelamento(TCancelamento& c, std::string& cError) {
    (void)cError;
    TIniFile ini(c.ini);
    c.usuario = std::get<std::string>(
        lerValorIni(ini, "Identificacao", "Ide_usuario", "C", TVariante{std::string()}));
    c.justificativa = std::get<std::string>(
        lerValorIni(ini, "Evento", "Justificativa", "C", TVariante{std::string()}));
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
    try {
        sat.CancelarUltimaVenda(c.chCanc, dados);
        lembrarSessaoFiscal(sat.numeroSessao(), false);
        c.C = sat.Resposta().codigoDeRetorno();
    } catch (...) {
        lembrarSessaoFiscal(sat.numeroSessao(), false);
        c.C = 0;
        throw;
    }
    if (c.C != 7000) {
        cError = textoErroSAT(sat.Resposta().RetornoLst());
        return false;
    }
    return true;
}

bool gravarCancelamento(TCancelamento& c, std::string& cError) {
    TAmbiente& amb = c.amb;
    TCFeCanc& canc = amb.sat.CFeCanc();
    const TDadosFila& f = c.fila;
    const TVDConfig& cfg = amb.estado.config;
    amb.log.satlog("Cancelamento enviado com sucesso.", clGreen);
    amb.log.satlog("Chave " + canc.infCFe.ID, clGreen);
    amb.log.satlog("Status " + std::to_string(c.C), clBlack);
    amb.log.satlog("Salvando informações do banco de dados...", clBlack);
    pontoDeParada("cancelamento_autorizado");

    c.K = canc.ide.nCFe;
    std::string script = "UPDATE ZVNFCCFI SET CFIPRCNFC = 'CC', CFINCCNFC = " + sqlI(c.K) +
                         ", CFIPCNNFC = " + sqlC(formatarNumeroZeros(c.K, 15)) +
                         ", CFIDTCNFC = " + sqlD(canc.ide.dEmi()) +
                         ", CFIHRCNFC = " + sqlH(canc.ide.hEmi()) +
                         ", CFIXMCNFC = " + sqlC(trocarEspeciais(canc.AsXMLString(), 0)) +
                         ", CFIBK1NFC = 'C' WHERE " + whereOperacao(amb) +
                         " AND ( NOT CFIDATNFC IS NULL ) AND ( CFIDTCNFC IS NULL );";
    if (f.CFIORIFIS == "PED") {
        const std::int64_t pet = codigoPET(amb.dm, f.CFIOPEFIS, f.CFINLJFIS);
        sqlCancelamentoPedido(script, cfg, f.CFIDOCFIS, f.CFIOPEFIS, f.CFINLJFIS, pet, "");
    } else {
        sqlCancelamentoOrigem(script, f.CFIORIFIS, f.CFIOPEFIS, "", f.CFINLJFIS);
    }
    if (!sqlPedidosVinculados(amb.dm, cfg, script, f.CFIORIFIS, true, canc.ide.dEmi(), f.CFIECFFIS,
                              f.CFIDOCFIS, f.CFISERFIS, f.CFINLJFIS, f.CFIOPEFIS, cError))
        return false;
    registrarAtualizacao(script, cfg, f.CFIORIFIS, chaveAtualizacao(f.CFIOPEFIS, f.CFINLJFIS));
    script += "INSERT INTO ZVMTCCFI ( CFIARQMTC, CFIOPEMTC, CFINLJMTC, CFIDATMTC, CFIHORMTC, "
              "CFIDESMTC, CFIUSUMTC ) VALUES ( 'NFC', " +
              sqlI(c.K) + ", " + cfg.CFINLJCTR + ", " + sqlD(canc.ide.dEmi()) + ", " +
              sqlH(canc.ide.hEmi()) + ", " + sqlC(c.justificativa) + ", " + sqlC(c.usuario) + ");";
    pontoDeParada("cancelamento_script");
    std::string erro;
    if (!amb.dm.fisSqlUpdate(script, erro)) {
        cError = erro;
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

    // Exactly once: a row already cancelled, or a cancellation the device already made for this
    // coupon (the program stopped before recording it), is recorded and never sent again.
    bool jaFeito = false;
    bool evidencia = false;
    if (!executarEtapa("satCarregaCancelamento", cError, [&] {
            jaFeito = jaCancelado(c, cError);
            if (!jaFeito) evidencia = procurarCancelamento(amb, c.chCanc, amb.sat.CFe().ide.dEmi());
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
    if (evidencia) {
        amb.log.satlog("Cancelamento da operação " + c.fila.CFIORIFIS + "-" +
                           std::to_string(c.fila.CFIOPEFIS) +
                           " já efetuado pelo SAT; registrando...",
                       clBlue);
        c.C = 7000;
    } else {
        // The evidence search may have left other documents in the component.
        if (!executarEtapa("satCarregaCancelamento", cError, [&] { return carregarCupom(c); }))
            return false;
        amb.log.satlog("Enviando cancelamento SATCF-e da operação " + c.fila.CFIORIFIS + "-" +
                           std::to_string(c.fila.CFIOPEFIS) + "...",
                       clBlue);
        amb.log.satlog("Data/hora do envio: " +
                           formatarDataHora("dd/mm/yyyy hh:nn:ss", amb.log.agora()),
                       clBlue);
        std::string erroEnvio;
        if (!executarEtapa("satEnviaCancelamento", erroEnvio,
                           [&] { return satEnviaCancelamento(c, erroEnvio); })) {
            // A plain refusal of the device is final; an answer that could not be read may hide
            // a cancellation the device made, which the device itself can confirm.
            const bool recusa = c.C / 1000 == 7 && c.C != 7000;
            bool confirmado = false;
            if (!recusa) {
                try {
                    confirmado = procurarCancelamento(amb, c.chCanc, amb.sat.CFe().ide.dEmi());
                } catch (const std::exception&) {
                }
            }
            if (!confirmado) {
                cError = erroEnvio;
                return false;
            }
            amb.log.satlog("Cancelamento confirmado pelo SAT.", clBlue);
            c.C = 7000;
        }
    }
    if (!executarEtapa("satEnviaCancelamento", cError,
                       [&] { return gravarCancelamento(c, cError); }))
        return false;
    return true;
}

} // namespace

bool cancelarVenda(TAmbiente& amb, const std::string& cArquivoIni) {
    TCancelamento c{amb, cArquivoIni, lerDadosFila(amb.dm), {}, {}, {}, 0, 0, true};
    return executarOperacao(
        amb, c.fila.CFISERFIS, c.fila.CFICMDFIS, cArquivoIni, "cancelarVenda",
        [&](std::string& cError) { return processarCancelamento(c, cError); },
        [&] {
            // The panel's last document is the cancellation coupon the device issued.
            if (c.contar) contarCupom(amb, c.K, true);
        },
        [&](const std::string& cError) { gravarErro(amb, c.C, cError, c.C == 7000); });
}

} // namespace orv

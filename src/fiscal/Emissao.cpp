#include "fiscal/Emissao.h"

#include "db/DataModule.h"
#include "fiscal/AtualizacaoPedidos.h"
#include "fiscal/DadosFila.h"
#include "fiscal/Etapas.h"
#include "fiscal/ImportacaoVenda.h"
#include "fiscal/LogErro.h"
#include "fiscal/MonitorSaude.h"
#include "fiscal/Recuperacao.h"
#include "fiscal/Rejeicoes.h"
#include "fiscal/StatusSAT.h"
#include "fiscal/Voo.h"
#include "sat/OrvSAT.h"
#include "support/Arquivos.h"
#include "support/Formatacao.h"
#include "support/Log.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>

namespace orv {

namespace {

int inteiroDe(std::string_view texto) {
    std::string_view t = aparar(texto);
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
}

// The layout version as typed in the settings: every point and comma counts as the decimal
// separator, and when there are several only the last one stays (0,07 and 0.07 are 0.07).
double versaoLayout(std::string_view texto) {
    std::string t = trim(texto);
    std::string limpo;
    std::size_t ultimo = t.find_last_of(".,");
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '.' || t[i] == ',') {
            if (i == ultimo) limpo += '.';
        } else {
            limpo += t[i];
        }
    }
    double v = 0;
    auto [p, ec] = std::from_chars(limpo.data(), limpo.data() + limpo.size(), v);
    if (limpo.empty() || ec != std::errc() || p != limpo.data() + limpo.size())
        throw std::invalid_argument("'" + t + "' não é um valor numérico válido");
    return v;
}

// The coupon XML as stored in the queue row: the quote substitutions, then quoted.
std::string xmlArmazenado(const std::string& xml) {
    return sqlC(trocarEspeciais(xml, 0));
}

// Reads the coupon state of the current row back from the database: a row that already holds a
// coupon must never be sent again, whatever the queue query saw when the tick began.
bool cupomJaRegistrado(TAmbiente& amb, const TDadosFila& fila, int& nCupom, std::string& cError) {
    TConsulta q(&amb.dm.cncSelect);
    std::string sql = "SELECT CFINCFNFC, CFIDATNFC FROM ZVNFCCFI WHERE ( ZVNFCCFI.SR_RECNO = " +
                      sqlI(fila.SR_RECNO) + " )";
    if (!amb.dm.fisSqlSelect(q, sql, cError)) throw std::runtime_error(cError);
    if (q.IsEmpty() || q.FieldByName("CFIDATNFC").IsNull()) return false;
    nCupom = static_cast<int>(q.FieldByName("CFINCFNFC").AsInteger());
    return true;
}

struct TVenda {
    TAmbiente& amb;
    std::string ini;
    TDadosFila fila;
    TCargaVenda carga;
    TSATInfo info;
    int C = 0;          // the device's return code of the sale command
    int N = 0;          // the coupon number recorded
    bool contar = true; // false when the row held its coupon before this run
    bool aguardar = false; // the row stays queued: a mark of it waits for the device or a person
    std::vector<TMarcaVoo> marcas; // this emitter's marks still kept
    TMarcaVoo marca;    // the mark of this run's command
};

// The control row of this shop and device, created when missing, marked in flight: kept for
// whoever reads it; what is in flight is decided by the marks.
std::string sqlControleEmVoo(TAmbiente& amb, const TVenda& v) {
    const TVDConfig& cfg = amb.estado.config;
    const TDateTime agora = amb.log.agora();
    return "INSERT INTO ZVCCECFI ( CFITIPCCE, CFISERCCE, CFINLJCCE, CFIDATCCE, CFIHORCCE, "
           "CFIUCHCCE, CFIUOPCCE, CFIUTPCCE, CFISTACCE ) SELECT 'SAT', " +
           sqlC(v.info.NSERIE) + ", " + cfg.CFINLJCTR + ", " + sqlD(agora) + ", " + sqlH(agora) +
           ", '', 0, '', '  ' WHERE NOT EXISTS ( SELECT 1 FROM ZVCCECFI WHERE " +
           whereControle(cfg, v.info.NSERIE) + " );UPDATE ZVCCECFI SET CFIDATCCE = " +
           sqlD(agora) + ", CFIHORCCE = " + sqlH(agora) + ", CFIUCHCCE = " +
           sqlC(v.info.ULTIMO_CFE) + ", CFIUOPCCE = " + sqlI(v.fila.CFIOPEFIS) +
           ", CFIUTPCCE = " + sqlC(v.fila.CFIORIFIS) + ", CFISTACCE = 'IN' WHERE " +
           whereControle(cfg, v.info.NSERIE) + ";";
}

// What this emitter left in flight is settled before the row goes on: recorded, freed, or kept
// (then the row waits when the mark is its own).
bool satRegistraOper(TVenda& v, int& R, bool& lGravada, std::string& cError) {
    TAmbiente& amb = v.amb;
    v.info = lerStatusSAT(amb.sat);
    if (!prepararVooUmaVez(amb, cError)) return false;
    if (!lerMarcas(amb, static_cast<int>(v.fila.CFIECFFIS), 0, v.marcas, cError)) return false;
    if (v.marcas.empty()) return true;
    if (!verificarTrava(amb, static_cast<int>(v.fila.CFIECFFIS), cError)) return false;
    TResultadoMarcas res;
    if (!resolverMarcas(amb, v.info, v.marcas, v.fila.SR_RECNO, false, res, cError)) return false;
    v.marcas = res.restantes;
    if (res.lFilaAguarda) {
        cError = res.cMotivo;
        v.aguardar = true;
        return false;
    }
    lGravada = res.lFilaGravada;
    R = res.nCupom;
    return true;
}

bool satEnviaVenda(TVenda& v, const std::string& cEntrada, std::string& cError) {
    TOrvSAT& sat = v.amb.sat;
    v.C = 0;
    {
        TSessaoMarcada sessao(sat, v.marca.sessao);
        sat.EnviarDadosVenda(cEntrada);
    }
    v.C = sat.Resposta().codigoDeRetorno();
    if (v.C != 6000) {
        cError = textoErroSAT(sat.Resposta().RetornoLst());
        // Refused: no coupon exists, so nothing is left in flight. (A busy device ran nothing
        // either.)
        std::string erro;
        if (!v.amb.dm.fisSqlUpdate(sqlApagarMarca(v.marca), erro)) v.amb.log.satlog(erro, clRed);
        return false;
    }
    return true;
}

bool gravarVenda(TVenda& v, std::string& cError) {
    TAmbiente& amb = v.amb;
    TCFe& cfe = amb.sat.CFe();
    TSatLog& log = amb.log;
    log.satlog("Venda enviada com sucesso.", clGreen);
    log.satlog("Chave " + cfe.infCFe.ID, clGreen);
    log.satlog("Status " + std::to_string(v.C), clBlack);
    log.satlog("Salvando informações do banco de dados...", clBlack);
    pontoDeParada("venda_autorizada");

    v.N = cfe.ide.nCFe;
    const TDadosFila& f = v.fila;
    // Exactly this row, still without a coupon, or nothing at all. A cancellation Vendara
    // queued meanwhile stays queued, now with the coupon it cancels.
    std::string script = sqlExigirLinhas(
        "UPDATE ZVNFCCFI SET CFIPRCNFC = CASE WHEN CFIPRCNFC = 'CN' THEN 'CN' ELSE 'CE' END, "
        "CFINCFNFC = " + std::to_string(v.N) +
            ", CFIDGVNFC = " + sqlI(cfe.ide.cDV) + ", CFINUMNFC = " + sqlI(cfe.ide.cNF) +
            ", CFITPENFC = '1', CFIVALNFC = " + sqlN(cfe.Total.vCFe) +
            ", CFIDATNFC = " + sqlD(cfe.ide.dEmi()) + ", CFIHORNFC = " + sqlH(cfe.ide.hEmi()) +
            ", CFICHVNFC = " + sqlC(cfe.infCFe.ID) +
            ", CFIRECNFC = " + sqlC(formatarNumeroZeros(v.N, 15)) +
            ", CFISTANFC = " + std::to_string(v.C) + ", CFIVSWNFC = '" + VERSAO_PROGRAMA +
            "', CFIXMLNFC = " + xmlArmazenado(cfe.AsXMLString()) + ", CFIBK1NFC = 'E' WHERE " +
            whereOperacao(amb) + " AND CFIDATNFC IS NULL RETURNING 1",
        1, "A operação " + f.CFIORIFIS + "-" + std::to_string(f.CFIOPEFIS) +
               " já tem cupom ou não existe mais (fila " + std::to_string(f.SR_RECNO) + ")");
    for (TICF item : v.carga.listaICF) {
        item.CFINCFICF = v.N;
        script += sqlInsercaoItem(item);
    }
    if (!sqlPosEmissao(amb, script, f.CFIORIFIS, f.CFIOPEFIS, f.CFINLJFIS, f.CFISERFIS,
                       cfe.ide.dEmi(), v.N, f.CFIECFFIS, cError))
        return false;
    script += "UPDATE ZVCCECFI SET CFISTACCE = '  ', CFIUCHCCE = " + sqlC(cfe.infCFe.ID) +
              ", CFIUOPCCE = " + sqlI(f.CFIOPEFIS) + ", CFIUTPCCE = " + sqlC(f.CFIORIFIS) +
              " WHERE " + whereControle(amb.estado.config, v.info.NSERIE) + ";";
    script += sqlApagarMarca(v.marca);
    pontoDeParada("venda_script");
    std::string erro;
    if (!amb.dm.fisSqlUpdate(script, erro)) {
        cError = erro;
        return false;
    }
    pontoDeParada("venda_gravada");
    return true;
}

// Steps 4 to 13 of a sale; false with the failure text.
bool processarVenda(TVenda& v, std::string& cError) {
    TAmbiente& amb = v.amb;
    TOrvSAT& sat = amb.sat;
    if (!executarEtapa("satConfigura", cError, [&] { return satConfigura(amb, cError); }))
        return false;
    if (!executarEtapa("satInicializaEquipamento", cError,
                       [&] { return satInicializaEquipamento(amb, cError); }))
        return false;

    const std::string& serieEquip = sat.Status().NSERIE;
    const std::string& serieConfig = amb.estado.config.CFINSSCTR;
    if (removerZerosEsquerda(serieEquip) != removerZerosEsquerda(serieConfig)) {
        cError = mensagemSerieDivergente(serieEquip, serieConfig);
        return false;
    }

    int R = 0;
    bool recuperada = false;
    if (!executarEtapa("satRegistraOper", cError,
                       [&] { return satRegistraOper(v, R, recuperada, cError); }))
        return false;
    // The row whose coupon the settling has just recorded is done: it must not reach the device
    // a second time.
    if (recuperada) {
        v.N = R;
        return true;
    }
    if (!executarEtapa("satAbreVenda", cError, [&] {
            v.carga.limpar();
            return satAbreVenda(amb, cError);
        }))
        return false;
    if (!executarEtapa("satCarregaVenda", cError, [&] {
            return satCarregaVenda(v.ini, v.fila, amb.estado.config, sat, v.carga, cError);
        }))
        return false;

    int nCupom = 0;
    bool jaRegistrado = false;
    if (!executarEtapa("satRegistraOper", cError, [&] {
            jaRegistrado = cupomJaRegistrado(amb, v.fila, nCupom, cError);
            return true;
        }))
        return false;
    if (jaRegistrado) {
        amb.log.satlog("Operação " + v.fila.CFIORIFIS + "-" + std::to_string(v.fila.CFIOPEFIS) +
                           " já possui o cupom " + std::to_string(nCupom) + ".",
                       clBlue);
        v.N = nCupom;
        v.contar = false;
        return true;
    }

    // The mark names this row, the command and its session before the device is called; it goes
    // in one transaction with the control row and the row's "sending" flag.
    const std::string entrada = sat.CFe().GerarXML(true);
    v.marca.emissor = static_cast<int>(v.fila.CFIECFFIS);
    v.marca.fila = v.fila.SR_RECNO;
    v.marca.tipo = 'V';
    v.marca.sessao = sortearSessao(v.marcas);
    v.marca.serie = v.info.NSERIE;
    v.marca.ultimo = trim(v.info.ULTIMO_CFE);
    v.marca.comando = v.fila.CFICMDFIS;
    v.marca.entrada = entrada;
    const bool registrar = trim(v.fila.CFIENVFIS) != "S";
    if (registrar) amb.log.satlog("Registrando inicio do envio...", clBlack);
    std::string extra = sqlControleEmVoo(amb, v);
    if (registrar) extra += "UPDATE ZVNFCCFI SET CFIENVNFC = 'S' WHERE " + whereOperacao(amb) + ";";
    if (!executarEtapa("satRegistraOper", cError,
                       [&] { return gravarMarca(amb, v.marca, extra, cError); }))
        return false;
    if (registrar) amb.log.satlog("Registro efetuado.", clBlack);
    amb.log.satlog("Enviando SATCF-e da operação " + v.fila.CFIORIFIS + "-" +
                       std::to_string(v.fila.CFIOPEFIS) + "...",
                   clBlue);
    amb.log.satlog(
        "Data/hora do envio: " + formatarDataHora("dd/mm/yyyy hh:nn:ss", amb.log.agora()), clBlue);
    if (!executarEtapa("satEnviaVenda", cError,
                       [&] { return satEnviaVenda(v, entrada, cError); }))
        return false;
    // The coupon exists from here on: a failure leaves the control row in flight for the
    // recovery, and the code 6000 goes into the row.
    if (!executarEtapa("satEnviaVenda", cError, [&] { return gravarVenda(v, cError); }))
        return false;
    return true;
}

} // namespace

std::string whereOperacao(TAmbiente& amb) {
    std::int64_t recno = 0;
    if (auto c = amb.dm.campoFIS("SR_RECNO")) recno = c->AsInteger();
    return "( ZVNFCCFI.SR_RECNO = " + sqlI(recno) + " )";
}

std::string whereControle(const TVDConfig& cfg, const std::string& cSerie) {
    return "CFITIPCCE  = 'SAT' AND      CFINLJCCE  = " + cfg.CFINLJCTR +
           " AND TRIM(CFISERCCE) = " + sqlC(cSerie);
}

void contarCupom(TAmbiente& amb, int nNumero, bool lCancelamento) {
    TContadores& c = amb.estado.contadores;
    if (lCancelamento)
        ++c.cancelados;
    else
        ++c.emitidos;
    c.ultimoDocumento = nNumero;
}

bool satConfigura(TAmbiente& amb, std::string& cError) {
    (void)cError;
    TOrvSAT& sat = amb.sat;
    const TVDConfig& cfg = amb.estado.config;
    sat.setModelo(TOrvSATModelo::satNenhum);
    auto& arq = sat.ConfigArquivos();
    arq.SalvarCFe = arq.SalvarCFeCanc = arq.SalvarEnvio = true;
    sat.Config().emit_cRegTribISSQN = TRegTribISSQN::RTISSNenhum;
    sat.Config().emit_indRatISSQN = TindRatISSQN::irNao;
    sat.CFe().IdentarXML = true;
    sat.CFe().TamanhoIdentacao = 3;
    sat.setModelo(trim(cfg.CFISEQCTR) == "7" ? TOrvSATModelo::satDinamico_cdecl
                                             : TOrvSATModelo::satDinamico_stdcall);
    sat.setNomeDLL(cfg.CFISDLCTR);
    sat.Config().ide_CNPJ = cfg.CFISSCCTR;
    sat.Config().emit_CNPJ = cfg.CFINCGCTR;
    sat.Config().emit_IE = cfg.CFIINECTR;
    sat.Config().emit_IM = cfg.CFIINMCTR;
    sat.Config().PaginaDeCodigo = static_cast<std::uint16_t>(cfg.CFISPGCTR);
    sat.Config().setEhUTF8(trim(cfg.CFISU8CTR) == "S");
    sat.Config().infCFe_versaoDadosEnt = versaoLayout(cfg.CFISVECTR);
    TRede& rede = sat.Rede();
    rede.lanIP = cfg.CFISIPCTR;
    rede.lanMask = cfg.CFISMACTR;
    rede.lanGW = cfg.CFISGTCTR;
    rede.lanDNS1 = cfg.CFISD1CTR;
    rede.lanDNS2 = cfg.CFISD2CTR;
    const std::string tipoRede = trim(cfg.CFISPRCTR);
    if (tipoRede == "2") {
        rede.usuario = cfg.CFISPUCTR;
        rede.senha = cfg.CFISPSCTR;
    }
    sat.Config().ide_tpAmb =
        cfg.CFISAMCTR == "1" ? TTipoAmbiente::taProducao : TTipoAmbiente::taHomologacao;
    sat.Config().emit_cRegTrib =
        cfg.CFIRIFCTR == "4" ? TRegTrib::RTSimplesNacional : TRegTrib::RTRegimeNormal;
    if (tipoRede == "1")
        rede.tipoLan = TTipoLan::lanDHCP;
    else if (tipoRede == "2")
        rede.tipoLan = TTipoLan::lanPPPoE;
    else if (tipoRede == "3")
        rede.tipoLan = TTipoLan::lanIPFIX;

    // The day's folders and the component's log file.
    TPastasSAT p = calcularPastasSAT(amb.log, amb.log.agora());
    arq.setPastaCFeVenda(p.PastaCFeVenda);
    arq.setPastaCFeCancelamento(p.PastaCFeCancelamento);
    arq.setPastaEnvio(p.PastaEnvio);
    std::error_code ec;
    std::filesystem::create_directories(caminhoFs(p.PastaEnvio), ec);
    sat.ArqLOG = p.ArqLOG;
    return true;
}

bool satInicializaEquipamento(TAmbiente& amb, std::string& cError) {
    TOrvSAT& sat = amb.sat;
    amb.log.satlog("Inicializando SAT...", clBlack);
    sat.Inicializar();
    if (trim(sat.Status().NSERIE).empty()) {
        sat.ConsultarStatusOperacional();
        // A status the device refused leaves no serial to compare: say what the device said.
        if (sat.Resposta().codigoDeRetorno() != 10000) {
            cError = textoErroSAT(sat.Resposta().RetornoLst());
            return false;
        }
    }
    observarSaude(amb);
    return true;
}

bool satAbreVenda(TAmbiente& amb, std::string& cError) {
    (void)cError;
    TOrvSAT& sat = amb.sat;
    sat.CFe().IdentarXML = true;
    sat.CFe().TamanhoIdentacao = 3;
    sat.InicializaCFe();
    sat.CFe().Det.Clear();
    sat.CFe().Pagto.Clear();
    return true;
}

bool satFinalizaEquipamento(TAmbiente& amb, std::string& cError) {
    (void)cError;
    amb.sat.setInicializado(false);
    return true;
}

void finalizarOperacao(TAmbiente& amb, const std::string& cArquivoIni) {
    std::string erro;
    if (!executarEtapa("satFinalizaEquipamento", erro,
                       [&] { return satFinalizaEquipamento(amb, erro); }))
        amb.log.satlog("Erro: " + erro, clRed);
    if (!trim(cArquivoIni).empty()) apagarArquivo(cArquivoIni);
    amb.estado.lSAT_Enviando = false;
}

bool executarOperacao(TAmbiente& amb, const std::string& cSerie, const std::string& cIni,
                      const std::string& cArquivoIni, std::string_view nome,
                      const std::function<bool(std::string& cError)>& processar,
                      const std::function<void()>& concluida,
                      const std::function<void(const std::string& cError)>& falhou) {
    std::string cError;
    bool ok = false;
    bool dialogo = false;
    if (trim(cSerie).empty()) {
        cError = "Não foi definida a série da SATCFe!";
        dialogo = true;
    } else if (nome == "emitirVenda" && trim(cIni).empty()) {
        // Nothing to send: said plainly, rather than as the device's refusal of a sale without
        // items.
        cError = "A operação não tem o texto da venda (CFICMDNFC vazio).";
    } else if (!salvarTexto(cArquivoIni, cIni)) {
        cError = "Não foi possível criar " + cArquivoIni;
    } else {
        amb.estado.lSAT_Enviando = true;
        try {
            ok = processar(cError);
        } catch (const std::exception& e) {
            cError = e.what();
            ok = false;
        }
    }
    if (ok) {
        amb.log.satlog("Ok", clBlack);
        concluida();
    } else {
        erroDesconhecido(cError, nome);
        amb.log.satlog("Erro: " + cError, clRed);
        if (dialogo) amb.dialogos.mensagem(cError, TTipoDialogo::Erro);
        falhou(cError);
    }
    finalizarOperacao(amb, cArquivoIni);
    return ok;
}

bool emitirVenda(TAmbiente& amb, const std::string& cArquivoIni) {
    TVenda v{amb, cArquivoIni, lerDadosFila(amb.dm), {}, {}, 0, 0, true, false, {}, {}};
    // A row whose mark is in its pause between tries is left alone until the pause ends.
    if (aguardandoNovaTentativa(amb, v.fila.SR_RECNO)) return false;
    return executarOperacao(
        amb, v.fila.CFISERFIS, v.fila.CFICMDFIS, cArquivoIni, "emitirVenda",
        [&](std::string& cError) { return processarVenda(v, cError); },
        [&] {
            if (v.contar) contarCupom(amb, v.N, false);
        },
        [&](const std::string& cError) { gravarFalha(amb, v.C, cError, v.aguardar); });
}

void verificarRecuperacao(TAmbiente& amb) {
    amb.estado.lSAT_Enviando = true;
    std::string cError;
    if (!prepararVooUmaVez(amb, cError))
        amb.log.satlog("Erro: tabela de operações em andamento (ORVVOO) indisponível: " + cError,
                       clRed);
    bool ok = executarEtapa("satConfigura", cError, [&] { return satConfigura(amb, cError); }) &&
              executarEtapa("satInicializaEquipamento", cError,
                            [&] { return satInicializaEquipamento(amb, cError); });
    if (!ok) {
        amb.log.satlog("Erro: SAT não consultado na ativação (" + cError +
                           "); cupons pendentes serão verificados na próxima venda.",
                       clRed);
    } else {
        ok = executarEtapa("satRegistraOper", cError, [&] {
            TSATInfo info = lerStatusSAT(amb.sat);
            if (removerZerosEsquerda(info.NSERIE) !=
                removerZerosEsquerda(amb.estado.config.CFINSSCTR)) {
                cError = mensagemSerieDivergente(info.NSERIE, amb.estado.config.CFINSSCTR);
                return false;
            }
            // Everything this emitter left in flight, whatever row, shop or serial it names.
            std::vector<TMarcaVoo> marcas;
            if (!lerMarcas(amb, inteiroDe(amb.estado.emissor), 0, marcas, cError)) return false;
            TResultadoMarcas res;
            return marcas.empty() || resolverMarcas(amb, info, marcas, 0, true, res, cError);
        });
        if (!ok) amb.log.satlog("Erro: " + cError, clRed);
    }
    std::string erro;
    if (!executarEtapa("satFinalizaEquipamento", erro,
                       [&] { return satFinalizaEquipamento(amb, erro); }))
        amb.log.satlog("Erro: " + erro, clRed);
    amb.estado.lSAT_Enviando = false;
}

void gravarFalha(TAmbiente& amb, int nErro, const std::string& cMsg, bool lAguardar) {
    // Without the lock nothing more is written: the queue is another instance's now.
    if (!amb.estado.motivoParada.empty()) return;
    // A row that waits stays queued; its reason was reported when it was new.
    if (lAguardar)
        gravarErro(amb, nErro, cMsg, true, false);
    else
        gravarErro(amb, nErro, cMsg);
}

void gravarErro(TAmbiente& amb, int nErro, const std::string& cMsg) {
    gravarErro(amb, nErro, cMsg, false);
}

void gravarErro(TAmbiente& amb, int nErro, const std::string& cMsg, bool lManterFila,
                bool lRegistrar) {
    // A busy device (x098) did nothing: no outcome, the row stays queued for the next cycle.
    lManterFila = lManterFila || nErro % 1000 == 98;
    std::string T = std::to_string(nErro) + " - " + cMsg;
    T = substituirTudo(T, "\r", ";");
    T = substituirTudo(T, "\n", "");
    T = removerAcentos(T);
    // A row that already holds a coupon or a cancellation keeps it: an error met afterwards
    // (a repeated run, a late failure) must not hide it.
    const std::string sql = "UPDATE ZVNFCCFI SET " +
                            std::string(lManterFila ? "" : "CFIPRCNFC = 'ER', ") +
                            "CFIRETNFC = " + sqlC(T) + ", CFISTANFC = " + sqlN(nErro) + " WHERE " +
                            whereOperacao(amb) + " AND CFIPRCNFC NOT IN ( 'CE', 'CC' )";
    std::string erro;
    if (!amb.dm.fisSqlUpdate(sql, erro)) {
        amb.log.satlog(erro, clRed);
        return;
    }
    if (textoIndicaErro(T) && lRegistrar) {
        amb.log.satlog("Status " + T, clRed);
        registrarLogErro(amb.dm, lerDadosFila(amb.dm), "Status " + T);
    } else {
        amb.log.satlog("Status " + T, clBlack);
    }
}

} // namespace orv

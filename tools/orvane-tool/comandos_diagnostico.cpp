// orvane-tool diagnostico: what a technician runs at the shop to learn why it does not sell. It
// checks, in the order a sale needs them, the program folder, Vendara's database, the emitter's
// settings, the SAT (library, answer, serial, health), the control row, the queue, the maker's
// stores, the disk and the clock, one line each with what to do. It changes nothing: the database
// sessions are read-only, the program folder is only read, the device is asked its status and
// nothing else. Exit status: 0 nothing failed (warnings allowed), 1 bad input, 2 a failure found.

#include "Comandos.h"
#include "LogCaptura.h"

#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "fiscal/Ambiente.h"
#include "fiscal/ConfigEmissor.h"
#include "fiscal/Emissao.h"
#include "fiscal/Recuperacao.h"
#include "fiscal/Rejeicoes.h"
#include "fiscal/Saude.h"
#include "fiscal/Voo.h"
#include "fiscal/StatusSAT.h"
#include "sat/OrvSAT.h"
#include "support/Arquivos.h"
#include "support/DataHora.h"
#include "support/Formatacao.h"
#include "support/Ini.h"
#include "support/Log.h"
#include "support/Texto.h"
#include "workers/Remoto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvtool {

namespace {

using Json = nlohmann::ordered_json;
using namespace orv;
namespace fs = std::filesystem;

// Exit status when any check fails. ErroUso gives 1, and a run with only Ok and Aviso gives 0.
constexpr int kSaidaFalha = 2;
// Sessions of the diagnosis cannot change anything, whatever a statement says.
constexpr const char* kSomenteLeitura = "-c default_transaction_read_only=on";
// Free space in the program folder: below these the coupons and logs soon cannot be written.
constexpr std::uintmax_t kDiscoFalha = 100ull << 20;
// 100 << 20 bytes is 100 MiB and 1 << 30 is 1 GiB. disco() compares the raw available byte count
// against both.
constexpr std::uintmax_t kDiscoAviso = 1ull << 30;
// This machine's clock against the database server's, in seconds.
constexpr double kRelogioAviso = 60, kRelogioFalha = 300;
// A sale or cancellation waiting this long (when the server can tell) is no longer normal.
constexpr double kFilaAvisoMin = 5, kFilaFalhaMin = 60;

// One report line. Several lines can share a codigo, such as "controle" or "fila"; nivel starts as
// Ok and acao may be empty.
struct Verificacao {
    std::string codigo;
    TNivelSaude nivel = TNivelSaude::Ok;
    std::string texto;
    std::string acao;
};

// CR, LF and tab become spaces, then each double space is replaced until none remains, then the
// text is trimmed. For example, "a\r\n  b" becomes "a    b" and then "a b".
std::string umaLinha(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    while (s.find("  ") != std::string::npos)
        s.replace(s.find("  "), 2, " ");
    return trim(s);
}

// Dialog stub that declines every confirmation and gives no input, so nothing the component asks
// can wait on a person or be approved.
class TDialogosMudos : public TDialogos {
public:
    void mensagem(const std::string&, TTipoDialogo) override {}
    bool confirmar(const std::string&) override { return false; }
    std::optional<std::string> entrada(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
};

// Truncates, never rounds. For example, 0.5 gives "menos de 1 minuto", 90 gives "90 min", 150
// gives "2 h" (2.5 truncated), and 3000 (at least 2880) gives "2 dias".
std::string duracao(double minutos) {
    if (minutos < 1) return "menos de 1 minuto";
    if (minutos < 120) return std::to_string(static_cast<long long>(minutos)) + " min";
    if (minutos < 48 * 60) return std::to_string(static_cast<long long>(minutos / 60)) + " h";
    return std::to_string(static_cast<long long>(minutos / 1440)) + " dias";
}

// Collects one Verificacao per finding in fItens. The check methods share fEstado and fDM, so each
// relies on what the earlier ones loaded: the emitter from pastaEInis, the config from banco and
// emissor, the device status from sat.
class Diagnostico {
public:
    // Members initialize in declaration order. fLog is built after fRascunho and fCaptura, and fDM
    // after fLog. The steady clock count makes each run's scratch folder name distinct.
    explicit Diagnostico(const std::string& pasta)
        : fPasta(incluirBarra(pasta)),
          fRascunho(fs::temp_directory_path() /
                    ("orvane-diagnostico-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))),
          fLog(incluirBarra(textoDeCaminho(fRascunho)), &fCaptura), fDM(fLog, fPasta),
          fAmb{fEstado, fDM, fSAT, fLog, fDialogos} {
        // The data module and the component log into a day folder under their base: those
        // lines belong to no run of the program, so they go to a scratch folder.
        fDM.opcoesConexao = kSomenteLeitura;
        // Base and ini folders point into the scratch folder, so files the data module or
        // component write under their base land outside the program folder.
        fEstado.pastaBase = textoDeCaminho(fRascunho) + "/";
        fEstado.pastaIni = fEstado.pastaBase;
        // The component asks for the activation code and signature through these callbacks. They
        // read fEstado.config when called, so they see what emissor() copied in before sat() runs.
        fSAT.OnGetcodigoDeAtivacao = [this](std::string& c) {
            c = utf8ParaAnsi(fEstado.config.CFISCACTR);
        };
        fSAT.OnGetsignAC = [this](std::string& c) { c = utf8ParaAnsi(fEstado.config.CFISSACTR); };
        fSAT.OnGravarLog = [this](const std::string& linha, bool&) { fLog.satLogFiltro(linha); };
    }
    // Releases the SAT and swallows any exception, since one leaving a destructor would end the
    // process. It then closes both sessions and removes the scratch folder; a failed removal is
    // ignored through the error_code.
    ~Diagnostico() {
        try {
            fSAT.DesInicializar();
        } catch (...) {
        }
        fDM.desconectarBanco();
        fDM.cncSelect.Disconnect();
        std::error_code ec;
        fs::remove_all(fRascunho, ec);
    }

    // Folder, ini files and database gate every database check. A failed emitter also skips the
    // SAT. Remote stores, disk and clock always run, and relogio skips itself without a session.
    // fItens is moved out, so a second call returns an empty list.
    std::vector<Verificacao> executar() {
        if (pastaEInis() && banco()) {
            const bool emissorOk = emissor();
            std::optional<TSATInfo> info;
            if (emissorOk) info = sat();
            controle(emissorOk, info);
            fila();
        }
        remotos();
        disco();
        relogio();
        return std::move(fItens);
    }

private:
    // Every text and action goes through umaLinha, so each finding prints as a single line.
    void anotar(std::string codigo, TNivelSaude nivel, std::string texto, std::string acao = {}) {
        fItens.push_back({std::move(codigo), nivel, umaLinha(std::move(texto)),
                          umaLinha(std::move(acao))});
    }
    // The first message the data module showed, else its last log line, else `padrao`.
    std::string motivo(const std::string& padrao) {
        // Clears the capture so a later check cannot report a message left over from this one.
        std::string m = fCaptura.mensagens.empty() ? padrao : fCaptura.mensagens.front();
        fCaptura.mensagens.clear();
        return m;
    }

    // Stops at the first missing piece in the order ZVCFGCFI.INI, its LOJA entry, Orvane.ini, then
    // a positive emitter. Each false return makes executar skip all database checks.
    bool pastaEInis() {
        const std::string ini = fPasta + "ZVCFGCFI.INI";
        std::error_code ec;
        if (!fs::is_regular_file(caminhoFs(ini), ec)) {
            anotar("pasta", TNivelSaude::Falha, "ZVCFGCFI.INI não encontrado em " + fPasta,
                   "copie o ZVCFGCFI.INI do Vendara para a pasta do Orvane (ele diz onde está o "
                   "banco de dados)");
            return false;
        }
        if (!fDM.lerIniVD()) {
            anotar("pasta", TNivelSaude::Falha,
                   "ZVCFGCFI.INI ilegível: " + motivo("sem LOJA=servidor\\banco em [LocalDados]"),
                   "corrija [LocalDados] LOJA=servidor\\banco no ZVCFGCFI.INI");
            return false;
        }
        const std::string local = fPasta + "Orvane.ini";
        if (!fs::is_regular_file(caminhoFs(local), ec)) {
            anotar("pasta", TNivelSaude::Falha,
                   "Orvane.ini não encontrado em " + fPasta + " (banco " + fDM.host + "/" +
                       fDM.banco + ")",
                   "abra o Orvane, informe o número do emissor nas configurações e confirme");
            return false;
        }
        const TIniFile orvane(local);
        // A missing key reads as 0, which the check below rejects. DesativaBackup is kept for
        // remotos(), which runs even when this method returns false.
        fEmissor = orvane.ReadInteger("Geral", "NumeroDoEmissor", 0);
        fBackupDesligado = orvane.ReadBool("Geral", "DesativaBackup", false);
        if (fEmissor <= 0) {
            anotar("pasta", TNivelSaude::Falha,
                   "Orvane.ini sem NumeroDoEmissor válido em [Geral]",
                   "informe o número do emissor nas configurações do Orvane");
            return false;
        }
        // This text is the emitter that emissor(), controle and fila's SQL use.
        fEstado.emissor = std::to_string(fEmissor);
        anotar("pasta", TNivelSaude::Ok,
               fPasta + ": ZVCFGCFI.INI (banco " + fDM.host + "/" + fDM.banco +
                   ") e Orvane.ini (emissor " + fEstado.emissor + ")");
        return true;
    }

    bool banco() {
        std::string erro;
        // A failure here leaves cncSelect disconnected, so relogio() later skips the clock
        // comparison.
        if (!fDM.conectarBanco(fDM.cncSelect, erro)) {
            anotar("banco", TNivelSaude::Falha,
                   "banco " + fDM.host + "/" + fDM.banco + " fora de alcance: " + erro,
                   "verifique se o servidor PostgreSQL do Vendara está ligado e acessível desta "
                   "máquina (porta " +
                       std::to_string(TOrvane_DataModule::PORTA_VD) + ")");
            return false;
        }
        TVDConfig& cfg = fEstado.config;
        // Fills fEstado.config, which emissor() then completes with the device row.
        if (!lerConfigVendara(fDM, cfg)) {
            anotar("banco", TNivelSaude::Falha, motivo("configurações do Vendara ilegíveis"),
                   "confira a instalação do Vendara neste banco (tabela ZVCFGCFI)");
            return false;
        }
        const std::string versao = "servidor PostgreSQL " +
                                   fDM.cncSelect.parametro("server_version") + ", Vendara " +
                                   versaoVD(cfg);
        // A CFICNXCTR of "M" is reported as Master mode and refused.
        if (cfg.CFICNXCTR == "M") {
            anotar("banco", TNivelSaude::Falha, versao + " em modo Master",
                   "o Orvane não funciona com o Vendara Master");
            return false;
        }
        if (!versaoVDCompativel(cfg)) {
            anotar("banco", TNivelSaude::Falha,
                   versao + ": versão incompatível com o Orvane",
                   "atualize o Vendara para a versão " + std::string(VERSAO_MINIMA_VD) +
                       " ou superior");
            return false;
        }
        anotar("banco", TNivelSaude::Ok, versao + " (mínimo " + std::string(VERSAO_MINIMA_VD) + ")");
        return true;
    }

    bool emissor() {
        std::string erro;
        TVDConfig disp;
        // Reads the emitter's device row into disp. copiarDispositivo then merges it into the
        // shared config, and faltaNoEmissor returns what is still missing, or an empty string.
        if (!lerDispositivoSAT(fDM, fEstado.emissor, disp, erro)) {
            anotar("emissor", TNivelSaude::Falha,
                   "emissor " + fEstado.emissor + ": " + erro,
                   "cadastre o SAT do emissor " + fEstado.emissor +
                       " no Vendara (tabela ZVEDFCFI) ou corrija NumeroDoEmissor no Orvane.ini");
            return false;
        }
        TVDConfig& cfg = fEstado.config;
        copiarDispositivo(disp, cfg);
        if (const std::string falta = faltaNoEmissor(cfg); !falta.empty()) {
            anotar("emissor", TNivelSaude::Falha, "emissor " + fEstado.emissor + ": " + falta,
                   "complete o cadastro do SAT do emissor no Vendara");
            return false;
        }
        anotar("emissor", TNivelSaude::Ok,
               "emissor " + fEstado.emissor + ": SAT série " + trim(cfg.CFINSSCTR) + ", CNPJ " +
                   trim(cfg.CFINCGCTR) + ", biblioteca " + trim(cfg.CFISDLCTR));
        return true;
    }

    std::optional<TSATInfo> sat() {
        const TVDConfig& cfg = fEstado.config;
        std::string erro;
        try {
            // Configuration and loading share one try, so an exception from either is reported as
            // the library not loading. Each failure returns nullopt, and controle then runs
            // without device data.
            satConfigura(fAmb, erro);
            fSAT.Inicializar();
        } catch (const std::exception& e) {
            anotar("sat.biblioteca", TNivelSaude::Falha,
                   "biblioteca do SAT " + trim(cfg.CFISDLCTR) + " não carregou: " + e.what(),
                   "instale a biblioteca do fabricante do SAT e confira o caminho no cadastro do "
                   "emissor no Vendara");
            return std::nullopt;
        }
        anotar("sat.biblioteca", TNivelSaude::Ok, "biblioteca " + trim(cfg.CFISDLCTR) + " carregada");
        try {
            // The status query is the only command sent: it issues nothing.
            fSAT.ConsultarStatusOperacional();
        } catch (const std::exception& e) {
            anotar("sat.resposta", TNivelSaude::Falha, std::string("o SAT não respondeu: ") + e.what(),
                   "confira o cabo USB e a alimentação do SAT e se outro programa o está usando");
            return std::nullopt;
        }
        // Any return code other than 10000 counts as a refusal. The device's list of returns is
        // turned into the reported text.
        if (fSAT.Resposta().codigoDeRetorno() != 10000) {
            anotar("sat.resposta", TNivelSaude::Falha,
                   "o SAT recusou a consulta de status: " + textoErroSAT(fSAT.Resposta().RetornoLst()),
                   "confira o código de ativação no cadastro do emissor e o estado do SAT no "
                   "programa do fabricante");
            return std::nullopt;
        }
        const TSATInfo info = lerStatusSAT(fSAT);
        anotar("sat.resposta", TNivelSaude::Ok,
               "o SAT respondeu ao status (série " + trim(info.NSERIE) + ", último CF-e " +
                   (trim(info.ULTIMO_CFE).empty() ? std::string("nenhum") : trim(info.ULTIMO_CFE)) +
                   ")");
        // Both serials go through removerZerosEsquerda before comparing. A mismatch is a failure
        // but does not stop the method: health and controle still get info.
        if (removerZerosEsquerda(info.NSERIE) != removerZerosEsquerda(cfg.CFINSSCTR)) {
            anotar("sat.serie", TNivelSaude::Falha,
                   "série do SAT " + trim(info.NSERIE) + " diferente da série cadastrada " +
                       trim(cfg.CFINSSCTR),
                   "corrija a série no cadastro do emissor no Vendara, ou ligue o SAT certo a "
                   "esta máquina");
        } else {
            anotar("sat.serie", TNivelSaude::Ok, "série " + trim(info.NSERIE) + " confere com o cadastro");
        }
        // Each health condition becomes its own line with the code prefixed "saude.". The limits
        // come from Orvane.ini.
        for (const TCondicaoSaude& c :
             verificarSaude(info, agora(), lerLimitesSaude(fPasta + "Orvane.ini")))
            anotar("saude." + c.cCodigo, c.nivel, c.cTexto, c.cAcao);
        return info;
    }

    // What this emitter sent to the device and has not recorded yet: Orvane's own in-flight
    // marks (read only here: activation creates the table when missing).
    void controle(bool emissorOk, const std::optional<TSATInfo>& info) {
        // Without a valid emitter, no marks are read and no line is added.
        if (!emissorOk) return;
        const std::optional<std::string> existe =
            valor("controle", "SELECT ( to_regclass( 'orvvoo' ) IS NOT NULL )::int AS V");
        // to_regclass yields null for a missing table, so V is 0 or 1. A failed query has already
        // added its line through valor.
        if (!existe) return;
        if (*existe != "1") {
            anotar("controle", TNivelSaude::Ok,
                   "nenhuma operação em andamento (a tabela ORVVOO é criada na primeira "
                   "ativação)");
            return;
        }
        std::vector<TMarcaVoo> marcas;
        std::string erro;
        if (!lerMarcas(fAmb, fEmissor, 0, marcas, erro)) {
            anotar("controle", TNivelSaude::Falha, "marcas em andamento ilegíveis: " + trim(erro),
                   "confira a tabela ORVVOO no banco do Vendara");
            return;
        }
        if (marcas.empty()) {
            anotar("controle", TNivelSaude::Ok, "nenhuma operação em andamento");
            return;
        }
        // Empty when the device was not reached. The comparison below then never runs, because it
        // also requires info.
        const std::string ultimo = info ? trim(info->ULTIMO_CFE) : std::string();
        for (const TMarcaVoo& m : marcas) {
            const std::string comando =
                std::string(m.tipo == 'C' ? "cancelamento" : "venda") + " da linha " +
                std::to_string(m.fila) + " da fila (sessão " + std::to_string(m.sessao) + ")";
            // Every mark is a failure with one of three actions. PE or GR needs a manual decision.
            // A last-CF-e value different from the one stored in the mark means the device issued
            // documents since. Otherwise the operation is simply still in flight.
            if (m.situacao == "PE" || m.situacao == "GR") {
                anotar("controle", TNivelSaude::Falha,
                       comando + " retida sem prova: " + trim(m.motivo),
                       "veja orvane-tool fila marcas e, conferidos os documentos do SAT, "
                       "decida com orvane-tool fila resolver");
            } else if (info && ultimo != m.ultimo) {
                anotar("controle", TNivelSaude::Falha,
                       "recuperação pendente: " + comando + " em andamento e o SAT emitiu "
                       "documentos depois dela (último " + ultimo + ")",
                       "ative o Orvane: na ativação ele confere a sessão com o SAT e grava o "
                       "cupom na linha certa, sem emitir outro");
            } else {
                anotar("controle", TNivelSaude::Falha,
                       comando + " em andamento" +
                           (info ? " e o SAT não emitiu documento desde então" : ""),
                       "se o Orvane não está emitindo agora, ative-o: ele confere a sessão com o "
                       "SAT antes de seguir");
            }
        }
    }

    // Reads one value; nullopt (and a failed line) when the statement fails.
    std::optional<std::string> valor(const std::string& codigo, std::string sql) {
        // Returns column V of the first row, or an empty string when there are no rows. A failed
        // statement adds a Falha line under codigo with no action.
        std::string erro;
        TConsulta& q = fDM.qryServer;
        if (!fDM.fisSqlSelect(q, sql, erro, false)) {
            anotar(codigo, TNivelSaude::Falha, "consulta falhou: " + erro);
            return std::nullopt;
        }
        std::string v = q.Eof() ? std::string() : q.FieldByName("V").AsString();
        q.Close();
        return v;
    }

    void fila() {
        // Restricts every query below to this emitter's SAT rows.
        const std::string deste = "CFITIPNFC = 'SAT' AND CFIECFNFC = " + fEstado.emissor;
        TConsulta& q = fDM.qryServer;
        std::string erro;
        // Waiting: sales (EN) and cancellations (CN). The rows carry no time of their own; the
        // server knows it only when it keeps commit times.
        std::string sql =
            "SELECT count(*) OVER () AS N, SR_RECNO, CFIPRCNFC, CFIORINFC, CFIOPENFC, "
            "CASE WHEN current_setting('track_commit_timestamp') = 'on' THEN EXTRACT(EPOCH FROM "
            "clock_timestamp() - pg_xact_commit_timestamp(xmin)) / 60 END AS MINUTOS "
            "FROM ZVNFCCFI WHERE " +
            deste + " AND CFIPRCNFC IN ('EN', 'CN') ORDER BY SR_RECNO LIMIT 1";
        // count(*) OVER () gives the total matching rows on the single row that LIMIT 1 keeps, so
        // one query yields both the count and the oldest SR_RECNO. MINUTOS is null unless the
        // server keeps commit times, and it measures from the row's last write.
        if (!fDM.fisSqlSelect(q, sql, erro, false)) {
            anotar("fila", TNivelSaude::Falha, "fila ilegível: " + erro,
                   "confira a tabela ZVNFCCFI no banco do Vendara");
            return;
        }
        if (q.IsEmpty()) {
            anotar("fila", TNivelSaude::Ok, "nenhuma venda ou cancelamento esperando");
        } else {
            const auto n = q.FieldByName("N").AsInteger();
            const std::string linha =
                std::to_string(n) + " operação(ões) esperando; a mais antiga é o registro " +
                q.FieldByName("SR_RECNO").AsString() + " (" +
                (trim(q.FieldByName("CFIPRCNFC").AsString()) == "EN" ? "venda " : "cancelamento ") +
                trim(q.FieldByName("CFIORINFC").AsString()) + "-" +
                q.FieldByName("CFIOPENFC").AsString() + ")";
            const bool idadeConhecida = !q.FieldByName("MINUTOS").IsNull();
            const double minutos = q.FieldByName("MINUTOS").AsFloat();
            const std::string acao = "confira se o Orvane está ativo nesta máquina; o log do dia "
                                     "diz por que a fila não anda";
            // Unknown age gives Aviso; 60 min or more gives Falha; 5 min or more gives Aviso; less
            // gives Ok. For example, 30 min gives Aviso with "esperando há 30 min".
            if (!idadeConhecida)
                anotar("fila", TNivelSaude::Aviso,
                       linha + ", há quanto tempo o servidor não sabe dizer", acao);
            else if (minutos >= kFilaFalhaMin)
                anotar("fila", TNivelSaude::Falha, linha + ", esperando há " + duracao(minutos),
                       acao);
            else
                anotar("fila", minutos >= kFilaAvisoMin ? TNivelSaude::Aviso : TNivelSaude::Ok,
                       linha + ", esperando há " + duracao(minutos), acao);
        }
        q.Close();

        // Refused operations, newest first, with their reasons.
        sql = "SELECT count(*) OVER () AS N, CFIORINFC, CFIOPENFC, CFIRETNFC FROM ZVNFCCFI WHERE " +
              deste + " AND CFIPRCNFC = 'ER' ORDER BY SR_RECNO DESC LIMIT 3";
        // Keeps the newest three ER rows. N still carries the total, so the text can say "7
        // operação(ões)" while listing three.
        if (!fDM.fisSqlSelect(q, sql, erro, false)) {
            anotar("fila.erros", TNivelSaude::Falha, "fila ilegível: " + erro);
        } else if (q.IsEmpty()) {
            anotar("fila.erros", TNivelSaude::Ok, "nenhuma operação em ER");
            q.Close();
        } else {
            std::string texto = q.FieldByName("N").AsString() + " operação(ões) em ER; últimas: ";
            // primeira is true only on the first row, so entries are joined by "; " with no
            // leading separator.
            for (bool primeira = true; !q.Eof(); q.Next(), primeira = false)
                texto += std::string(primeira ? "" : "; ") + trim(q.FieldByName("CFIORINFC").AsString()) +
                         "-" + q.FieldByName("CFIOPENFC").AsString() + ": " +
                         trim(q.FieldByName("CFIRETNFC").AsString());
            q.Close();
            anotar("fila.erros", TNivelSaude::Aviso, texto,
                   "corrija a venda no Vendara conforme o motivo e envie-a de novo");
        }

        // Liveness requests nobody answered.
        const auto testes = valor("fila.teste", "SELECT count(*) AS V FROM ZVNFCCFI WHERE " + deste +
                                                    " AND CFIPRCNFC = 'TS'");
        // A failed count has already added its line through valor.
        if (!testes) return;
        if (*testes == "0")
            anotar("fila.teste", TNivelSaude::Ok, "nenhum pedido de teste do Vendara sem resposta");
        else
            anotar("fila.teste", TNivelSaude::Aviso,
                   *testes + " pedido(s) de teste do Vendara sem resposta",
                   "ative o Orvane: enquanto ele está ativo, o teste do Vendara é respondido em "
                   "segundos");
    }

    void remotos() {
        // The program looks for desenv.set in the folder it starts in, which at a shop is its
        // own folder: the one checked here, wherever the technician runs this from.
        std::error_code ec;
        // The second argument tells lerRemotos whether desenv.set exists in the program folder.
        const TRemotos r =
            lerRemotos(fPasta + "Orvane.ini", fs::exists(caminhoFs(fPasta + "desenv.set"), ec));
        struct Loja {
            const char* codigo;
            const char* nome;
            const TDestinoRemoto* destino;
            bool desligada;
        };
        // The backup store is skipped when DesativaBackup is set. The error store is always
        // checked.
        for (const Loja& l : {Loja{"remoto.backup", "backup dos cupons", &r.backup, fBackupDesligado},
                              Loja{"remoto.erros", "relatórios de erro", &r.erros, false}}) {
            const TDestinoRemoto& d = *l.destino;
            const std::string onde = std::string("loja de ") + l.nome + " " + d.host + ":" +
                                     std::to_string(d.porta) + "/" + d.banco;
            if (l.desligada) {
                anotar(l.codigo, TNivelSaude::Ok, std::string("backup desligado (DesativaBackup=1)"));
                continue;
            }
            TConexao c;
            // The same read-only options as the main session, so the probe cannot change the
            // store.
            c.Opcoes = kSomenteLeitura;
            const auto inicio = std::chrono::steady_clock::now();
            try {
                conectarRemoto(c, d);
            } catch (const std::exception& e) {
                const std::string msg = e.what();
                // A message carrying "conexão criptografada" is a TLS refusal and gets TLS advice.
                // Any other error is treated as not reachable.
                if (msg.find("conexão criptografada") != std::string::npos)
                    anotar(l.codigo, TNivelSaude::Falha, onde + ": " + msg,
                           "confira SslModo e SslRaiz em [Remoto] do Orvane.ini: SslRaiz deve ser "
                           "o certificado da autoridade que assinou o do servidor da loja");
                else
                    anotar(l.codigo, TNivelSaude::Falha,
                           onde + " fora de alcance (espera de " +
                               std::to_string(TEMPO_CONEXAO_REMOTA) + " s): " + msg,
                           "libere a internet desta máquina até esse endereço (porta " +
                               std::to_string(d.porta) +
                               ") ou corrija [Remoto] no Orvane.ini; as vendas seguem, as cópias "
                               "esperam");
                continue;
            }
            // The time covers only conectarRemoto, not the lines built before it.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - inicio)
                                .count();
            const std::string texto = onde + " alcançada em " + std::to_string(ms) + " ms";
            // A reachable unencrypted store is a warning, not a failure, so it alone does not
            // raise the exit status to 2.
            if (c.Criptografada())
                anotar(l.codigo, TNivelSaude::Ok, texto + ", conexão criptografada");
            else
                anotar(l.codigo, TNivelSaude::Aviso, texto + ", conexão SEM criptografia",
                       "os cupons levam o CPF do comprador: ligue o TLS no servidor da loja e "
                       "ponha SslModo=require (ou verify-full com SslRaiz) em [Remoto] do "
                       "Orvane.ini");
        }
    }

    void disco() {
        std::error_code ec;
        const fs::space_info s = fs::space(caminhoFs(fPasta), ec);
        // When the space query fails, this is a warning rather than a failure: the disk state is
        // unknown, not known to be short.
        if (ec) {
            anotar("disco", TNivelSaude::Aviso, "espaço livre em " + fPasta + " desconhecido: " +
                                                    ec.message());
            return;
        }
        // The text shows GiB with one decimal. The thresholds below compare the raw byte count,
        // not this rounded figure.
        const double mib = static_cast<double>(s.available) / (1024.0 * 1024.0);
        const std::string texto =
            formatarNumero(mib / 1024.0, 0, 1) + " GiB livres em " + fPasta;
        const std::string acao = "libere espaço no disco: sem ele os cupons e o log não são gravados";
        if (s.available < kDiscoFalha)
            anotar("disco", TNivelSaude::Falha, texto, acao);
        else if (s.available < kDiscoAviso)
            anotar("disco", TNivelSaude::Aviso, texto, acao);
        else
            anotar("disco", TNivelSaude::Ok, texto);
    }

    void relogio() {
        // Without the main database session there is no server clock to compare against.
        if (!fDM.cncSelect.Connected()) return;
        const auto servidor = valor("relogio", "SELECT EXTRACT(EPOCH FROM clock_timestamp())::float8 AS V");
        if (!servidor) return;
        const double local =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        double seg = 0;
        const auto [fim, ec] =
            std::from_chars(servidor->data(), servidor->data() + servidor->size(), seg);
        // The whole string must parse as a number. Trailing characters count as unreadable, just
        // like a parse error.
        if (ec != std::errc() || fim != servidor->data() + servidor->size()) {
            anotar("relogio", TNivelSaude::Aviso, "hora do servidor ilegível: " + *servidor);
            return;
        }
        // Positive means this machine is ahead. For example, -90 gives "90 s atrasado" and Aviso,
        // since 60 ≤ 90 < 300; under 1 s it reads "igual ao".
        const double diferenca = local - seg;
        const std::string texto =
            "relógio desta máquina " +
            std::string(std::fabs(diferenca) < 1 ? "igual ao"
                        : diferenca > 0         ? formatarNumero(diferenca, 0, 0) + " s adiantado em relação ao"
                                                : formatarNumero(-diferenca, 0, 0) + " s atrasado em relação ao") +
            " do servidor do banco";
        const std::string acao = "acerte a data e a hora desta máquina e do servidor (sincronização "
                                 "automática de horário)";
        if (std::fabs(diferenca) >= kRelogioFalha)
            anotar("relogio", TNivelSaude::Falha, texto, acao);
        else if (std::fabs(diferenca) >= kRelogioAviso)
            anotar("relogio", TNivelSaude::Aviso, texto, acao);
        else
            anotar("relogio", TNivelSaude::Ok, texto);
    }

    // Declaration order is construction order: the constructor needs fRascunho and fCaptura before
    // fLog, fLog before fDM, and all of these before fAmb.
    std::string fPasta;
    fs::path fRascunho;
    LogCaptura fCaptura;
    // Writes into the scratch folder and hands box messages to fCaptura, where motivo reads them.
    TSatLog fLog;
    TOrvane_DataModule fDM;
    TEstadoProcesso fEstado;
    TOrvSAT fSAT;
    TDialogosMudos fDialogos;
    TAmbiente fAmb;
    // Stays 0 until pastaEInis reads a positive emitter.
    int fEmissor = 0;
    bool fBackupDesligado = false;
    std::vector<Verificacao> fItens;
};

} // namespace

void registrarComandosDiagnostico(CLI::App& app) {
    struct Opcoes {
        std::string pasta = ".";
        bool json = false;
    };
    // Shared so the options outlive this function. The parser writes into them and the callback
    // holds a copy of the pointer.
    auto o = std::make_shared<Opcoes>();
    CLI::App* cmd = app.add_subcommand(
        "diagnostico",
        "Confere a loja em ordem (pasta, banco, emissor, SAT, fila, lojas remotas, disco, relógio) "
        "sem mudar nada; sai 2 quando encontra uma falha");
    cmd->add_option("--pasta", o->pasta, "Pasta do programa (padrão: a atual)");
    cmd->add_flag("--json", o->json, "Saída em JSON para scripts");
    cmd->callback([o] {
        std::error_code ec;
        // A missing folder is bad input, giving exit 1 before any check runs.
        if (!fs::is_directory(caminhoFs(o->pasta), ec))
            throw ErroUso("--pasta " + o->pasta + ": pasta não encontrada");
        const std::vector<Verificacao> itens = Diagnostico(o->pasta).executar();
        // pior ends as the greatest level by the enum's order. Only Falha changes the exit status
        // below.
        TNivelSaude pior = TNivelSaude::Ok;
        for (const Verificacao& v : itens)
            pior = std::max(pior, v.nivel);
        if (o->json) {
            Json j;
            j["pasta"] = incluirBarra(o->pasta);
            j["resultado"] = std::string(textoNivelSaude(pior));
            j["verificacoes"] = Json::array();
            for (const Verificacao& v : itens)
                j["verificacoes"].push_back({{"codigo", v.codigo},
                                             {"nivel", std::string(textoNivelSaude(v.nivel))},
                                             {"texto", v.texto},
                                             {"acao", v.acao}});
            // The replace error handler makes invalid UTF-8 in any text print as a replacement
            // character instead of throwing.
            std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
        } else {
            for (const Verificacao& v : itens) {
                std::string nivel(textoNivelSaude(v.nivel));
                // The level name is padded or cut to 6 characters so the codes line up in a
                // column.
                nivel.resize(6, ' ');
                std::cout << nivel << v.codigo << ": " << v.texto;
                // The action is printed only for lines that are not Ok and have one.
                if (v.nivel != TNivelSaude::Ok && !v.acao.empty())
                    std::cout << " — o que fazer: " << v.acao;
                std::cout << '\n';
            }
        }
        // Warnings alone leave the status at 0.
        codigoSaida = pior == TNivelSaude::Falha ? kSaidaFalha : 0;
    });
}

} // namespace orvtool

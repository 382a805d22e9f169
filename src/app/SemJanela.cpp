#include "app/SemJanela.h"

#include "app/Aplicacao.h"
#include "app/MedidorPausas.h"
#include "app/Trabalhadores.h"
#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "support/Arquivos.h"
#include "support/Texto.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace orv {

namespace {

// The log box of the headless run: standard output, coloured only on a terminal.
class TVisaoConsole : public TLogView {
public:
    explicit TVisaoConsole(bool cores) : fCores(cores) {}

    int linhas() const override { return fLinhas; }
    void limpar() override { fLinhas = 0; }
    bool adicionarLinha(const std::string& linha, TColor cor) override {
        std::string texto = substituirTudo(substituirTudo(linha, "\r\n", "\n"), "\r", "\n");
        if (fCores && cor != clBlack) {
            const char* ansi = cor == clRed     ? "\033[31m"
                               : cor == clGreen ? "\033[32m"
                               : cor == clBlue  ? "\033[34m"
                                                : "";
            std::cout << ansi << texto << "\033[0m\n";
        } else {
            std::cout << texto << '\n';
        }
        std::cout.flush();
        fUltima = linha;
        ++fLinhas;
        if (cor == clRed) // without its time stamp "dd.mm.yy - hh:mm:ss - "
            ultimoErro = linha.size() > 22 ? linha.substr(22) : linha;
        return true;
    }
    void piscar() override {}
    void processarEventos() override { QCoreApplication::processEvents(); }
    void mostrarMensagem(const std::string& texto) override {
        ultimoErro = texto;
        // A message logged just before its box is not written twice.
        if (terminaCom(fUltima, texto)) return;
        adicionarLinha(texto, clBlack);
    }

    std::string ultimoErro; // what a failed activation says on standard error

private:
    bool fCores;
    int fLinhas = 0;
    std::string fUltima;
};

// Dialogs that answer themselves: a message is logged, a question is answered yes, an input
// box is cancelled.
class TDialogosSemJanela : public TDialogos {
public:
    explicit TDialogosSemJanela(TVisaoConsole& visao) : fVisao(visao) {}
    TSatLog* log = nullptr;

    void mensagem(const std::string& texto, TTipoDialogo tipo) override {
        const TColor cor =
            tipo == TTipoDialogo::Erro || tipo == TTipoDialogo::Aviso ? clRed : clBlack;
        if (log)
            log->satlog(texto, cor);
        else
            fVisao.adicionarLinha(texto, cor);
        fVisao.ultimoErro = texto;
    }
    bool confirmar(const std::string& texto) override {
        if (log) log->satlog(texto + " Sim");
        return true;
    }
    std::optional<std::string> entrada(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }

private:
    TVisaoConsole& fVisao;
};

int gPipeSinal[2] = {-1, -1};

void aoSinal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(gPipeSinal[1], &c, 1);
}

struct TOpcoes {
    bool semJanela = false;
    std::string pasta;
    bool ateEsvaziar = false;
    int limiteSegundos = 0;
    int intervaloMs = -1; // polling interval; measuring runs of many sales shorten it
    std::string erro;
};

TOpcoes lerOpcoes(int argc, char** argv) {
    TOpcoes o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--sem-janela") {
            o.semJanela = true;
        } else if (a == "--ate-esvaziar") {
            o.ateEsvaziar = true;
        } else if (a == "--pasta" || a == "--limite-segundos" || a == "--intervalo-ms") {
            if (i + 1 >= argc) {
                o.erro = "Falta o valor de " + std::string(a);
                break;
            }
            std::string_view v = argv[++i];
            if (a == "--pasta") {
                o.pasta = std::string(v);
            } else if (a == "--intervalo-ms") {
                auto [fim, ec] = std::from_chars(v.data(), v.data() + v.size(), o.intervaloMs);
                if (ec != std::errc() || fim != v.data() + v.size() || o.intervaloMs < 0) {
                    o.erro = "Valor inválido para --intervalo-ms: " + std::string(v);
                    break;
                }
            } else {
                auto [fim, ec] = std::from_chars(v.data(), v.data() + v.size(), o.limiteSegundos);
                if (ec != std::errc() || fim != v.data() + v.size() || o.limiteSegundos <= 0) {
                    o.erro = "Valor inválido para --limite-segundos: " + std::string(v);
                    break;
                }
            }
        } else {
            o.erro = "Opção desconhecida: " + std::string(a);
            break;
        }
    }
    return o;
}

// True when a row of this emitter still waits for the loop or the liveness responder.
bool filaPendente(TAplicacao& app, bool& erro) {
    auto& dm = app.dm();
    const std::string& E = app.estado().emissor;
    TConsulta qry(&dm.cncSelect);
    std::string cError;
    std::string cSql =
        "SELECT COUNT(*) AS PENDENTES FROM ZVNFCCFI WHERE CFITIPNFC = " + sqlTexto("SAT") +
        " AND CFIECFNFC = " + E + " AND ( ( CFIPRCNFC = " + sqlTexto("EN") +
        " AND CFINCFNFC = 0 ) OR ( CFIPRCNFC = " + sqlTexto("CN") +
        " AND CFINCFNFC <> 0 AND CFINCCNFC = 0 ) OR CFIPRCNFC = " + sqlTexto("TS") +
        " ) AND NOT EXISTS ( SELECT 1 FROM ORVVOO WHERE ORVVOO.FILA = ZVNFCCFI.SR_RECNO AND "
        "ORVVOO.SITUACAO <> 'IN' )";
    if (!dm.fisSqlSelect(qry, cSql, cError)) {
        erro = true;
        return true;
    }
    erro = false;
    return qry.FieldByName("PENDENTES").AsInteger() > 0;
}

} // namespace

bool pedeSemJanela(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--sem-janela") return true;
    return false;
}

int executarSemJanela(int argc, char** argv) {
    TOpcoes opcoes = lerOpcoes(argc, argv);
    if (!opcoes.erro.empty()) {
        std::cerr << opcoes.erro
                  << "\nUso: orvane --sem-janela [--pasta PASTA] [--ate-esvaziar] "
                     "[--limite-segundos N] [--intervalo-ms N]\n";
        return 2;
    }
    // A mistyped folder would otherwise read as a program folder without settings and be
    // reported as an emitter that was never set.
    if (std::error_code ec;
        !opcoes.pasta.empty() && !std::filesystem::is_directory(caminhoFs(opcoes.pasta), ec)) {
        std::cerr << "Orvane não foi ativado: a pasta do programa não existe: " << opcoes.pasta
                  << "\n";
        return 1;
    }
    QCoreApplication qapp(argc, argv);
    QCoreApplication::setApplicationName("Orvane");

    TVisaoConsole visao(::isatty(STDOUT_FILENO) == 1);
    TDialogosSemJanela dialogos(visao);
    const std::string pasta = opcoes.pasta.empty() ? pastaExecutavel() : opcoes.pasta;
    TAplicacao app(pasta, dialogos, &visao);
    dialogos.log = &app.log();
    app.setOperacoes(operacoesFiscais());
    instalarTrabalhadores(app);
    if (opcoes.intervaloMs >= 0)
        app.setIntervaloOper(std::chrono::milliseconds(opcoes.intervaloMs));

    // SIGINT/SIGTERM only write to a pipe; the event loop reads it, so the row being sent
    // finishes and is recorded before the deactivation.
    if (::pipe(gPipeSinal) != 0) {
        std::cerr << "Não foi possível preparar os sinais.\n";
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int codigoSaida = 0;
    bool encerrando = false;
    auto encerrar = [&](int codigo) {
        if (encerrando) return;
        encerrando = true;
        codigoSaida = codigo;
        app.fisInativar(false);
        if (!app.ativo()) QCoreApplication::exit(codigoSaida);
        // Otherwise the deactivation waits for the sale under way; estadoMudou ends the loop.
    };
    QObject::connect(&app, &TAplicacao::estadoMudou, &qapp, [&](bool ativo) {
        if (ativo) return;
        // Processing stopped by itself (the emitter's lock lost to another instance): said on
        // the error output, and the run fails.
        const std::string& motivo = app.estado().motivoParada;
        if (!encerrando && !motivo.empty()) std::cerr << motivo << '\n';
        QCoreApplication::exit(encerrando ? codigoSaida : motivo.empty() ? 0 : 1);
    });

    QSocketNotifier notificador(gPipeSinal[0], QSocketNotifier::Read);
    QObject::connect(&notificador, &QSocketNotifier::activated, &qapp, [&] {
        char buf[16];
        [[maybe_unused]] auto n = ::read(gPipeSinal[0], buf, sizeof buf);
        app.log().satlog("Sinal de término recebido.");
        encerrar(0);
    });

    if (!app.ativar()) {
        std::string motivo =
            trim(substituirTudo(substituirTudo(visao.ultimoErro, "\r\n", "\n"), "\r", "\n"));
        std::cerr << "Orvane não foi ativado" << (motivo.empty() ? std::string(".") : ": " + motivo)
                  << '\n';
        return 1;
    }
    if (encerrando) {
        // The signal came while the activation let events run: the loop has not started, so
        // its exit request was lost; finish here.
        app.fisInativar(false);
        return codigoSaida;
    }

    // Measurements of the run: how long the loop ever stood still.
    TMedidorPausas medidor;
    if (TMedidorPausas::pedido()) medidor.iniciar();

    QTimer vazio;
    if (opcoes.ateEsvaziar) {
        vazio.setInterval(1000);
        QObject::connect(&vazio, &QTimer::timeout, &qapp, [&] {
            if (encerrando || !app.ativo() || app.emTick() || app.estado().lSAT_Enviando ||
                app.executor().emPasso())
                return;
            bool erro = false;
            if (filaPendente(app, erro) || erro) return;
            if (!app.estado().desativaBackup && app.backupPendente()) return;
            app.log().satlog("Fila do emissor vazia.");
            encerrar(0);
        });
        vazio.start();
    }
    QTimer limite;
    if (opcoes.limiteSegundos > 0) {
        limite.setSingleShot(true);
        QObject::connect(&limite, &QTimer::timeout, &qapp, [&] {
            const std::string msg = "Tempo limite de " + std::to_string(opcoes.limiteSegundos) +
                                    " segundos esgotado: o processamento não terminou.";
            std::cerr << msg << '\n';
            app.log().satlog(msg, clRed);
            encerrar(1);
        });
        limite.start(opcoes.limiteSegundos * 1000);
    }

    const int codigo = qapp.exec();
    vazio.stop();
    limite.stop();
    if (app.ativo()) // the loop ended some other way: never leave the lock and workers behind
        app.fisInativar(false);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    return codigo;
}

} // namespace orv

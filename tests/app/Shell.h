#pragma once
// What the shell's tests share: a Qt Core application, dialogs that answer from a script and
// remember what they were asked, a log box that lets events run, and a program folder with a
// test database holding Vendara's settings for emitter 3.

#include "BancoTeste.h"
#include "ConfigVD.h"
#include "app/Aplicacao.h"
#include "db/DataModule.h"
#include "fiscal/Emissao.h"
#include "support/Substituicoes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Qt's own libraries are not built for ThreadSanitizer: the events it hands from a worker thread
// to the main thread are guarded by Qt's locks, which the sanitizer cannot see, so memory Qt
// allocates on one thread and frees on the other would be reported. Our code takes no data through
// Qt's events (see TAplicacao::entregarPulsos), so only what Qt does inside itself is left out.
extern "C" __attribute__((used)) inline const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\n";
}

namespace orv::teste {

inline QCoreApplication& qt() {
    static int argc = 1;
    static char nome[] = "teste";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class TDialogosRoteiro : public TDialogos {
public:
    std::vector<std::string> mensagens;
    std::vector<std::string> perguntas;
    std::deque<bool> respostas;                      // empty: yes
    std::deque<std::optional<std::string>> entradas; // empty: cancelled

    void mensagem(const std::string& texto, TTipoDialogo) override { mensagens.push_back(texto); }
    bool confirmar(const std::string& texto) override {
        perguntas.push_back(texto);
        if (respostas.empty()) return true;
        bool r = respostas.front();
        respostas.pop_front();
        return r;
    }
    std::optional<std::string> entrada(const std::string&, const std::string&, bool) override {
        if (entradas.empty()) return std::nullopt;
        auto r = entradas.front();
        entradas.pop_front();
        return r;
    }
};

// The log box; pending events run on each line, as in the window.
class TTelaQt : public TLogMemoria {
public:
    void processarEventos() override { QCoreApplication::processEvents(); }
    bool tem(std::string_view trecho) const { return contar(trecho) > 0; }
};

inline const std::string kSerieSAT = "900004019";

// Stand-ins for the pipelines, so that the loop's own rules can be watched: a sale becomes CE
// with the next number, a cancellation CC; every call is recorded.
struct TPipelinesFalsos {
    explicit TPipelinesFalsos(TBancoTeste& b) : banco(b) {}
    TBancoTeste& banco;
    std::vector<std::string>
        chamadas; // "emitir 12 /pasta/SAT.ini", "cancelar 13 ...", "erro 14 texto"
    std::function<void(TAmbiente&)> durante; // runs inside each sale
    int proximo = 1000;

    static std::string recno(TAmbiente& amb) {
        return amb.dm.qryProcessa.FieldByName("SR_RECNO").AsString();
    }
    TOperacoesFiscais ops() {
        TOperacoesFiscais o;
        o.emitirVenda = [this](TAmbiente& amb, const std::string& ini) {
            const std::string r = recno(amb);
            chamadas.push_back("emitir " + r + " " + ini);
            amb.estado.lSAT_Enviando = true;
            if (durante) durante(amb);
            amb.estado.lSAT_Enviando = false;
            const int n = ++proximo;
            banco.executar("UPDATE ZVNFCCFI SET CFIPRCNFC = 'CE', CFINCFNFC = " +
                           std::to_string(n) + " WHERE SR_RECNO = " + r);
            ++amb.estado.contadores.emitidos;
            amb.estado.contadores.ultimoDocumento = n;
            return true;
        };
        o.cancelarVenda = [this](TAmbiente& amb, const std::string& ini) {
            const std::string r = recno(amb);
            chamadas.push_back("cancelar " + r + " " + ini);
            banco.executar("UPDATE ZVNFCCFI SET CFIPRCNFC = 'CC', CFINCCNFC = 1 WHERE SR_RECNO = " +
                           r);
            return true;
        };
        // The real error writer: the rows the loop itself rejects end as the pipelines' do.
        o.gravarErro = [this](TAmbiente& amb, int n, const std::string& msg) {
            chamadas.push_back("erro " + recno(amb) + " " + msg);
            orv::gravarErro(amb, n, msg);
        };
        o.verificarRecuperacao = [](TAmbiente&) {};
        o.travarEmissor = [](TOrvane_DataModule&, int, std::string&) { return true; };
        o.liberarEmissor = [] {};
        return o;
    }
};

// A program folder with ZVCFGCFI.INI and Orvane.ini (emitter 3), its database seeded, and the
// shell built on demand.
class ShellTeste : public ::testing::Test {
protected:
    TBancoTeste banco;
    TPastaTemp pasta;
    TTelaQt tela;
    TDialogosRoteiro dialogos;
    TPipelinesFalsos falsos{banco};
    std::unique_ptr<TAplicacao> app;

    void SetUp() override {
        qt();
        escreverIniVD(pasta, banco.nome());
        pasta.escrever("Orvane.ini", "[Geral]\r\nNumeroDoEmissor=3\r\n");
        semearConfiguracoes(banco, 3);
    }
    void TearDown() override {
        if (app && app->ativo()) app->fisInativar(false);
        app.reset();
    }
    TAplicacao& criar() {
        app = std::make_unique<TAplicacao>(pasta.caminho(), dialogos, &tela);
        app->setIntervaloTeste(std::chrono::milliseconds(50));
        app->setOperacoes(falsos.ops());
        return *app;
    }
    // Every message box, from the shell's dialogs and from the log's.
    std::vector<std::string> caixas() const {
        std::vector<std::string> v = dialogos.mensagens;
        v.insert(v.end(), tela.mensagens.begin(), tela.mensagens.end());
        return v;
    }
};

} // namespace orv::teste

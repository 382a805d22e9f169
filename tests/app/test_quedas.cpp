// Crash points: the real program, headless, is killed (SIGKILL) at random moments and at each
// phase of a sale and of a cancellation, the emulator dies right after authorising, and Orvane's
// database sessions are cut mid-run; the program is started again round after round until the
// queue is empty. Then the emulator's own record is reconciled with the queue: every queued sale
// has exactly one coupon and its row holds that coupon's key and XML, every requested
// cancellation happened once, and no coupon exists without its row.
//
// ORVANE_QUEDAS sets the number of crash points (default 40), ORVANE_QUEDAS_SEMENTE the seed
// (default: a new one, printed, so that a failure can be replayed).

#include "ProgramaTeste.h"

#include "support/Texto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;

namespace {

int numeroDoAmbiente(const char* nome, int padrao) {
    const char* v = std::getenv(nome);
    if (!v || !*v) return padrao;
    try {
        return std::stoi(v);
    } catch (...) {
        return padrao;
    }
}

std::uint64_t sementeDoAmbiente() {
    if (const char* v = std::getenv("ORVANE_QUEDAS_SEMENTE"); v && *v) return std::stoull(v);
    return std::random_device{}() * 0x100000000ull + std::random_device{}();
}

// The phase a run was in when it was killed, from the last step line of its log: each step
// writes its line before it runs.
std::string faseDoLog(const std::string& saida) {
    std::string fase = "ativacao";
    bool cancelamento = false, ativado = false;
    std::istringstream in(saida);
    for (std::string l; std::getline(in, l);) {
        auto tem = [&](const char* t) { return l.find(t) != std::string::npos; };
        if (tem("Orvane Ativado."))
            ativado = true, fase = "entre_operacoes";
        else if (!ativado)
            continue; // activation, with its check of the device's last coupon
        else if (tem("Inicializando SAT..."))
            fase = "inicializacao";
        else if (tem("Registrando inicio do envio...") || tem("Registro efetuado."))
            fase = "registro";
        else if (tem("Enviando SATCF-e da operação"))
            cancelamento = false, fase = "envio";
        else if (tem("Enviando cancelamento SATCF-e"))
            cancelamento = true, fase = "envio";
        else if (tem("Venda enviada com sucesso.") || tem("Cancelamento enviado com sucesso."))
            fase = "autorizada";
        else if (tem("Salvando informações do banco de dados"))
            fase = "gravacao";
        else if (tem("Finalizando SATCF-e da operação"))
            fase = "recuperacao";
        else if (tem(" - Ok"))
            fase = "entre_operacoes";
        else if (tem("Inativando Orvane"))
            fase = "desativacao";
    }
    if (fase == "envio" || fase == "autorizada" || fase == "gravacao")
        return (cancelamento ? "cancelamento_" : "venda_") + fase;
    return fase;
}

// What the emulator issued, from `satemu-admin listar`.
using TDocumentoEmulador = TDocEmulador;

std::string entre(const std::string& texto, const std::string& a, const std::string& b) {
    const auto i = texto.find(a);
    if (i == std::string::npos) return {};
    const auto j = texto.find(b, i + a.size());
    if (j == std::string::npos) return {};
    return texto.substr(i + a.size(), j - i - a.size());
}

class Quedas : public Programa {
protected:
    void SetUp() override {
        Programa::SetUp();
        // The backup to the maker's store is not what is proven here, and waiting for it would
        // stretch every round by its pass.
        escreverOrvaneIni(1, "DesativaBackup=1\r\n");
    }

    std::vector<TDocumentoEmulador> documentos() { return documentosDoEmulador(); }

    int pendentes() {
        return std::stoi(
            valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIECFNFC = 1 AND CFITIPNFC = 'SAT' AND "
                  "( ( CFIPRCNFC = 'EN' AND CFINCFNFC = 0 ) OR ( CFIPRCNFC = 'CN' AND "
                  "CFINCFNFC <> 0 AND CFINCCNFC = 0 ) )"));
    }

    // Cuts every session of Vendara's database but the test's own.
    int cortarSessoes() {
        return std::stoi(valor("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                               "WHERE datname = '" +
                               banco->nome() + "' AND pid <> pg_backend_pid()"));
    }

    // After a kill: the device holds a document its queue row does not show yet.
    bool deviceAFrente() {
        int vendas = 0, cancelamentos = 0;
        for (const auto& d : documentos())
            ++(d.tipo == "venda" ? vendas : cancelamentos);
        return vendas >
                   std::stoi(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIDATNFC IS NOT NULL")) ||
               cancelamentos >
                   std::stoi(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CC'"));
    }

    bool vivo(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == 0; }
    void matar(pid_t pid) {
        int status = 0;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::string saida() { return lerArquivo(pasta->caminho() + "saida.txt"); }
};

} // namespace

TEST_F(Quedas, EveryQueuedSaleHasExactlyOneCouponWhateverStopsTheProgram) {
    const int pontos = numeroDoAmbiente("ORVANE_QUEDAS", 40);
    const std::uint64_t semente = sementeDoAmbiente();
    std::cout << "semente " << semente << " (ORVANE_QUEDAS_SEMENTE=" << semente
              << " repete esta execução), pontos de queda " << pontos << std::endl;
    RecordProperty("semente", std::to_string(semente));
    std::mt19937_64 rng(semente);
    auto sorteio = [&](std::uint64_t n) { return n ? rng() % n : 0; };

    // The sales, each with a total of its own so that its coupon can be told apart.
    struct TVendaFila {
        std::int64_t recno = 0;
        std::string total; // "12.34"
        bool cancelar = false;
    };
    std::vector<TVendaFila> vendas;
    int centavos = 1000;
    auto enfileirarLote = [&] {
        for (int i = 0; i < 3; ++i) {
            ++centavos;
            const std::string reais = std::to_string(centavos / 100);
            const std::string cents =
                (centavos % 100 < 10 ? "0" : "") + std::to_string(centavos % 100);
            const auto recno =
                enfileirarVenda(iniVenda({TItemIni{"7890000000017", "CAMISETA BASICA", "1",
                                                   reais + "," + cents, "", ""}},
                                         {{"fpDinheiro", reais + "," + cents}}),
                                2000 + static_cast<std::int64_t>(vendas.size()));
            vendas.push_back({recno, reais + "." + cents, false});
        }
    };

    // The phases a kill aims at (a run is killed in the phase's step after a random pause).
    const std::vector<std::string> fasesVenda = {
        "Inicializando SAT...", "Registrando inicio do envio...", "Enviando SATCF-e da operação",
        "Venda enviada com sucesso.", "Salvando informações do banco de dados"};
    const std::vector<std::string> fasesCancelamento = {
        "Inicializando SAT...", "Enviando cancelamento SATCF-e",
        "Cancelamento enviado com sucesso.", "Salvando informações do banco de dados"};
    // The device takes a while over each sale and cancellation, as a real one does, so that a
    // kill can land while it works.
    falha("alvo", "fiscal");
    falha("atraso_ms", "150");

    std::map<std::string, int> porFase;
    int quedas = 0, rodadas = 0, cortes = 0, semFim = 0, aFrente = 0;
    int loteCancelado = -1;
    std::size_t mirasVenda = sorteio(5), mirasCancelamento = sorteio(4);
    std::vector<std::string> ocorrencias;
    const auto inicio = std::chrono::steady_clock::now();
    while (quedas < pontos) {
        ASSERT_LT(rodadas, pontos * 6 + 20) << "rounds without crash points; seed " << semente;
        ++rodadas;
        if (pendentes() == 0) {
            // Cancel the last sale of every other batch once it is recorded, while it is still
            // the device's last document; else queue the next batch.
            const int lote = static_cast<int>(vendas.size()) / 3 - 1;
            if (lote >= 0 && lote % 2 == 0 && loteCancelado < lote &&
                trim(linha(vendas.back().recno)["CFIPRCNFC"]) == "CE") {
                enfileirarCancelamento(vendas.back().recno, "OPERADOR", "Cliente desistiu");
                vendas.back().cancelar = true;
                loteCancelado = lote;
            } else {
                enfileirarLote();
            }
        }
        const bool cancelando =
            valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CN'") != "0";
        const int modo = static_cast<int>(sorteio(10));
        if (modo <= 5) {
            // Killed in an aimed phase of the work queued (the first or second time the run
            // reaches it after its activation), after 0 to 60 ms.
            // The aims go round the phases, so that each is hit about as often.
            const auto& fases = cancelando ? fasesCancelamento : fasesVenda;
            const std::string& alvo =
                fases[(cancelando ? mirasCancelamento : mirasVenda)++ % fases.size()];
            const int vez = cancelando ? 1 : 1 + static_cast<int>(sorteio(2));
            const auto pausa = std::chrono::milliseconds(sorteio(61));
            const pid_t pid = iniciar(pastaArgs());
            int status = 0;
            bool morto = false;
            const auto fim = std::chrono::steady_clock::now() + 60s;
            while (vivo(pid, status) && std::chrono::steady_clock::now() < fim) {
                const std::string s = saida();
                int n = 0;
                const auto ativado = s.find("Orvane Ativado.");
                if (ativado != std::string::npos)
                    for (auto p = s.find(alvo, ativado); p != std::string::npos;
                         p = s.find(alvo, p + 1))
                        ++n;
                if (n >= vez) {
                    std::this_thread::sleep_for(pausa);
                    matar(pid);
                    morto = true;
                    break;
                }
                std::this_thread::sleep_for(2ms);
            }
            if (!morto && vivo(pid, status)) {
                matar(pid);
                ++semFim;
                ocorrencias.push_back("rodada " + std::to_string(rodadas) + ": sem fim em 60 s");
            } else if (!morto && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                ocorrencias.push_back("rodada " + std::to_string(rodadas) + ": saída " +
                                      std::to_string(status));
            }
            if (morto) {
                ++quedas;
                ++porFase[faseDoLog(saida())];
                if (deviceAFrente()) ++aFrente;
            }
        } else if (modo == 6 || modo == 7) {
            // Killed at any moment of the run.
            const auto pausa = std::chrono::milliseconds(200 + sorteio(4000));
            const pid_t pid = iniciar(pastaArgs());
            int status = 0;
            const auto fim = std::chrono::steady_clock::now() + pausa;
            while (vivo(pid, status) && std::chrono::steady_clock::now() < fim)
                std::this_thread::sleep_for(5ms);
            if (vivo(pid, status)) {
                matar(pid);
                ++quedas;
                ++porFase[faseDoLog(saida())];
                if (deviceAFrente()) ++aFrente;
            }
        } else if (modo == 8) {
            // The device stores the next coupon (or cancellation), then the process dies.
            falha("morrer_apos_autorizar", "1");
            auto r = esperar(iniciar(pastaArgs()), 60s);
            if (lerArquivo(iniEmulador).find("morrer_apos_autorizar=0") != std::string::npos) {
                ++quedas;
                ++porFase[faseDoLog(r.saida).find("cancelamento") == 0
                              ? "emulador_morreu_cancelamento"
                              : "emulador_morreu_venda"];
                if (deviceAFrente()) ++aFrente;
            }
            falha("morrer_apos_autorizar", "0");
        } else {
            // Orvane's database sessions cut once or twice mid-run; the program reconnects and
            // goes on to the end of its queue.
            const pid_t pid = iniciar(pastaArgs());
            int status = 0;
            const int vezes = 1 + static_cast<int>(sorteio(2));
            for (int i = 0; i < vezes && vivo(pid, status); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300 + sorteio(2500)));
                if (cortarSessoes() > 0) {
                    ++cortes;
                    ++quedas;
                    ++porFase["sessoes_cortadas"];
                }
            }
            const auto fim = std::chrono::steady_clock::now() + 60s;
            while (vivo(pid, status) && std::chrono::steady_clock::now() < fim)
                std::this_thread::sleep_for(20ms);
            if (vivo(pid, status)) {
                matar(pid);
                ++semFim;
                ocorrencias.push_back("rodada " + std::to_string(rodadas) +
                                      ": sem fim em 60 s depois do corte das sessões");
            } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) &&
                       contem(saida(), "Orvane Ativado.")) {
                // (A cut during the activation may fail it; after it, nothing may.)
                ocorrencias.push_back("rodada " + std::to_string(rodadas) + ": saída " +
                                      std::to_string(status) + " depois do corte das sessões");
            }
        }
    }

    // Clean runs until the queue is empty; the last one also recovers at its activation what
    // the last crash left in flight.
    limparFalhas();
    for (int i = 0; i < 5; ++i) {
        auto r = esperar(iniciar(pastaArgs()), 120s);
        EXPECT_EQ(r.codigo, 0) << r.saida << r.erro;
        if (pendentes() == 0 && r.codigo == 0) break;
    }
    ASSERT_EQ(pendentes(), 0) << "semente " << semente;

    // Reconciliation.
    const auto docs = documentos();
    std::map<std::string, std::vector<TDocumentoEmulador>> cuponsPorValor;
    std::set<std::string> chavesVenda;
    int cupons = 0, cancelamentos = 0;
    for (const auto& d : docs) {
        if (d.tipo == "venda") {
            ++cupons;
            cuponsPorValor[d.valor].push_back(d);
            chavesVenda.insert(d.chave);
        } else {
            ++cancelamentos;
        }
    }
    const std::string exportados = pasta->caminho() + "exportados";
    std::filesystem::create_directories(exportados);
    std::system(("'" + std::string(SATEMU_ADMIN) + "' --ini '" + iniEmulador + "' exportar '" +
                 exportados + "' >/dev/null 2>&1")
                    .c_str());

    int duplicados = 0, perdidos = 0, pedidosCancelamento = 0;
    for (const auto& v : vendas) {
        const auto& c = cuponsPorValor[v.total];
        if (c.size() > 1) ++duplicados;
        if (c.empty()) ++perdidos;
        EXPECT_EQ(c.size(), 1u) << "venda " << v.recno << " de " << v.total << "; semente "
                                << semente;
        if (c.size() != 1) continue;
        auto l = linha(v.recno);
        const std::string status = trim(l["CFIPRCNFC"]);
        if (v.cancelar) ++pedidosCancelamento;
        EXPECT_EQ(status, v.cancelar ? "CC" : "CE")
            << "venda " << v.recno << ": " << l["CFIRETNFC"] << "; semente " << semente;
        EXPECT_EQ(c[0].cancelada, v.cancelar) << "venda " << v.recno << "; semente " << semente;
        EXPECT_EQ(trim(l["CFICHVNFC"]), c[0].chave) << "venda " << v.recno;
        EXPECT_EQ(std::stoi(l["CFINCFNFC"]), std::stoi(c[0].numero)) << "venda " << v.recno;
        // The row's XML is the device's coupon: the same signature.
        const std::string arquivo = lerArquivo(exportados + "/AD" + c[0].chave + ".xml");
        const std::string assinatura = entre(arquivo, "<SignatureValue>", "</SignatureValue>");
        EXPECT_FALSE(assinatura.empty()) << c[0].chave;
        EXPECT_EQ(entre(l["CFIXMLNFC"], "<SignatureValue>", "</SignatureValue>"), assinatura)
            << "venda " << v.recno;
        EXPECT_NE(std::stoi(valor("SELECT COUNT(*) FROM ZVICFCFI WHERE CFINCFICF = " + c[0].numero +
                                  " AND CFIOPEICF = " + l["CFIOPENFC"])),
                  0)
            << "itens da venda " << v.recno;
        if (v.cancelar) {
            EXPECT_NE(std::stoi(l["CFINCCNFC"]), 0) << "venda " << v.recno;
            EXPECT_NE(l["CFIXMCNFC"].find("CFe" + c[0].chave), std::string::npos)
                << "venda " << v.recno;
        }
    }
    // No coupon without its row, no cancellation beyond those requested.
    conferirExatamenteUmaVez();
    EXPECT_EQ(cupons, static_cast<int>(vendas.size()));
    EXPECT_EQ(cancelamentos, pedidosCancelamento);
    EXPECT_EQ(semFim, 0);
    for (const auto& o : ocorrencias)
        ADD_FAILURE() << o << "; semente " << semente;

    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio)
            .count();
    std::cout << "pontos de queda por fase:";
    for (const auto& [fase, n] : porFase)
        std::cout << " " << fase << "=" << n;
    std::cout << "\nrodadas " << rodadas << ", quedas " << quedas << ", cortes de sessão " << cortes
              << ", quedas com o SAT à frente do banco " << aFrente << ", vendas " << vendas.size()
              << ", cupons " << cupons << ", cancelamentos pedidos " << pedidosCancelamento
              << ", cancelamentos " << cancelamentos << ", duplicados " << duplicados
              << ", perdidos " << perdidos << ", " << segundos << " s, semente " << semente
              << std::endl;
}

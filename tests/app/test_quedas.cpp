// Crash points in the configurations shops run: the real program, headless, is killed (SIGKILL)
// at random moments and at each phase of a sale and of a cancellation, the emulator dies right
// after authorising, Orvane's database sessions are cut mid-run; the program is started again
// round after round until the queue is empty. Each configuration adds what real shops add:
// several shops whose operation numbers repeat, serials written oddly on the rows, two checkouts
// (emitters) sharing one device, coupons and refusals of a technician's tool on the device
// between runs, the database server restarting under a running program while a second instance
// starts, cancellations queued together with sales.
//
// Every sale carries a tag of its own in its additional information, so each document the
// emulator issued traces back to the row it belongs to. The judge reads the emulator's own
// documents: every queued sale exactly one coupon, recorded on its own row; no coupon on a row
// that is not its sale's; every cancellation the device made recorded, none made twice.
//
// ORVANE_QUEDAS sets the crash points of each configuration (default 5), ORVANE_QUEDAS_SEMENTE
// the seed (default: a new one, printed, so that a failure can be replayed). Each configuration
// prints a line "tabela|..." for scripts/crash-test.sh.

#include "Emissores.h"
#include "ServidorProprio.h"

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
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

#ifdef QUEDAS_SERVIDOR_PROPRIO
// The server restarted under the program is one of this test's own.
ServidorProprio* const gServidor = servidorProprio(QUEDAS_SERVIDOR_PROPRIO);
int pgsh(const std::string& comando) {
    return gServidor->pgsh(comando);
}
#endif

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

struct TConfiguracao {
    std::string nome;
    int lojas = 1;                // shops whose rows repeat operation numbers
    bool seriesEstranhas = false; // tab, CR, NBSP, zeros, the previous device's serial
    int emissores = 1;            // checkouts sharing the device
    bool avulsos = false;         // the technicians' tool sells and is refused on the device
    bool reinicioBanco = false;   // server restarted mid-run, a second instance started
    bool intercalados = false;    // cancellations queued together with the next sales
};

void PrintTo(const TConfiguracao& c, std::ostream* o) { *o << c.nome; }

// The serials a row may carry for this device, and one of the device it replaced.
const std::vector<std::string> kSeries = {kSerieSAT,          kSerieSAT + "\t",
                                          "\r" + kSerieSAT,   "\xC2\xA0" + kSerieSAT,
                                          "000" + kSerieSAT,  " " + kSerieSAT + " ",
                                          "900001112"};

class Quedas : public Programa, public ::testing::WithParamInterface<TConfiguracao> {
protected:
    void SetUp() override {
        Programa::SetUp();
        // The backup to the maker's store is not what is proven here, and waiting for it would
        // stretch every round by its pass.
        escreverOrvaneIni(1, "DesativaBackup=1\r\n");
        emissores.emplace_back();
        emissores.back().pasta = pasta->caminho();
        for (int n = 2; n <= GetParam().emissores; ++n)
            emissores.push_back(novoEmissor(*banco, pasta->caminho(), n));
#ifdef QUEDAS_SERVIDOR_PROPRIO
        // A commit the server acknowledged must survive its crash, as on a shop's server.
        banco->executar("ALTER SYSTEM SET synchronous_commit = on");
        banco->valor("SELECT pg_reload_conf()");
#endif
    }
    void TearDown() override {
        for (auto& e : emissores)
            if (e.pid > 0) matar(e.pid);
        emissores.clear();
        Programa::TearDown();
    }

    int pendentes() {
        return std::stoi(
            valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFITIPNFC = 'SAT' AND "
                  "( ( CFIPRCNFC = 'EN' AND CFINCFNFC = 0 ) OR ( CFIPRCNFC = 'CN' AND "
                  "CFINCFNFC <> 0 AND CFINCCNFC = 0 ) )"));
    }

    // Cuts every session of Vendara's database but the test's own.
    int cortarSessoes() {
        return std::stoi(valor("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                               "WHERE datname = '" +
                               banco->nome() + "' AND pid <> pg_backend_pid()"));
    }

    // A run that ended is reaped once; its status is kept for esperarFim.
    bool vivo(pid_t pid) {
        if (pid <= 0 || colhidos.count(pid)) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return true;
        colhidos[pid] = status;
        return false;
    }
    void matar(pid_t& pid) {
        if (pid <= 0) return;
        if (vivo(pid)) {
            int status = 0;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        colhidos.erase(pid);
        pid = -1;
    }
    // Waits for a run; its exit status, -1 when it was still running at the limit (killed), -2
    // when it ended by a signal.
    int esperarFim(pid_t& pid, std::chrono::seconds limite) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (pid > 0) {
            if (!vivo(pid)) {
                const int status = colhidos[pid];
                colhidos.erase(pid);
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (std::chrono::steady_clock::now() > fim) {
                matar(pid);
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -2;
    }
    std::map<pid_t, int> colhidos;

    // An entry document the technicians' tool sends by itself, tagged as coming from outside;
    // `recusada` makes one the device refuses (another emitter's CNPJ).
    std::string entradaAvulsa(int n, bool recusada) {
        const std::string arquivo = pasta->caminho() + "avulsa" + std::to_string(n) + ".xml";
        std::ofstream(arquivo)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe versaoDadosEnt=\"0.08\">"
               "<ide><CNPJ>16716114000172</CNPJ><signAC>"
            << kSignAC
            << "</signAC><numeroCaixa>009</numeroCaixa></ide><emit><CNPJ>"
            << (recusada ? "11222333000181" : "08723218000186")
            << "</CNPJ><IE>149626224113</IE><indRatISSQN>N</indRatISSQN></emit><dest/>"
               "<det nItem=\"1\"><prod><cProd>AVULSO</cProd><xProd>TESTE DO TECNICO</xProd>"
               "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>1.00</vUnCom>"
               "<indRegra>A</indRegra></prod><imposto><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102"
               "</CSOSN></ICMSSN102></ICMS><PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS>"
               "<COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det><total/><pgto><MP>"
               "<cMP>01</cMP><vMP>1.00</vMP></MP></pgto><infAdic><infCpl>AVULSO-"
            << n << "</infCpl></infAdic></infCFe></CFe>";
        return arquivo;
    }
    // orvane-tool sat venda on the device; true when the device issued a coupon.
    bool vendaAvulsa(int n, bool recusada) {
        const std::string cmd = std::string("'") + ORVANE_TOOL + "' sat --biblioteca '" +
                                SATEMU_LIB + "' --ativacao 12345678 --pasta '" + pasta->caminho() +
                                "avulsos' venda '" + entradaAvulsa(n, recusada) +
                                "' >/dev/null 2>&1";
        std::filesystem::create_directories(pasta->caminho() + "avulsos");
        const int r = std::system(cmd.c_str());
        return WIFEXITED(r) && WEXITSTATUS(r) == 0;
    }

    std::vector<TEmissor> emissores;
};

struct TVendaFila {
    std::int64_t recno = 0;
    std::string tag;
    int emissor = 1;
    std::string serie;
    bool cancelar = false;
};

// What the emulator issued, from its own export.
struct TDocumento {
    std::string chave, tag, cancela; // cancela: for a cancellation, the sale key
    bool cancelamento = false;
};

struct TApuracao {
    int cupons = 0, perdidos = 0, duplicados = 0, linhaErrada = 0, recusadas = 0;
    int cancPedidos = 0, cancFeitos = 0, cancPerdidos = 0, cancDuplicados = 0, cancRecusados = 0;
    int avulsos = 0;
    std::vector<std::string> falhas;
};

} // namespace

TEST_P(Quedas, EveryQueuedSaleHasExactlyOneCouponOnItsOwnRow) {
    const TConfiguracao& cfg = GetParam();
    const int pontos = numeroDoAmbiente("ORVANE_QUEDAS", 5);
    const std::uint64_t semente = sementeDoAmbiente();
    std::cout << "configuração " << cfg.nome << ": semente " << semente
              << " (ORVANE_QUEDAS_SEMENTE=" << semente << " repete esta execução), pontos de queda "
              << pontos << std::endl;
    RecordProperty("semente", std::to_string(semente));
    std::mt19937_64 rng(semente);
    auto sorteio = [&](std::uint64_t n) { return n ? rng() % n : 0; };

    std::vector<TVendaFila> vendas;
    int centavos = 1000, operacao = 2000;
    // Batches of three sales; of eight where two instances may walk the same rows.
    const int porLote = cfg.reinicioBanco ? 8 : 3;
    auto enfileirarLote = [&] {
        for (int i = 0; i < porLote; ++i) {
            ++centavos;
            TVendaFila v;
            v.tag = "QUEDA-" + std::to_string(vendas.size() + 1);
            v.emissor = 1 + static_cast<int>(vendas.size() % emissores.size());
            // With several shops, each operation number is queued in two of them.
            const int loja = cfg.lojas > 1 ? 1 + static_cast<int>(vendas.size() % cfg.lojas) : 1;
            if (loja == 1) ++operacao;
            v.serie = cfg.seriesEstranhas ? kSeries[vendas.size() % kSeries.size()] : kSerieSAT;
            const std::string valor = std::to_string(centavos / 100) + "," +
                                      (centavos % 100 < 10 ? "0" : "") +
                                      std::to_string(centavos % 100);
            const std::string ini =
                iniVenda({TItemIni{"7890000000017", "CAMISETA BASICA", "1", valor, "", ""}},
                         {{"fpDinheiro", valor}}) +
                "[Informacoes]\r\nInfAdic_infCpl=" + v.tag + "\r\n";
            v.recno = enfileirarVendaDe(*banco, v.emissor, loja, v.serie, ini, operacao);
            vendas.push_back(v);
        }
    };
    auto cancelarUltima = [&] {
        TVendaFila& v = vendas.back();
        if (trim(linha(v.recno)["CFIPRCNFC"]) != "CE") return false;
        enfileirarCancelamento(v.recno, "OPERADOR", "Cliente desistiu");
        v.cancelar = true;
        return true;
    };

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
    int quedas = 0, rodadas = 0, cortes = 0, semFim = 0, reinicios = 0, avulsas = 0;
    int loteCancelado = -1;
    std::size_t mirasVenda = sorteio(5), mirasCancelamento = sorteio(4);
    std::vector<std::string> ocorrencias;
    auto ocorrencia = [&](const std::string& o) {
        ocorrencias.push_back("rodada " + std::to_string(rodadas) + ": " + o);
    };
    // Starts every emitter; each runs until its queue is empty. Sales waiting to be queued
    // during a cancellation go in once the first emitter sends it (or ends).
    bool loteDurante = false;
    auto iniciarTodos = [&] {
        for (auto& e : emissores)
            iniciarEmissor(e);
        if (!loteDurante) return;
        loteDurante = false;
        const auto fim = std::chrono::steady_clock::now() + 20s;
        while (vivo(emissores[0].pid) && std::chrono::steady_clock::now() < fim &&
               !contem(emissores[0].saida(), "Enviando cancelamento SATCF-e"))
            std::this_thread::sleep_for(2ms);
        enfileirarLote();
    };
    // The emitters still running after the aimed one: left to end, as a shop's other checkout.
    auto esperarOutros = [&](std::size_t salvo) {
        for (std::size_t k = 0; k < emissores.size(); ++k) {
            if (k == salvo || emissores[k].pid <= 0) continue;
            const int r = esperarFim(emissores[k].pid, 60s);
            if (r == -1) ++semFim, ocorrencia("emissor " + std::to_string(k + 1) + " sem fim em 60 s");
        }
    };
    const auto inicio = std::chrono::steady_clock::now();
    while (quedas < pontos) {
        ASSERT_LT(rodadas, pontos * 6 + 20) << "rounds without crash points; seed " << semente;
        ++rodadas;
        if (pendentes() == 0) {
            const int lote = static_cast<int>(vendas.size()) / porLote - 1;
            if (cfg.intercalados) {
                // The last sale's cancellation, and the next sales queued while the device
                // cancels: a crash then leaves the cancellation made and sales ahead of it.
                loteDurante = lote >= 0 && sorteio(3) != 0 && cancelarUltima();
                if (!loteDurante) enfileirarLote();
            } else if (lote >= 0 && lote % 2 == 0 && loteCancelado < lote && cancelarUltima()) {
                // Cancel the last sale of every other batch once it is recorded, while it is
                // still the device's last document; else queue the next batch.
                loteCancelado = lote;
            } else {
                enfileirarLote();
            }
        }
        // The technicians' tool on the same device between runs: a sale of its own or one the
        // device refuses.
        if (cfg.avulsos && sorteio(2) == 0) {
            ++avulsas;
            vendaAvulsa(avulsas, sorteio(3) == 0);
        }
        const bool cancelando =
            valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CN'") != "0";
        // The restart configuration spends half of its rounds on restarts.
        const int modo =
            cfg.reinicioBanco && sorteio(2) == 0 ? 10 : static_cast<int>(sorteio(10));
        const std::size_t alvoEmissor = sorteio(emissores.size());
        TEmissor& alvo = emissores[alvoEmissor];
        if (modo <= 5) {
            // Killed in an aimed phase of the work queued (the first or second time the run
            // reaches it after its activation), after 0 to 60 ms. The aims go round the phases,
            // so that each is hit about as often.
            const auto& fases = cancelando ? fasesCancelamento : fasesVenda;
            const std::string& fase =
                fases[(cancelando ? mirasCancelamento : mirasVenda)++ % fases.size()];
            const int vez = cancelando ? 1 : 1 + static_cast<int>(sorteio(2));
            const auto pausa = std::chrono::milliseconds(sorteio(61));
            iniciarTodos();
            bool morto = false;
            const auto fim = std::chrono::steady_clock::now() + 60s;
            while (vivo(alvo.pid) && std::chrono::steady_clock::now() < fim) {
                const std::string s = alvo.saida();
                int n = 0;
                const auto ativado = s.find("Orvane Ativado.");
                if (ativado != std::string::npos)
                    for (auto p = s.find(fase, ativado); p != std::string::npos;
                         p = s.find(fase, p + 1))
                        ++n;
                if (n >= vez) {
                    std::this_thread::sleep_for(pausa);
                    matar(alvo.pid);
                    morto = true;
                    break;
                }
                std::this_thread::sleep_for(2ms);
            }
            if (!morto) {
                const int r = esperarFim(alvo.pid, 1s);
                if (r == -1) ++semFim, ocorrencia("sem fim em 60 s");
                else if (r != 0) ocorrencia("saída " + std::to_string(r));
            } else {
                ++quedas;
                ++porFase[faseDoLog(alvo.saida())];
            }
            esperarOutros(alvoEmissor);
        } else if (modo == 6 || modo == 7) {
            // Killed at any moment of the run.
            const auto pausa = std::chrono::milliseconds(200 + sorteio(4000));
            iniciarTodos();
            const auto fim = std::chrono::steady_clock::now() + pausa;
            while (vivo(alvo.pid) && std::chrono::steady_clock::now() < fim)
                std::this_thread::sleep_for(5ms);
            if (vivo(alvo.pid)) {
                matar(alvo.pid);
                ++quedas;
                ++porFase[faseDoLog(alvo.saida())];
            } else {
                esperarFim(alvo.pid, 1s);
            }
            esperarOutros(alvoEmissor);
        } else if (modo == 8) {
            // The device stores the next coupon (or cancellation), then the process that sent
            // it dies.
            falha("morrer_apos_autorizar", "1");
            iniciarTodos();
            for (auto& e : emissores)
                esperarFim(e.pid, 60s);
            if (lerArquivo(iniEmulador).find("morrer_apos_autorizar=0") != std::string::npos) {
                ++quedas;
                ++porFase["emulador_morreu"];
            }
            falha("morrer_apos_autorizar", "0");
        } else if (modo == 9) {
            // Orvane's database sessions cut once or twice mid-run; the program reconnects and
            // goes on to the end of its queue.
            iniciarTodos();
            const int vezes = 1 + static_cast<int>(sorteio(2));
            for (int i = 0; i < vezes && vivo(alvo.pid); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300 + sorteio(2500)));
                if (cortarSessoes() > 0) {
                    ++cortes;
                    ++quedas;
                    ++porFase["sessoes_cortadas"];
                }
            }
            for (std::size_t k = 0; k < emissores.size(); ++k) {
                const bool ativou = contem(emissores[k].saida(), "Orvane Ativado.");
                const int r = esperarFim(emissores[k].pid, 60s);
                if (r == -1)
                    ++semFim, ocorrencia("sem fim em 60 s depois do corte das sessões");
                else if (r != 0 && ativou)
                    // (A cut during the activation may fail it; after it, nothing may.)
                    ocorrencia("saída " + std::to_string(r) + " depois do corte das sessões");
            }
        }
#ifdef QUEDAS_SERVIDOR_PROPRIO
        else {
            // The server crashes under a running program and comes back; meanwhile a second
            // instance of the same emitter is started (the first one's lock died with its
            // connection). The two must never both send.
            iniciarTodos();
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + sorteio(2500)));
            const bool rodava = vivo(alvo.pid);
            ASSERT_EQ(pgsh("derrubar"), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + sorteio(1500)));
            ASSERT_EQ(pgsh("start"), 0);
            banco->conexao().Disconnect();
            banco->conexao().Connect();
            TEmissor segundo = novoEmissor(*banco, pasta->caminho(), alvo.numero, false);
            iniciarEmissor(segundo);
            if (rodava) {
                ++quedas;
                ++reinicios;
                ++porFase["banco_reiniciado"];
            }
            for (auto* e : {&alvo, &segundo}) {
                const int r = esperarFim(e->pid, 90s);
                if (r == -1) ++semFim, ocorrencia("sem fim em 90 s depois do reinício do banco");
            }
            esperarOutros(alvoEmissor);
        }
#endif
        for (auto& e : emissores)
            if (e.pid > 0) esperarFim(e.pid, 60s);
    }

    // Clean runs until the queue is empty; the last one also recovers at its activation what
    // the last crash left in flight.
    limparFalhas();
    for (int i = 0; i < 5; ++i) {
        iniciarTodos();
        bool ok = true;
        for (auto& e : emissores) {
            const int r = esperarFim(e.pid, 120s);
            if (r != 0) {
                ok = false;
                ADD_FAILURE() << "emissor " << e.numero << ": saída " << r << "\n" << e.saida();
            }
        }
        if (pendentes() == 0 && ok) break;
    }
    ASSERT_EQ(pendentes(), 0) << "semente " << semente;

    // The judge: the emulator's own documents against the rows.
    const std::string exportados = pasta->caminho() + "exportados";
    ASSERT_TRUE(exportarDocumentos(iniEmulador, exportados));
    std::vector<TDocumento> docs;
    std::map<std::string, std::string> xmlPorChave;
    static const std::regex nomeDoc("(ADC?)([0-9]{44})\\.xml");
    for (const auto& f : fs::directory_iterator(exportados)) {
        std::smatch m;
        const std::string nome = f.path().filename().string();
        if (!std::regex_match(nome, m, nomeDoc)) continue;
        const std::string xml = lerArquivo(f.path().string());
        TDocumento d;
        d.chave = m[2].str();
        d.cancelamento = m[1].str() == "ADC";
        d.tag = entre(xml, "<infCpl>", "</infCpl>");
        if (d.cancelamento) d.cancela = entre(xml, "chCanc=\"CFe", "\"");
        xmlPorChave[d.chave] = xml;
        docs.push_back(d);
    }

    TApuracao a;
    std::map<std::string, std::vector<std::string>> cuponsPorTag;
    std::map<std::string, std::vector<std::string>> cancelamentosDe; // sale key -> cancellations
    for (const auto& d : docs) {
        if (d.cancelamento)
            cancelamentosDe[d.cancela].push_back(d.chave);
        else
            cuponsPorTag[d.tag].push_back(d.chave);
    }
    std::map<std::string, std::string> tagDaChave;
    for (const auto& d : docs)
        if (!d.cancelamento) tagDaChave[d.chave] = d.tag;
    std::set<std::string> tagsDaFila;
    for (const auto& v : vendas)
        tagsDaFila.insert(v.tag);

    for (const auto& v : vendas) {
        const auto& cupons = cuponsPorTag[v.tag];
        auto l = linha(v.recno);
        const std::string status = trim(l["CFIPRCNFC"]);
        const std::string chaveLinha = trim(l["CFICHVNFC"]);
        const std::string quem = "venda " + v.tag + " (registro " + std::to_string(v.recno) +
                                 ", emissor " + std::to_string(v.emissor) + ")";
        a.cupons += static_cast<int>(cupons.size());
        if (cupons.size() > 1) {
            ++a.duplicados;
            a.falhas.push_back(quem + ": " + std::to_string(cupons.size()) + " cupons");
        }
        if (cupons.empty()) {
            // A sale the device never saw may end ER with its reason (the database gone in the
            // middle of it, a row of the replaced device's serial): no coupon exists, and
            // Vendara queues it again. Said here, so that a reason no one expects is seen.
            if (status == "ER" && chaveLinha.empty() && !trim(l["CFIRETNFC"]).empty()) {
                ++a.recusadas;
                std::cout << quem << ": terminou ER sem cupom: " << l["CFIRETNFC"] << "\n";
                continue;
            }
            ++a.perdidos;
            a.falhas.push_back(quem + ": sem cupom, status " + status + " " + l["CFIRETNFC"]);
            continue;
        }
        if (chaveLinha != cupons[0]) {
            ++a.linhaErrada;
            a.falhas.push_back(quem + ": o registro tem a chave '" + chaveLinha +
                               "', o cupom da venda é " + cupons[0]);
        } else if (entre(l["CFIXMLNFC"], "<SignatureValue>", "</SignatureValue>") !=
                   entre(xmlPorChave[cupons[0]], "<SignatureValue>", "</SignatureValue>")) {
            ++a.linhaErrada;
            a.falhas.push_back(quem + ": o XML do registro não é o cupom do SAT");
        }
        // Cancellations: made on the device once and recorded, or refused and said so.
        const auto& canc = cancelamentosDe[cupons[0]];
        if (v.cancelar) ++a.cancPedidos;
        a.cancFeitos += static_cast<int>(canc.size());
        if (canc.size() > 1 || (!v.cancelar && !canc.empty())) {
            ++a.cancDuplicados;
            a.falhas.push_back(quem + ": " + std::to_string(canc.size()) + " cancelamento(s)" +
                               (v.cancelar ? "" : " sem pedido"));
        } else if (canc.size() == 1) {
            if (status != "CC" || l["CFIXMCNFC"].find("CFe" + canc[0]) == std::string::npos) {
                ++a.cancPerdidos;
                a.falhas.push_back(quem + ": cancelado no SAT (" + canc[0] +
                                   ") e não registrado, status " + status + " " + l["CFIRETNFC"]);
            }
        } else if (v.cancelar) {
            if (status == "CC") {
                ++a.cancPerdidos;
                a.falhas.push_back(quem + ": registrado CC sem cancelamento no SAT");
            } else if (status == "ER" && !trim(l["CFIRETNFC"]).empty()) {
                ++a.cancRecusados; // refused by the device (no longer its last coupon)
                std::cout << quem << ": cancelamento recusado: " << l["CFIRETNFC"] << "\n";
            } else {
                ++a.cancPerdidos;
                a.falhas.push_back(quem + ": cancelamento pedido e não feito, status " + status);
            }
        } else if (status != "CE") {
            a.falhas.push_back(quem + ": status " + status + " " + l["CFIRETNFC"]);
        }
    }
    // No row holds a coupon that is not its own sale's (an outside coupon, another row's).
    {
        TConsulta q(&banco->conexao());
        q.SQL = "SELECT SR_RECNO, CFICHVNFC, CFICMDNFC FROM ZVNFCCFI WHERE CFITIPNFC = 'SAT' AND "
                "TRIM(COALESCE(CFICHVNFC, '')) <> ''";
        q.Open();
        std::map<std::int64_t, std::string> tagDoRegistro;
        for (const auto& v : vendas)
            tagDoRegistro[v.recno] = v.tag;
        for (; !q.Eof(); q.Next()) {
            const auto recno = q.FieldByName("SR_RECNO").AsInteger();
            const std::string chave = trim(q.FieldByName("CFICHVNFC").AsString());
            const auto t = tagDaChave.find(chave);
            const std::string tag = t == tagDaChave.end() ? "(nenhum cupom do SAT)" : t->second;
            if (tag != tagDoRegistro[recno] && tagsDaFila.count(tagDoRegistro[recno])) {
                // Counted above for the row's own sale unless the coupon is someone else's.
                if (t == tagDaChave.end() || !tagsDaFila.count(tag)) {
                    ++a.linhaErrada;
                    a.falhas.push_back("registro " + std::to_string(recno) + " tem o cupom " +
                                       chave + " de " + tag);
                }
            }
        }
    }
    for (const auto& [tag, chaves] : cuponsPorTag)
        if (!tagsDaFila.count(tag)) a.avulsos += static_cast<int>(chaves.size());

    // The tool sees the same: only the technicians' own coupons are on no row.
    for (auto& e : emissores) {
        const std::string cmd = std::string("'") + ORVANE_TOOL + "' fila --pasta '" + e.pasta +
                                "' conciliar --emissor " + std::to_string(e.numero) +
                                " --documentos '" + exportados + "' > '" + e.pasta +
                                "conciliar.txt' 2>&1";
        const int r = std::system(cmd.c_str());
        std::istringstream in(lerArquivo(e.pasta + "conciliar.txt"));
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("conciliar:", 0) == 0) continue;
            bool avulso = false;
            for (const auto& [chave, tag] : tagDaChave)
                avulso = avulso || (!tagsDaFila.count(tag) && contem(l, chave));
            if (!avulso) a.falhas.push_back("fila conciliar, emissor " + std::to_string(e.numero) + ": " + l);
        }
        EXPECT_TRUE(WIFEXITED(r) && (WEXITSTATUS(r) == 0 || (cfg.avulsos && WEXITSTATUS(r) == 2)))
            << lerArquivo(e.pasta + "conciliar.txt");
    }

    for (const auto& f : a.falhas)
        ADD_FAILURE() << cfg.nome << ": " << f << "; semente " << semente;
    for (const auto& o : ocorrencias)
        ADD_FAILURE() << cfg.nome << ": " << o << "; semente " << semente;
    EXPECT_EQ(semFim, 0);

    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio)
            .count();
    std::cout << "pontos de queda por fase:";
    for (const auto& [fase, n] : porFase)
        std::cout << " " << fase << "=" << n;
    std::cout << "\nrodadas " << rodadas << ", quedas " << quedas << ", cortes de sessão " << cortes
              << ", reinícios do banco " << reinicios << ", vendas avulsas " << avulsas << ", "
              << segundos << " s\n";
    std::cout << "tabela|" << cfg.nome << "|" << quedas << "|" << vendas.size() << "|" << a.cupons
              << "|" << a.perdidos << "|" << a.duplicados << "|" << a.linhaErrada << "|"
              << a.recusadas << "|" << a.cancPedidos << "|" << a.cancFeitos << "|"
              << a.cancPerdidos << "|" << a.cancDuplicados << "|" << a.cancRecusados << "|"
              << a.avulsos << "|" << segundos << "|" << semente << std::endl;
}

#ifdef QUEDAS_SERVIDOR_PROPRIO
INSTANTIATE_TEST_SUITE_P(Configuracoes, Quedas,
                         ::testing::Values(TConfiguracao{.nome = "reinicio_banco",
                                                         .reinicioBanco = true}),
                         [](const auto& i) { return i.param.nome; });
#else
INSTANTIATE_TEST_SUITE_P(
    Configuracoes, Quedas,
    ::testing::Values(TConfiguracao{.nome = "uma_loja"}, TConfiguracao{.nome = "lojas", .lojas = 2},
                      TConfiguracao{.nome = "series", .seriesEstranhas = true},
                      TConfiguracao{.nome = "dois_emissores", .emissores = 2},
                      TConfiguracao{.nome = "avulsos", .avulsos = true},
                      TConfiguracao{.nome = "cancelamentos", .intercalados = true}),
    [](const auto& i) { return i.param.nome; });
#endif

// Whatever stops the program between "the device authorised" and "the row says CE" (or CC), the
// next run records that coupon once and never sends the operation again. The crashes are real:
// the pipeline runs in a child process that the emulator or a stop point kills.

#include "CenarioFiscal.h"

#include "fiscal/Emissao.h"
#include "fiscal/Etapas.h"
#include "fiscal/Voo.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace orv;
using namespace orv::teste;

namespace {

class ExatamenteUmaVez : public CenarioFiscal {
public:
    std::string umaVenda() { return iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}); }

    // A fresh Orvane in a child process runs the operation; something kills it on the way (the
    // stop point `ponto` when one is named).
    void emFilhoAteMorrer(const char* ponto, const std::function<void(TOrvaneTeste&)>& operacao) {
        const std::string base = pasta->caminho();
        const TVDConfig cfg = configuracao();
        int st = emFilho([&] {
            if (ponto)
                teste::pontoDeParada = [ponto](std::string_view p) {
                    if (p == ponto) ::kill(::getpid(), SIGKILL);
                };
            TOrvaneTeste outro(base, cfg);
            operacao(outro);
        });
        ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "status " << st;
    }
    void emitirEmFilho(std::int64_t recno, const char* ponto,
                       const std::function<void(TOrvaneTeste&)>& preparar = nullptr) {
        emFilhoAteMorrer(ponto, [&](TOrvaneTeste& outro) {
            if (preparar) preparar(outro);
            outro.emitir(recno);
        });
    }
    void cancelarEmFilho(std::int64_t recno, const char* ponto) {
        emFilhoAteMorrer(ponto, [&](TOrvaneTeste& outro) { outro.cancelar(recno); });
    }

    // The child blocks inside its success transaction (the item table is locked), and then both
    // its server session and the process die: the transaction never commits.
    void morrerDuranteATransacao(std::int64_t recno, const std::string& tabela,
                                 const std::function<void()>& operacao) {
        TConexao trava;
        TBancoTeste::configurar(trava, banco->nome(), "UTF8");
        trava.Connect();
        trava.executar("BEGIN; LOCK TABLE " + tabela + " IN ACCESS EXCLUSIVE MODE");
        std::fflush(nullptr);
        pid_t filho = fork();
        if (filho == 0) {
            try {
                operacao();
            } catch (...) {
            }
            _exit(0);
        }
        std::string pid;
        for (int i = 0; i < 500 && pid.empty(); ++i) {
            pid = valor("SELECT l.pid FROM pg_locks l WHERE NOT l.granted AND l.relation = '" +
                        tabela + "'::regclass LIMIT 1");
            if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(pid.empty()) << "the child never reached its transaction";
        banco->derrubarSessao(std::stoi(pid));
        ::kill(filho, SIGKILL);
        int st = 0;
        waitpid(filho, &st, 0);
        trava.executar("ROLLBACK");
        (void)recno;
    }

    int contar(const std::string& tipo) {
        int n = 0;
        for (const auto& l : emitidos())
            n += l.rfind(tipo, 0) == 0;
        return n;
    }
};

enum class Proxima { Ativacao, MesmaLinha, OutraVenda };

struct CasoVenda {
    const char* nome;
    std::function<void(ExatamenteUmaVez&, std::int64_t)> falhar;
    Proxima proxima;
};

} // namespace

TEST_F(ExatamenteUmaVez, VendaInterrompidaEntreAAutorizacaoEOCE) {
    auto morreNoSAT = [](ExatamenteUmaVez& t, std::int64_t recno) {
        t.falha("alvo", "venda");
        t.falha("morrer_apos_autorizar", "1");
        t.emitirEmFilho(recno, nullptr);
    };
    auto paraEm = [](const char* ponto) {
        return [ponto](ExatamenteUmaVez& t, std::int64_t recno) { t.emitirEmFilho(recno, ponto); };
    };
    auto resposta = [](const char* chave) {
        return [chave](ExatamenteUmaVez& t, std::int64_t recno) {
            t.falha("alvo", "venda");
            t.falha(chave, "1");
            t.falha("vezes", "1");
            EXPECT_FALSE(t.orvane->emitir(recno));
            auto r = t.linha(recno);
            EXPECT_EQ(r["CFIPRCNFC"], "ER");
            EXPECT_EQ(r["CFISTANFC"], "0");
        };
    };
    const std::vector<CasoVenda> casos = {
        {"morre logo depois de autorizar; ativacao", morreNoSAT, Proxima::Ativacao},
        {"morre logo depois de autorizar; a mesma linha", morreNoSAT, Proxima::MesmaLinha},
        {"morre logo depois de autorizar; outra venda", morreNoSAT, Proxima::OutraVenda},
        {"morre entre a resposta e o arquivo",
         [](ExatamenteUmaVez& t, std::int64_t recno) {
             // The component logs the answer before it saves the coupon file.
             t.emitirEmFilho(recno, nullptr, [](TOrvaneTeste& o) {
                 o.sat.OnGravarLog = [](const std::string& linha, bool&) {
                     if (linha.find("Resposta:") != std::string::npos &&
                         linha.find("|06000|") != std::string::npos)
                         ::kill(::getpid(), SIGKILL);
                 };
             });
         },
         Proxima::MesmaLinha},
        {"morre depois de salvar o arquivo", paraEm("venda_autorizada"), Proxima::MesmaLinha},
        {"morre com o script pronto", paraEm("venda_script"), Proxima::Ativacao},
        {"morre durante a transacao",
         [](ExatamenteUmaVez& t, std::int64_t recno) {
             const std::string base = t.pasta->caminho();
             const TVDConfig cfg = t.configuracao();
             t.morrerDuranteATransacao(recno, "zvicfcfi", [&] {
                 TOrvaneTeste outro(base, cfg);
                 outro.emitir(recno);
             });
         },
         Proxima::OutraVenda},
        {"resposta cortada depois de autorizar", resposta("resposta_cortada"), Proxima::OutraVenda},
        {"lixo depois de autorizar", resposta("lixo"), Proxima::Ativacao},
    };

    cadaCaso(casos, [&](const auto& caso) {
        banco->executar("INSERT INTO ZVPEDCFI ( CFICODPED, CFINLJPED, CFISTAPED ) VALUES "
                        "( 1, 1, 'Reser' )");
        banco->executar("INSERT INTO ZVPETCFI ( CFICODPET, CFIPEDPET, CFINLJPET, CFITIPPET ) "
                        "VALUES ( 9, 1, 1, 'PED' )");
        const auto recno = enfileirarVenda(umaVenda(), 1);
        caso.falhar(*this, recno);
        limparFalhas();
        ASSERT_EQ(contar("venda"), 1) << "the device did not authorise the sale";
        EXPECT_NE(linha(recno)["CFIPRCNFC"], "CE");

        std::int64_t outra = 0;
        switch (caso.proxima) {
        case Proxima::Ativacao:
            verificarRecuperacao(orvane->amb);
            // Recorded: the tick no longer selects it.
            EXPECT_FALSE(orvane->posicionar(recno, 0));
            EXPECT_EQ(valor("SELECT CFISTACCE FROM ZVCCECFI"), "  ");
            break;
        case Proxima::MesmaLinha:
            EXPECT_EQ(linha(recno)["CFIENVNFC"], "S");
            EXPECT_TRUE(orvane->emitir(recno));
            break;
        case Proxima::OutraVenda:
            outra = enfileirarVenda(umaVenda(), 2, "LOT");
            EXPECT_TRUE(orvane->emitir(outra));
            EXPECT_EQ(linha(outra)["CFIPRCNFC"], "CE");
            break;
        }
        auto r = linha(recno);
        EXPECT_EQ(r["CFIPRCNFC"], "CE");
        EXPECT_EQ(r["CFISTANFC"], "6000");
        // Recorded from the coupon itself, not from its key alone.
        EXPECT_NE(r["CFIXMLNFC"].find("<nCFe>"), std::string::npos);
        EXPECT_EQ(std::stod(r["CFIVALNFC"]), 10.0);
        EXPECT_EQ(contar("venda"), outra ? 2 : 1);
        conferirExatamenteUmaVez();
        // Items, order, delivery history and notification: once.
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVICFCFI WHERE CFIOPEICF = 1"), "1");
        EXPECT_EQ(valor("SELECT CFINCFPED FROM ZVPEDCFI WHERE CFICODPED = 1"), r["CFINCFNFC"]);
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVMPECFI"), "1");
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVATUCFI WHERE CFIRELATU = '1|1'"), "1");
        EXPECT_EQ(orvane->estado.contadores.emitidos, outra ? 2 : 1);
    });
}

TEST_F(ExatamenteUmaVez, CancelamentoInterrompidoTerminaCCSemSegundoEnvio) {
    struct Caso {
        const char* nome;
        std::function<void(ExatamenteUmaVez&, std::int64_t)> falhar;
        bool enviouNestaExecucao = false; // the run that met the fault is this process's own
    };
    auto paraEm = [](const char* ponto) {
        return
            [ponto](ExatamenteUmaVez& t, std::int64_t recno) { t.cancelarEmFilho(recno, ponto); };
    };
    auto resposta = [](const char* chave) {
        return [chave](ExatamenteUmaVez& t, std::int64_t recno) {
            t.falha("alvo", "cancelamento");
            t.falha(chave, "1");
            t.falha("vezes", "1");
            // The device confirms what it did; the run records it at once.
            EXPECT_TRUE(t.orvane->cancelar(recno));
        };
    };
    const std::vector<Caso> casos = {
        {"morre logo depois de cancelar",
         [](ExatamenteUmaVez& t, std::int64_t recno) {
             t.falha("alvo", "cancelamento");
             t.falha("morrer_apos_autorizar", "1");
             t.cancelarEmFilho(recno, nullptr);
         }},
        {"morre depois de salvar o arquivo", paraEm("cancelamento_autorizado")},
        {"morre com o script pronto", paraEm("cancelamento_script")},
        {"morre durante a transacao",
         [](ExatamenteUmaVez& t, std::int64_t recno) {
             const std::string base = t.pasta->caminho();
             const TVDConfig cfg = t.configuracao();
             t.morrerDuranteATransacao(recno, "zvmtccfi", [&] {
                 TOrvaneTeste outro(base, cfg);
                 outro.cancelar(recno);
             });
         }},
        {"resposta cortada depois de cancelar", resposta("resposta_cortada"), true},
        {"lixo depois de cancelar", resposta("lixo"), true},
    };
    cadaCaso(casos, [&](const auto& caso) {
        const auto recno = enfileirarVenda(umaVenda(), 1);
        ASSERT_TRUE(orvane->emitir(recno));
        enfileirarCancelamento(recno, "ANA", "desistiu");
        caso.falhar(*this, recno);
        limparFalhas();
        ASSERT_EQ(contar("cancelamento"), 1) << "the device did not cancel";
        if (linha(recno)["CFIPRCNFC"] != "CC") {
            EXPECT_TRUE(orvane->cancelar(recno));
        }
        auto r = linha(recno);
        EXPECT_EQ(r["CFIPRCNFC"], "CC");
        EXPECT_NE(r["CFIXMCNFC"].find("chCanc="), std::string::npos);
        EXPECT_EQ(contar("cancelamento"), 1);
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVMTCCFI"), "1");
        EXPECT_EQ(orvane->tela.contar("Enviando cancelamento"), caso.enviouNestaExecucao ? 1 : 0);
    });
}

TEST_F(ExatamenteUmaVez, SemAUltimaSessaoFiscalPerguntaPelaSessaoDaVenda) {
    const auto recno = enfileirarVenda(umaVenda(), 1);
    falha("alvo", "venda");
    falha("resposta_cortada", "1");
    falha("vezes", "1");
    EXPECT_FALSE(orvane->emitir(recno));
    limparFalhas();
    // A device whose last-session query says nothing useful: the session this process used for
    // the sale still gives the coupon back.
    orvane->sat.OnConsultarUltimaSessaoFiscal = [](std::string& r) { r = "1|18099|erro||"; };
    verificarRecuperacao(orvane->amb);
    auto r = linha(recno);
    EXPECT_EQ(r["CFIPRCNFC"], "CE");
    EXPECT_NE(r["CFIXMLNFC"].find("<nCFe>"), std::string::npos);
    EXPECT_EQ(orvane->tela.contar("ConsultarNumeroSessao"), 1);
    conferirExatamenteUmaVez();
}

// A coupon that neither the device nor a saved file proves to be the sale is never recorded on a
// guess (nor by its key alone): the row waits, the mark stays and is reported once, and the sale
// is recorded whole as soon as the device answers for its session.
TEST_F(ExatamenteUmaVez, SemProvaAOperacaoAguardaOSAT) {
    const auto recno = enfileirarVenda(umaVenda(), 1);
    falha("alvo", "venda");
    falha("morrer_apos_autorizar", "1");
    emitirEmFilho(recno, nullptr);
    limparFalhas();
    const std::string erros = valor("SELECT COUNT(*) FROM ZVODECFI");
    orvane->sat.OnConsultarNumeroSessao = [](const std::string&, std::string& r) {
        r = "1|11099|erro||";
    };
    verificarRecuperacao(orvane->amb);
    verificarRecuperacao(orvane->amb);
    EXPECT_NE(linha(recno)["CFIPRCNFC"], "CE");
    EXPECT_EQ(valor("SELECT SITUACAO FROM ORVVOO WHERE FILA = " + std::to_string(recno)), "PE");
    // Reported once, however often it is tried.
    EXPECT_EQ(std::stoi(valor("SELECT COUNT(*) FROM ZVODECFI")) - std::stoi(erros), 1);
    // The row itself is not sent again while its mark waits.
    EXPECT_FALSE(orvane->emitir(recno));
    EXPECT_EQ(contar("venda"), 1);

    orvane->sat.OnConsultarNumeroSessao = nullptr;
    verificarRecuperacao(orvane->amb);
    auto r = linha(recno);
    EXPECT_EQ(r["CFIPRCNFC"], "CE");
    EXPECT_NE(r["CFIXMLNFC"].find("<nCFe>"), std::string::npos);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ORVVOO"), "0");
    EXPECT_EQ(contar("venda"), 1);
    conferirExatamenteUmaVez();
}

// The coupon file is what the recovery trusts first. One left empty or cut short (a power failure
// before saves were atomic, a damaged disk) is not the coupon: the device is asked, and the row
// is recorded once with the whole document.
TEST_F(ExatamenteUmaVez, ArquivoDoCupomCortadoNaoServeDeProva) {
    namespace fs = std::filesystem;
    struct Caso {
        const char* nome;
        std::function<std::string(const std::string&)> estragar;
        bool dispositivoResponde = true;
    };
    const std::vector<Caso> casos = {
        {"vazio", [](const std::string&) { return std::string(); }},
        {"cortado ao meio", [](const std::string& xml) { return xml.substr(0, xml.size() / 2); }},
        // Every field still there: only the end of the document is missing.
        {"sem o fim", [](const std::string& xml) { return xml.substr(0, xml.rfind("</CFe>")); }},
        {"cortado e o SAT mudo",
         [](const std::string& xml) { return xml.substr(0, xml.size() / 2); }, false},
    };
    auto ler = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    cadaCaso(casos, [&](const auto& caso) {
        const auto recno = enfileirarVenda(umaVenda(), 1);
        emitirEmFilho(recno, "venda_autorizada");
        fs::path arquivo;
        // The authorised coupon: "AD" and its 44-digit key (the document sent has other names).
        const std::regex nome("AD[0-9]{44}\\.xml");
        for (const auto& e : fs::recursive_directory_iterator(pasta->caminho() + "SATCFe"))
            if (std::regex_match(e.path().filename().string(), nome)) arquivo = e.path();
        ASSERT_FALSE(arquivo.empty()) << "the child saved no coupon file";
        const std::string inteiro = ler(arquivo);
        ASSERT_NE(inteiro.find("</CFe>"), std::string::npos);
        std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << caso.estragar(inteiro);
        if (!caso.dispositivoResponde)
            orvane->sat.OnConsultarNumeroSessao = [](const std::string&, std::string& r) {
                r = "1|11099|erro||";
            };

        verificarRecuperacao(orvane->amb);
        auto r = linha(recno);
        if (!caso.dispositivoResponde) {
            // Nothing proves the sale: no part of the broken document is recorded; the row
            // waits for the device.
            EXPECT_NE(r["CFIPRCNFC"], "CE");
            EXPECT_EQ(valor("SELECT COUNT(*) FROM ORVVOO"), "1");
            orvane->sat.OnConsultarNumeroSessao = nullptr;
            liberarNovaTentativa(orvane->amb, recno);
            verificarRecuperacao(orvane->amb);
            r = linha(recno);
        }
        EXPECT_EQ(r["CFIPRCNFC"], "CE");
        EXPECT_EQ(r["CFISTANFC"], "6000");
        EXPECT_NE(r["CFIXMLNFC"].find("<nCFe>"), std::string::npos);
        EXPECT_NE(r["CFIXMLNFC"].find("</CFe>"), std::string::npos);
        EXPECT_EQ(std::stod(r["CFIVALNFC"]), 10.0);
        // The device's answer saved the file again, whole.
        EXPECT_EQ(ler(arquivo), inteiro);
        EXPECT_EQ(contar("venda"), 1);
        conferirExatamenteUmaVez();
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVICFCFI WHERE CFIOPEICF = 1"), "1");
        EXPECT_FALSE(orvane->posicionar(recno, 0));
    });
}

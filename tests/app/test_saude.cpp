// The real orvane program, headless, on a shop whose SAT is unwell: the condition is logged once
// however many sales, reaches the maker's support store once through the error reporter, ends
// with one line when the device recovers, and is not reported again by a second run that day.

#include "ProgramaTeste.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;

namespace {

class SaudePrograma : public Programa {
public:
    void admin(const std::string& args) {
        const std::string cmd = std::string("'") + SATEMU_ADMIN + "' --ini '" + iniEmulador +
                                "' " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
    }
    std::int64_t vender(int op) {
        return enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), op);
    }
    int contar(const std::string& texto, const std::string& trecho) {
        int n = 0;
        for (std::size_t p = texto.find(trecho); p != std::string::npos;
             p = texto.find(trecho, p + 1))
            ++n;
        return n;
    }
    bool aguardar(const std::function<bool()>& ok, std::chrono::seconds limite) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!ok()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            std::this_thread::sleep_for(200ms);
        }
        return true;
    }
    std::string saidaAteAgora() { return lerArquivo(pasta->caminho() + "saida.txt"); }
    std::string noSuporte(const std::string& codigo) {
        return lojaRemota.valor("SELECT COUNT(*) FROM ZVERROS WHERE erro LIKE '%[" + codigo +
                                "]%'");
    }
};

const std::string kInicio = "Saúde do SAT - aviso: Certificado digital do SAT vence em 10 dias";

} // namespace

TEST_F(SaudePrograma, UmaLinhaUmRelatoAoSuporteENormalizaQuandoOSATSeRecupera) {
    admin("saude certificado_vencimento=+10d");
    const auto v1 = vender(1), v2 = vender(2);
    const pid_t pid = iniciar({"--sem-janela", "--pasta", pasta->caminho(), "--limite-segundos",
                               "110"});
    // The error reporter sends one queued record per pass (every ten seconds).
    const bool relatado = aguardar(
        [&] {
            return noSuporte("CERTIFICADO_VENCENDO") == "1" && status(v1) == "CE" &&
                   status(v2) == "CE";
        },
        60s);
    EXPECT_TRUE(relatado) << saidaAteAgora();

    admin("saude limpar");
    const auto v3 = vender(3);
    EXPECT_TRUE(aguardar([&] { return contem(saidaAteAgora(), "normalizado"); }, 30s))
        << saidaAteAgora();
    kill(pid, SIGINT);
    auto r = esperar(pid, 60s);
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(v3), "CE");
    EXPECT_EQ(contar(r.saida, kInicio), 1) << r.saida;
    EXPECT_EQ(contar(r.saida, "O que fazer: Peça ao responsável técnico do SAT a renovação"), 1);
    EXPECT_EQ(contar(r.saida, "Saúde do SAT - normalizado: Certificado digital do SAT vence"), 1)
        << r.saida;
    EXPECT_EQ(noSuporte("CERTIFICADO_VENCENDO"), "1");
    const std::string relato = lojaRemota.valor(
        "SELECT erro FROM ZVERROS WHERE erro LIKE '%[CERTIFICADO_VENCENDO]%'");
    EXPECT_TRUE(contem(relato, "SAT: SAT - " + kSerieSAT)) << relato;
    EXPECT_TRUE(contem(relato, "Certificado digital do SAT vence em 10 dias")) << relato;
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVODECFI"), "0");

    // The same day, another run sees it again: logged, not reported.
    admin("saude certificado_vencimento=+10d");
    vender(4);
    r = rodar(pastaArgs());
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(contar(r.saida, kInicio), 1) << r.saida;
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVODECFI WHERE CFIORIODE = 'SAUDE'"), "0");
    EXPECT_EQ(noSuporte("CERTIFICADO_VENCENDO"), "1");
}

// The SAT's health through the real pipelines: a condition set on the emulator shows in the
// status read before each sale, is logged once when it starts and once when it ends, and is
// queued for the maker once per condition per day, however many sales and restarts there are.

#include "CenarioFiscal.h"

#include "fiscal/Emissao.h"
#include "fiscal/MonitorSaude.h"
#include "support/Ini.h"
#include "support/Texto.h"

#include <cstdlib>

using namespace orv;
using namespace orv::teste;

namespace {

class SaudeEmissao : public CenarioFiscal {
public:
    void SetUp() override {
        CenarioFiscal::SetUp();
        monitor = std::make_unique<TMonitorSaude>(pasta->caminho());
        orvane->estado.saude = monitor.get();
    }
    void TearDown() override {
        orvane->estado.saude = nullptr;
        monitor.reset();
        CenarioFiscal::TearDown();
    }
    void admin(const std::string& args) {
        const std::string cmd = std::string("'") + SATEMU_ADMIN + "' --ini '" + iniEmulador +
                                "' " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
    }
    // One sale through the pipeline; the device may refuse it (a locked one does).
    void vender() {
        orvane->emitir(enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), ++op));
    }
    int relatados(const std::string& codigo) {
        return std::stoi(valor("SELECT COUNT(*) FROM ZVODECFI WHERE CFIORIODE = 'SAUDE' AND "
                               "CFIINFODE LIKE '%[" +
                               codigo + "]%'"));
    }
    int linhas(const std::string& trecho) { return orvane->tela.contar(trecho); }

    std::unique_ptr<TMonitorSaude> monitor;
    std::int64_t op = 100;
};

struct Caso {
    const char* nome;
    std::string ligar;    // satemu-admin arguments that bring the condition about
    std::string desligar; // and that end it
    std::string codigo;
    TNivelSaude nivel;
    std::string trecho; // of the logged text
};

} // namespace

TEST_F(SaudeEmissao, CadaCondicaoUmaLinhaAoComecarOutraAoTerminarUmRelatoPorDia) {
    const std::vector<Caso> casos = {
        {"certificado vencendo", "saude certificado_vencimento=+20d", "saude limpar",
         kSaudeCertificadoVencendo.data(), TNivelSaude::Aviso, "vence em 20 dias"},
        {"certificado vencido", "saude certificado_vencimento=-1d", "saude limpar",
         kSaudeCertificadoVencido.data(), TNivelSaude::Falha, "Certificado digital do SAT vencido"},
        {"memória", "saude memoria_usada=85%", "saude limpar", kSaudeMemoria.data(),
         TNivelSaude::Aviso, "Memória do SAT ocupada em 85%"},
        {"sem comunicação", "saude ultima_comunicacao=-4d pendentes=0", "saude limpar",
         kSaudeComunicacao.data(), TNivelSaude::Aviso, "não se comunica com a SEFAZ há 4 dias"},
        {"cupons pendentes", "saude ultima_comunicacao=-30h pendentes=3", "saude limpar",
         kSaudePendentes.data(), TNivelSaude::Aviso, "aguardando transmissão"},
        {"relógio", "saude relogio=-600", "saude limpar", kSaudeRelogio.data(),
         TNivelSaude::Aviso, "difere 10 minutos"},
        {"bloqueio", "bloquear sefaz", "desbloquear", kSaudeBloqueio.data(), TNivelSaude::Falha,
         "SAT bloqueado (BLOQUEIO_SEFAZ)"},
    };
    cadaCaso(casos, [&](const Caso& c) {
        vender(); // healthy: nothing said
        EXPECT_EQ(linhas("Saúde do SAT"), 0);
        ASSERT_TRUE(monitor->avaliado());
        EXPECT_TRUE(monitor->condicoes().empty());

        admin(c.ligar);
        vender();
        vender();
        ASSERT_EQ(monitor->condicoes().size(), 1u);
        EXPECT_EQ(monitor->condicoes()[0].cCodigo, c.codigo);
        EXPECT_EQ(monitor->nivel(), c.nivel);
        EXPECT_EQ(linhas("Saúde do SAT - "), 1);
        EXPECT_EQ(linhas(c.trecho), 1) << c.trecho;
        EXPECT_EQ(linhas("O que fazer: "), 1);
        EXPECT_EQ(orvane->tela.cor("Saúde do SAT - "),
                  c.nivel == TNivelSaude::Falha ? clRed : clBlue);
        EXPECT_EQ(relatados(c.codigo), 1);

        // A restart the same day logs it again but does not report it again; the next day
        // reports it once more.
        monitor = std::make_unique<TMonitorSaude>(pasta->caminho());
        orvane->estado.saude = monitor.get();
        vender();
        EXPECT_EQ(linhas("Saúde do SAT - "), 2);
        EXPECT_EQ(relatados(c.codigo), 1);
        TIniFile(monitor->arquivoRelatados()).WriteString("Relatados", c.codigo, "2000-01-01");
        monitor = std::make_unique<TMonitorSaude>(pasta->caminho());
        orvane->estado.saude = monitor.get();
        vender();
        vender();
        EXPECT_EQ(relatados(c.codigo), 2);

        // The device recovers: one line, and quiet afterwards.
        admin(c.desligar);
        vender();
        vender();
        EXPECT_TRUE(monitor->condicoes().empty());
        EXPECT_EQ(linhas("Saúde do SAT - normalizado: "), 1);
        EXPECT_EQ(orvane->tela.cor("Saúde do SAT - normalizado: "), clGreen);
        EXPECT_EQ(relatados(c.codigo), 2);
    });
}

TEST_F(SaudeEmissao, ActivationReadsItAndAnUnreadableFieldIsNoAlert) {
    // The status query of the activation is enough.
    admin("saude memoria_usada=90%");
    verificarRecuperacao(orvane->amb);
    ASSERT_EQ(monitor->condicoes().size(), 1u);
    EXPECT_EQ(monitor->condicoes()[0].cCodigo, kSaudeMemoria);

    // Garbage in the fields the evaluation reads: unknown, no alert, the sale goes on.
    admin("saude limpar");
    admin("saude certificado_vencimento=lixo memoria_usada=muito ultima_comunicacao=20261340");
    const auto recno =
        enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 900);
    EXPECT_TRUE(orvane->emitir(recno)) << linha(recno)["CFIRETNFC"];
    EXPECT_TRUE(monitor->condicoes().empty());
    EXPECT_EQ(linhas("Saúde do SAT - normalizado: "), 1);

    // Without a monitor (not watched) nothing is evaluated and nothing is said.
    orvane->estado.saude = nullptr;
    admin("bloquear autonomo");
    vender();
    EXPECT_EQ(linhas("Saúde do SAT - falha"), 0);
}

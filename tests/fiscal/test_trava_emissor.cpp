// One Orvane per emitter: a second instance on the same queue refuses to activate, so no sale is
// issued twice; the lock goes with its holder, also when the holder dies.

#include "CenarioFiscal.h"

#include "fiscal/Emissao.h"
#include "fiscal/TravaEmissor.h"

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace orv;
using namespace orv::teste;

namespace {
class TravaEmissor : public CenarioFiscal {};
} // namespace

TEST_F(TravaEmissor, SegundaInstanciaRecusaENadaEEmitidoDuasVezes) {
    TOrvaneTeste segunda(pasta->caminho(), configuracao());
    TTravaEmissor a, b;
    std::string erro;
    ASSERT_TRUE(a.adquirir(orvane->dm, 1, erro)) << erro;
    EXPECT_FALSE(b.adquirir(segunda.dm, 1, erro));
    EXPECT_NE(erro.find("Outro Orvane já está ativo para o emissor 1"), std::string::npos) << erro;
    // Another emitter on the same database is free.
    TTravaEmissor c;
    EXPECT_TRUE(c.adquirir(segunda.dm, 2, erro)) << erro;

    // Only the instance holding the lock processes the queue: one coupon for the sale.
    const auto recno = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 1);
    if (a.ativa()) {
        EXPECT_TRUE(orvane->emitir(recno));
    }
    if (b.ativa()) segunda.emitir(recno);
    EXPECT_EQ(emitidos().size(), 1u);
    conferirExatamenteUmaVez();

    // Released at deactivation: the second one may now take over.
    a.liberar();
    EXPECT_TRUE(b.adquirir(segunda.dm, 1, erro)) << erro;
}

TEST_F(TravaEmissor, ProcessoQueMorreLiberaATrava) {
    const std::string base = pasta->caminho();
    const TVDConfig cfg = configuracao();
    int canal[2];
    ASSERT_EQ(pipe(canal), 0);
    std::fflush(nullptr);
    pid_t filho = fork();
    if (filho == 0) {
        TOrvaneTeste outro(base, cfg);
        TTravaEmissor t;
        std::string e;
        char ok = t.adquirir(outro.dm, 1, e) ? '1' : '0';
        if (write(canal[1], &ok, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(canal[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    TTravaEmissor t;
    std::string erro;
    EXPECT_FALSE(t.adquirir(orvane->dm, 1, erro));
    ::kill(filho, SIGKILL);
    int st = 0;
    waitpid(filho, &st, 0);
    // The server notices the closed session at once; give it a moment at most.
    bool livre = false;
    for (int i = 0; i < 100 && !livre; ++i) {
        livre = t.adquirir(orvane->dm, 1, erro);
        if (!livre) usleep(20000);
    }
    EXPECT_TRUE(livre) << erro;
    close(canal[0]);
    close(canal[1]);
}

// Orvane.ini and the configuration page: defaults, what confirming writes and keeps, the access
// code, and what cancelling leaves in use.

#include "Shell.h"

#include "support/Ini.h"

#include <filesystem>

#include <fstream>
#include <sstream>

using namespace orv;
using namespace orv::teste;

namespace {

// Tests of how TAplicacao loads, writes and shows the Orvane.ini settings of a temporary program
// folder, using scripted dialogs that record messages and questions and hand out queued entries.
// Each test builds an application over the folder, then reads configLocal, confirms, cancels or
// opens the configuration page. It checks the page and header signals, the dialogs' record, and
// the file, read raw through ler or by key through TIniFile.
std::string ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class ConfigLocal : public ::testing::Test {
protected:
    TPastaTemp pasta;
    TTelaQt tela;
    TDialogosRoteiro dialogos;
    // qt() runs before each test, ahead of any TAplicacao the test builds.
    void SetUp() override { qt(); }
};

} // namespace

TEST_F(ConfigLocal, NoFileReadsAsEmitterZeroAllOff) {
    TAplicacao a(pasta.caminho(), dialogos, &tela);
    const auto c = a.configLocal();
    EXPECT_EQ(c.emissor, "0"); // not the design value 1
    EXPECT_FALSE(c.desativaBackup);
    EXPECT_FALSE(c.primeiroPlano);
    EXPECT_FALSE(c.iniciarAtivo);
    // An emitter of "0" is padded to three digits in the header.
    EXPECT_EQ(a.textoEmissor(), "Número de identificação do emissor 000");
    EXPECT_TRUE(dialogos.mensagens.empty());
    // Closing while inactive: at once, no question.
    EXPECT_TRUE(a.pedidoFechar());
    EXPECT_TRUE(dialogos.perguntas.empty());
}

TEST_F(ConfigLocal, ConfirmWritesTheFourKeysAndKeepsTheRest) {
    // A comment line, an unknown key and a second section with CRLF endings, all of which
    // confirming must leave in the file.
    pasta.escrever("Orvane.ini", "; ajustes da loja\r\n[Geral]\r\nNumeroDoEmissor=2\r\n"
                                 "Outra=valor\r\n[Extra]\r\nX=1\r\n");
    TAplicacao a(pasta.caminho(), dialogos, &tela);
    EXPECT_EQ(a.configLocal().emissor, "2");
    std::vector<int> paginas;
    QString cabecalho;
    // The recorded signals show that confirming switches to page 0 and publishes the new header.
    QObject::connect(&a, &TAplicacao::paginaMudou, [&](int p) { paginas.push_back(p); });
    QObject::connect(&a, &TAplicacao::emissorMudou, [&](const QString& t) { cabecalho = t; });

    TConfigLocal c;
    // The surrounding spaces are trimmed: the file gets "7" and the header gets "007".
    c.emissor = " 7 ";
    c.desativaBackup = true;
    c.primeiroPlano = false;
    c.iniciarAtivo = true;
    EXPECT_TRUE(a.confirmarConfiguracoes(c));
    EXPECT_EQ(paginas, std::vector<int>{0});
    EXPECT_EQ(cabecalho, "Número de identificação do emissor 007");

    const std::string texto = ler(pasta.caminho() + "Orvane.ini");
    // Raw text search, because TIniFile reads keys and would not show whether the comment line
    // survived.
    EXPECT_NE(texto.find("; ajustes da loja"), std::string::npos);
    EXPECT_NE(texto.find("Outra=valor"), std::string::npos);
    EXPECT_NE(texto.find("[Extra]"), std::string::npos);
    TIniFile ini(pasta.caminho() + "Orvane.ini");
    EXPECT_EQ(ini.ReadString("Geral", "NumeroDoEmissor"), "7");
    EXPECT_EQ(ini.ReadString("Geral", "DesativaBackup"), "1");
    EXPECT_EQ(ini.ReadString("Geral", "ExibirEmPrimeiroPlano"), "0");
    EXPECT_EQ(ini.ReadString("Geral", "IniciarAtivo"), "1");

    // A non-numeric emitter is stored as 0, and reads back as 0.
    c.emissor = "sete";
    a.confirmarConfiguracoes(c);
    EXPECT_EQ(TIniFile(pasta.caminho() + "Orvane.ini").ReadString("Geral", "NumeroDoEmissor"), "0");
    // A fresh application reads the file again, so this checks what was stored rather than what is
    // held in memory.
    TAplicacao b(pasta.caminho(), dialogos, &tela);
    EXPECT_EQ(b.configLocal().emissor, "0");
    EXPECT_TRUE(b.configLocal().iniciarAtivo);
}

TEST_F(ConfigLocal, AccessCodeAndCancel) {
    pasta.escrever("Orvane.ini", "[Geral]\r\nNumeroDoEmissor=2\r\n");
    TAplicacao a(pasta.caminho(), dialogos, &tela);
    std::vector<int> paginas;
    QObject::connect(&a, &TAplicacao::paginaMudou, [&](int p) { paginas.push_back(p); });

    // One entry is used for each abrirConfiguracoes call, in order: an accepted code in lower
    // case, a different code, a cancelled box (nullopt), and an empty entry.
    dialogos.entradas = {std::string("hvkrzdtlw"), std::string("HVKRZDTLX"), std::nullopt,
                         std::string("")};
    EXPECT_TRUE(a.abrirConfiguracoes()); // lower case accepted
    EXPECT_FALSE(a.abrirConfiguracoes());
    EXPECT_FALSE(a.abrirConfiguracoes()); // box cancelled
    EXPECT_FALSE(a.abrirConfiguracoes());
    EXPECT_EQ(paginas, std::vector<int>{1});
    // Each of the three refusals, including the cancelled box, shows the same message. Only the
    // accepted one switched to page 1.
    EXPECT_EQ(dialogos.mensagens, std::vector<std::string>(3, "Senha inválida !"));

    // Cancelling keeps what was typed for this run; the file keeps the old number.
    TConfigLocal c = a.configLocal();
    c.emissor = "5";
    // Cancelling returns to page 0 and keeps "5" for this run, but leaves the file's "2"
    // untouched.
    a.cancelarConfiguracoes(c);
    EXPECT_EQ(paginas, (std::vector<int>{1, 0}));
    EXPECT_EQ(a.estado().emissor, "5");
    EXPECT_EQ(TIniFile(pasta.caminho() + "Orvane.ini").ReadString("Geral", "NumeroDoEmissor"), "2");
}

TEST_F(ConfigLocal, HeaderText) {
    const std::pair<const char*, const char*> casos[] = {
        {"7", "007"}, {"1234", "1234"}, {"", "000"}, {"abc", "000"}, {" 12 ", "012"}, {"0", "000"}};
    for (auto [entrada, sufixo] : casos)
        EXPECT_EQ(textoEmissor(entrada),
                  std::string("Número de identificação do emissor ") + sufixo)
            << entrada;
}

TEST_F(ConfigLocal, UnreadableFileIsShownAndDesignValuesStay) {
    // A directory with the file's name makes Orvane.ini unreadable.
    std::filesystem::create_directory(pasta.caminho() + "Orvane.ini");
    TAplicacao a(pasta.caminho(), dialogos, &tela);
    ASSERT_EQ(dialogos.mensagens.size(), 1u);
    EXPECT_NE(dialogos.mensagens[0].find("Orvane.ini"), std::string::npos);
    // An unreadable file leaves the design value "1", unlike a missing file, which reads as "0".
    EXPECT_EQ(a.configLocal().emissor, "1");
}

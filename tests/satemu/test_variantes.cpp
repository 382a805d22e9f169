// Real devices' variants of the answers and documents, misbehaviour aimed at one command and
// counted, and the state's write-ahead log over a long run.

#include "Emulador.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so the
// find() check that uses it fails instead of throwing.
std::string lerArquivo(const std::string& caminho)
{
    std::ifstream in(caminho, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Times f with steady_clock, so a change to the system clock cannot skew the delay bounds checked
// against these seconds.
double segundos(const std::function<void()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST_F(EmuladorTest, FalhasDeVendaECancelamentoEmCincoCampos)
{
    // Once recusa_cinco_campos is set, a refused sale drops its code field. Index 2 then holds the
    // message, whereas the six-field layout puts the code (such as "1412") there.
    configurar("recusa_cinco_campos", "1");
    falha("rejeitar_vendas", "1");
    falha("rejeitar_codigo", "1408");
    auto recusa = vender();
    ASSERT_EQ(recusa.size(), 5u);
    EXPECT_EQ(recusa[1], "06010");
    EXPECT_EQ(recusa[2], "Rejeição: Valor total do CF-e-SAT maior que o somatório dos valores de Meio de Pagamento "
                         "empregados em seu pagamento.");

    // Success keeps the full layout, with its CCCC.
    auto v = vender();
    // This second sale is authorised, so the configured refusal hit only the first sale.
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[2], "0000");
    auto c = cancelar(v[8]);
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[1], "07000");

    // Cancelling the same key twice is refused with 07007. The refusal also follows the five-field
    // layout.
    auto deNovo = cancelar(v[8]);
    ASSERT_EQ(deNovo.size(), 5u);
    EXPECT_EQ(deNovo[1], "07007");
    // The other commands never had the field.
    EXPECT_EQ(campos(sat().ConsultarSAT(sessao())).size(), 5u);
}

TEST_F(EmuladorTest, XmlAutorizadoIndentadoComAtributosEmLinhas)
{
    configurar("xml_indentado", "1");
    auto v = vender();
    ASSERT_EQ(v[1], "06000");
    const std::string xml = base64Decodificado(v[6]);
    // rfind(prefix, 0) == 0 checks that the document starts with the prefix. The prefix expects
    // two-space indentation and each attribute on its own line.
    EXPECT_EQ(xml.rfind("<CFe>\n  <infCFe\n    versao=\"0.08\"\n    versaoDadosEnt=\"0.08\"\n", 0), 0u) << xml.substr(0, 120);
    EXPECT_NE(xml.find("\n    Id=\"" + v[8] + "\">\n    <ide>\n"), std::string::npos);
    // Indented output has no XML declaration, unlike the default layout, which starts with
    // "<?xml".
    EXPECT_EQ(xml.find("<?xml"), std::string::npos);
    EXPECT_EQ(xpath1(xml, "/CFe/infCFe/@Id"), v[8]);

    auto c = cancelar(v[8]);
    ASSERT_EQ(c[1], "07000");
    const std::string canc = base64Decodificado(c[6]);
    EXPECT_EQ(canc.rfind("<CFeCanc>\n  <infCFe\n    versao=\"0.08\"\n    Id=\"" + c[8] + "\"\n    chCanc=\"" + v[8] + "\">\n", 0),
              0u)
        << canc.substr(0, 160);

    // Signed as handed out: the indentation is covered by the signature.
    for (const std::string* doc : {&xml, &canc}) {
        // Both documents are written in turn to the same file. Each verification therefore checks
        // the exact bytes handed out, indentation included.
        const std::string arquivo = pasta + "/doc.xml";
        std::ofstream(arquivo, std::ios::binary) << *doc;
        // --id-attr:Id infCFe lets the reference "#Id" resolve to the infCFe element. Output is
        // discarded, so only the exit status counts.
        const std::string cmd = "xmlsec1 --verify --trusted-pem " + estado + "/ac.pem --id-attr:Id infCFe '" + arquivo +
                                "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

TEST_F(EmuladorTest, SessaoComSeisDigitos)
{
    // With this option the echoed session is padded to six digits: 42 becomes "000042".
    configurar("sessao_seis_digitos", "1");
    EXPECT_EQ(campos(sat().ConsultarSAT(42))[0], "000042");
    EXPECT_EQ(campos(sat().ConsultarSAT(999998))[0], "999998");
    std::string xml = DadosVenda{}.xml();
    auto v = campos(sat().EnviarDadosVenda(7, kCodigo, xml.c_str()));
    EXPECT_EQ(v[0], "000007");
    EXPECT_EQ(v[1], "06000");
    // The stored answer keeps the padded session, not the plain 7 that was sent.
    auto guardada = campos(sat().ConsultarNumeroSessao(sessao(), kCodigo, 7));
    ASSERT_EQ(guardada.size(), 12u);
    EXPECT_EQ(guardada[0], "000007");
    EXPECT_EQ(guardada[8], v[8]);
}

TEST_F(EmuladorTest, FalhaDirigidaAVendaEContada)
{
    // Garbage after authorising, for one sale only: the status before it answers normally.
    falha("alvo", "venda");
    // "lixo" replaces the answer with garbage, "alvo" limits it to sales, and "vezes" limits it to
    // one occurrence.
    falha("lixo", "1");
    falha("vezes", "1");
    EXPECT_EQ(status().size(), 28u);
    const int s = sessao();
    const std::string xml = DadosVenda{}.xml();
    // The garbage answer has no separators, so campos yields a single field.
    EXPECT_EQ(campos(sat().EnviarDadosVenda(s, kCodigo, xml.c_str())).size(), 1u);
    // The remaining count is written back to the ini file and has dropped to zero.
    EXPECT_NE(lerArquivo(ini).find("vezes=0"), std::string::npos);
    // The sale was still authorised and stored under its session, even though its answer was
    // garbage.
    auto guardada = campos(sat().ConsultarNumeroSessao(sessao(), kCodigo, s));
    ASSERT_EQ(guardada.size(), 12u);
    EXPECT_EQ(guardada[1], "06000");
    auto seguinte = vender();
    ASSERT_EQ(seguinte.size(), 12u) << "counted: the next sale is answered";
    // Offset 34 in the "CFe"-prefixed key is the six-digit document number. The garbled sale used
    // 000001, so this sale gets 000002.
    EXPECT_EQ(seguinte[8].substr(34, 6), "000002");

    // A cut answer aimed at the cancellation; the sale before it is untouched.
    limparFalhas();
    falha("alvo", "cancelamento");
    falha("resposta_cortada", "1");
    auto v = vender();
    ASSERT_EQ(v.size(), 12u);
    auto c = cancelar(v[8]);
    // The cut answer keeps only three fields, yet its code still shows the cancellation was
    // authorised.
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1], "07000");
    // The status key has no "CFe" prefix, so the number sits at offset 31. Sale 000003 was
    // followed by cancellation 000004.
    EXPECT_EQ(status()[ULTIMO_CF_E_SAT].substr(31, 6), "000004") << "the cancellation was issued";

    // A delay for sales only.
    limparFalhas();
    falha("alvo", "venda");
    falha("atraso_ms", "300");
    // The 300 ms delay is aimed at sales, so the status call stays under it.
    EXPECT_LT(segundos([&] { status(); }), 0.3);
    EXPECT_GE(segundos([&] { EXPECT_EQ(vender()[1], "06000"); }), 0.3);

    // A refused cancellation, counted.
    limparFalhas();
    falha("rejeitar_cancelamentos", "1");
    falha("rejeitar_codigo", "1412");
    auto ultima = vender();
    auto recusa = cancelar(ultima[8]);
    // A refused cancellation uses six fields with the code at index 2. Once the refusal is used
    // up, the same key is cancelled.
    ASSERT_EQ(recusa.size(), 6u);
    EXPECT_EQ(recusa[1], "07007");
    EXPECT_EQ(recusa[2], "1412");
    EXPECT_EQ(cancelar(ultima[8])[1], "07000");
}

TEST_F(EmuladorTest, MorrerDirigidoAoCancelamento)
{
    falha("alvo", "cancelamento");
    falha("morrer_apos_autorizar", "1");
    const std::string marca = pasta + "/venda";
    // The child process loads its own library instance, so the SIGKILL ends only the child. _exit
    // skips the test framework's exit handlers if the child survives.
    pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        BibliotecaSat sat;
        std::string xml = DadosVenda{}.xml();
        auto v = campos(sat.EnviarDadosVenda(55, kCodigo, xml.c_str()));
        // The sale code is written before cancelling, to prove the sale was answered before the
        // process died.
        std::ofstream(marca) << v[1];
        std::string canc = cancelamentoXml(v[8]);
        sat.CancelarUltimaVenda(56, kCodigo, v[8].c_str(), canc.c_str());
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(filho, &st, 0), filho);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGKILL);
    EXPECT_EQ(lerArquivo(marca), "06000") << "the sale was answered";
    // The cancellation was authorised and stored under session 56 before the kill, so the parent
    // finds 07000.
    EXPECT_EQ(campos(sat().ConsultarNumeroSessao(sessao(), kCodigo, 56))[1], "07000");
}

TEST_F(EmuladorTest, LogDoEstadoFicaPequenoEmUmaLongaExecucao)
{
    // Every command commits; the log must not keep them all. The state goes to memory when it
    // can, where a sync costs nothing: what is measured is the log's size, not the disk.
    if (std::filesystem::is_directory("/dev/shm")) {
        // The folder name includes the process id, so concurrent runs never share a state folder.
        estado = "/dev/shm/satemu-wal-" + std::to_string(getpid());
        configurar("pasta_estado", estado);
    }
    // The destructor removes the folder even when an ASSERT returns early. The error_code overload
    // keeps cleanup from throwing.
    struct Apaga {
        std::string pasta;
        ~Apaga() { std::error_code ec; std::filesystem::remove_all(pasta, ec); }
    } apaga{estado};
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(campos(sat().ConsultarSAT(i))[1], "08000");
    const std::string wal = estado + "/satemu.db-wal";
    // A missing write-ahead log counts as size zero. The bounds are 2 MiB for the log and 4 MiB
    // for the database after 3000 commits.
    const auto tamanho = std::filesystem::exists(wal) ? std::filesystem::file_size(wal) : 0;
    EXPECT_LT(tamanho, 2u * 1024 * 1024) << "write-ahead log of " << tamanho << " bytes";
    EXPECT_LT(std::filesystem::file_size(estado + "/satemu.db"), 4u * 1024 * 1024);
}

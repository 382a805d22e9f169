/*
 * Checks the host queries: registry reads from a file named by ORVANE_REGISTRO or from the system
 * registry, the host name and IPv4 address, physical memory, and the operating-system description
 * and architecture strings. The two registry tests split on whether arquivoRegistro() yields a
 * path, so on one machine exactly one of them runs. RegistroDeTeste sets that variable for one
 * scope and, on destruction, restores the earlier value or removes the variable.
 */
#include "support/Maquina.h"

#include "support/Ambiente.h"

#include "PastaTemp.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orv;
using orv::teste::PastaTemp;

namespace {

// Points the registry stand-in at a file for the life of the object.
class RegistroDeTeste {
public:
    // Saves whether the variable existed, and its text, before overwriting it, so the destructor
    // can tell an unset variable from an empty one.
    explicit RegistroDeTeste(const std::string& arquivo) {
        if (const char* v = std::getenv("ORVANE_REGISTRO")) fAntes = v, fTinha = true;
        definirAmbiente("ORVANE_REGISTRO", arquivo);
    }
    ~RegistroDeTeste() {
        if (fTinha)
            definirAmbiente("ORVANE_REGISTRO", fAntes);
        else
            apagarAmbiente("ORVANE_REGISTRO");
    }

private:
    std::string fAntes;
    bool fTinha = false;
};

TEST(Maquina, RegistryStandInFile) {
    // An empty path means this platform reads the system registry, which SystemRegistry covers
    // instead.
    if (arquivoRegistro().empty()) GTEST_SKIP() << "the system's own registry is read here";
    PastaTemp tmp;
    const std::string arq = tmp / "registro.ini";
    orv::teste::gravarBytes(arq, "[HKEY_CURRENT_USER\\SOFTWARE\\Brenholt\\Vendara]\r\n"
                                 "EmissorCupomFiscal=2\r\n"
                                 "Caixa = 07 \r\n"
                                 "@=padrão\r\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenholt\\Vendara]\r\n"
                                 "Caixa=99\r\n");
    RegistroDeTeste registro(arq);
    EXPECT_EQ(arquivoRegistro(), arq);

    // Entries are path;name. A leading backslash is optional and case is ignored, so the second
    // entry finds Caixa with its spaces trimmed to 07. A missing name, an unknown key and an entry
    // without ; give empty strings, and an empty name reads the @ default.
    const auto v = lerRegistro(RaizRegistro::CurrentUser,
                               {"\\SOFTWARE\\Brenholt\\Vendara;EmissorCupomFiscal",
                                "software\\brenholt\\vendara;CAIXA", // names without case
                                "\\SOFTWARE\\Brenholt\\Vendara;Falta", "\\SOFTWARE\\Outra;Caixa",
                                "sem ponto e vírgula", "\\SOFTWARE\\Brenholt\\Vendara\\;"});
    EXPECT_EQ(v, (std::vector<std::string>{"2", "07", "", "", "", "padrão"}));
    // Another root is another tree.
    EXPECT_EQ(lerRegistro(RaizRegistro::LocalMachine, {"SOFTWARE\\Brenholt\\Vendara;Caixa"}),
              (std::vector<std::string>{"99"}));
    // The processor name is answered by the system when the file does not hold it.
    EXPECT_EQ(
        lerRegistro(RaizRegistro::LocalMachine,
                    {"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0;ProcessorNameString"}),
        (std::vector<std::string>{nomeProcessador()}));

    // No file: every entry reads as empty.
    RegistroDeTeste semArquivo(tmp / "nao-existe.ini");
    // Destructors run in reverse order, so the path to the file comes back before registro
    // restores the original value.
    EXPECT_EQ(lerRegistro(RaizRegistro::CurrentUser, {"\\SOFTWARE\\Brenholt\\Vendara;Caixa"}),
              (std::vector<std::string>{""}));
}

// Where the system has a registry, its values are read as they are, without changing anything
// (the values are written here with the system's reg tool).
TEST(Maquina, SystemRegistry) {
    if (!arquivoRegistro().empty()) GTEST_SKIP() << "a file stands in for the registry here";
    const std::string chave = "HKCU\\SOFTWARE\\OrvaneTeste\\Vendara";
    auto reg = [](const std::string& args) { return std::system(("reg " + args + " >NUL").c_str()); };
    // Clears anything left by an earlier run, ignoring the result, so the adds start from an empty
    // key.
    reg("delete \"HKCU\\SOFTWARE\\OrvaneTeste\" /f");
    ASSERT_EQ(reg("add \"" + chave + "\" /v Caixa /d \" 07\" /f"), 0);
    ASSERT_EQ(reg("add \"" + chave + "\" /ve /d padrao /f"), 0);
    ASSERT_EQ(reg("add \"" + chave + "\" /v Numero /t REG_DWORD /d 5 /f"), 0);

    const auto v = lerRegistro(RaizRegistro::CurrentUser,
                               {"\\SOFTWARE\\OrvaneTeste\\Vendara;Caixa",
                                "software\\orvaneteste\\vendara\\;CAIXA", // names without case
                                "SOFTWARE\\OrvaneTeste\\Vendara;Falta",
                                "SOFTWARE\\OrvaneTeste\\Vendara;Numero", // not a text
                                "SOFTWARE\\Outra;Caixa", "sem ponto e vírgula",
                                "SOFTWARE\\OrvaneTeste\\Vendara;"});
    EXPECT_EQ(v, (std::vector<std::string>{" 07", " 07", "", "", "", "", "padrao"}));
    // Another root is another tree.
    EXPECT_EQ(lerRegistro(RaizRegistro::LocalMachine, {"SOFTWARE\\OrvaneTeste\\Vendara;Caixa"}),
              (std::vector<std::string>{""}));
    EXPECT_EQ(
        lerRegistro(RaizRegistro::LocalMachine,
                    {"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0;ProcessorNameString"}),
        (std::vector<std::string>{nomeProcessador()}));
    reg("delete \"HKCU\\SOFTWARE\\OrvaneTeste\" /f");
}

TEST(Maquina, HostFacts) {
    std::string nome, ip, erro;
    ASSERT_TRUE(nomeEIpLocal(nome, ip, erro)) << erro;
    EXPECT_FALSE(nome.empty());
    int a, b, c, d;
    char resto;
    // The trailing %c only matches when something follows the fourth number, which makes the count
    // 5, so exactly 4 means a bare dotted quad.
    EXPECT_EQ(std::sscanf(ip.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &resto), 4) << ip;

    TMemoria mem;
    ASSERT_TRUE(memoriaFisica(mem));
    // The 16 MiB floor rejects a total left at zero.
    EXPECT_GT(mem.total, 16u * 1024 * 1024);
    EXPECT_LE(mem.disponivel, mem.total);

    EXPECT_NE(descricaoSO().find("(Version "), std::string::npos) << descricaoSO();
}

TEST(Maquina, DescriptionsAndArchitecture) {
    // Service pack 1 adds " Service Pack 1" and true picks 64-bit. Service pack 0 drops that part,
    // and false names 32-bit.
    EXPECT_EQ(formatarDescricaoSO("Windows 7 Professional", 6, 1, 7601, 1, true),
              "Windows 7 Professional Service Pack 1 (Version 6.1, Build 7601, 64-bit Edition)");
    EXPECT_EQ(formatarDescricaoSO("Windows 10 Pro", 10, 0, 19045, 0, false),
              "Windows 10 Pro (Version 10.0, Build 19045, 32-bit Edition)");
    EXPECT_EQ(arquiteturaSO(Arquitetura::Intel32), "Win32NT");
    EXPECT_EQ(arquiteturaSO(Arquitetura::Intel64), "Win64NT");
    EXPECT_EQ(arquiteturaSO(Arquitetura::Outra), "UNKNOWN OS architecture");
#if defined(__x86_64__)
    // This is checked only where the build targets x86-64, since the form without an argument
    // reports the running build.
    EXPECT_EQ(arquiteturaSO(), "Win64NT");
#endif
}

} // namespace

#pragma once
// More than one Orvane on one shop: a second checkout (emitter) with its own program folder and
// SAT row, both driving the same emulated device (the same satemu.ini, as two checkouts share
// one SAT), each started as a child process with its output in its own folder.

#include "ProgramaTeste.h"

#include "db/SqlTexto.h"

#include <memory>
#include <string>
#include <vector>

namespace orv::teste {

// A program folder of one emitter: ZVCFGCFI.INI of the shop's database and Orvane.ini naming the
// emitter; the first emitter's folder is the fixture's own.
struct TEmissor {
    int numero = 1;
    std::string pasta; // with the separator at the end
    std::unique_ptr<TPastaTemp> propria;
    pid_t pid = -1;

    std::string saida() const { return lerArquivo(pasta + "saida.txt"); }
};

// The SAT row of one more emitter, the same device as emitter 1's.
inline void semearEmissor(TBancoTeste& banco, int emissor, const std::string& dll,
                          const std::string& serie) {
    banco.executar(
        "INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, CFICNCEDF, "
        "CFIIECEDF, CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, CFIPGCEDF, CFIUT8EDF, "
        "CFIVSAEDF, CFIRPREDF) VALUES ('SAT', " +
        std::to_string(emissor) + ", '7', '" + serie + "', '" + dll +
        "', '08723218000186', '149626224113', '123123', '2', '16716114000172', "
        "'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 0, 'S', '0,08', '1')");
}

// Emitter `numero` in a folder of its own, its Orvane.ini the first folder's with its number;
// `semear` adds its SAT row (false: one more instance of an emitter that has one).
inline TEmissor novoEmissor(TBancoTeste& banco, const std::string& pastaPrimeiro, int numero,
                            bool semear = true) {
    TEmissor e;
    e.numero = numero;
    e.propria = std::make_unique<TPastaTemp>();
    e.pasta = e.propria->caminho();
    escreverIniVD(*e.propria, banco.nome());
    std::string ini = lerArquivo(pastaPrimeiro + "Orvane.ini");
    const std::string de = "NumeroDoEmissor=1\r\n";
    if (auto p = ini.find(de); p != std::string::npos)
        ini.replace(p, de.size(), "NumeroDoEmissor=" + std::to_string(numero) + "\r\n");
    e.propria->escrever("Orvane.ini", ini);
    if (semear) semearEmissor(banco, numero, SATEMU_LIB, kSerieSAT);
    return e;
}

// The headless program on the emitter's folder, until its queue is empty; output in the folder.
inline pid_t iniciarEmissor(TEmissor& e, int limiteSegundos = 100) {
    std::vector<std::string> args = {ORVANE_EXE,      "--sem-janela",
                                     "--pasta",       e.pasta,
                                     "--ate-esvaziar", "--limite-segundos",
                                     std::to_string(limiteSegundos)};
    const std::string saida = e.pasta + "saida.txt", erro = e.pasta + "erro.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        int o = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int r = ::open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(r, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    e.pid = pid;
    return pid;
}

// A sale queued by Vendara for any emitter, shop and serial; returns its SR_RECNO.
inline std::int64_t enfileirarVendaDe(TBancoTeste& banco, int emissor, int loja,
                                      const std::string& serie, const std::string& ini,
                                      std::int64_t operacao, const std::string& origem = "PED") {
    return std::stoll(banco.valor(
        "INSERT INTO ZVNFCCFI ( CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, CFIORINFC, "
        "CFIOPENFC, CFINLJNFC, CFINSENFC ) VALUES ( 'SAT', " +
        std::to_string(emissor) + ", 'EN', " + sqlTexto(ini) + ", '1.0.012', " +
        sqlTexto(origem) + ", " + std::to_string(operacao) + ", " + std::to_string(loja) + ", " +
        sqlTexto(serie) + " ) RETURNING SR_RECNO"));
}

} // namespace orv::teste

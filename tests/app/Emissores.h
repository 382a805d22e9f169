#pragma once
// More than one Orvane on one shop: a second checkout (emitter) with its own program folder and
// SAT row, both driving the same emulated device (the same satemu.ini, as two checkouts share
// one SAT), each started as a child process with its output in its own folder.

#include "ProgramaTeste.h"

#include "db/SqlTexto.h"

#include <cstdlib>
#include <filesystem>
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
    if (semear) semearEmissorSAT(banco, numero, SATEMU_LIB, kSerieSAT);
    return e;
}

// The headless program on the emitter's folder, until its queue is empty; output in the folder.
inline pid_t iniciarEmissor(TEmissor& e, int limiteSegundos = 100) {
    e.pid = iniciarPrograma({"--sem-janela", "--pasta", e.pasta, "--ate-esvaziar",
                             "--limite-segundos", std::to_string(limiteSegundos)},
                            e.pasta);
    return e.pid;
}

// The text between the first `a` of `texto` and the next `b`, "" when either is missing.
inline std::string entre(const std::string& texto, const std::string& a, const std::string& b) {
    const auto i = texto.find(a);
    if (i == std::string::npos) return {};
    const auto j = texto.find(b, i + a.size());
    return j == std::string::npos ? std::string() : texto.substr(i + a.size(), j - i - a.size());
}

// The emulator's own documents exported into `pasta` (AD<key>.xml, ADC<key>.xml); true when
// the export ran.
inline bool exportarDocumentos(const std::string& iniEmulador, const std::string& pasta) {
    std::filesystem::create_directories(pasta);
    return std::system(("'" + std::string(SATEMU_ADMIN) + "' --ini '" + iniEmulador +
                        "' exportar '" + pasta + "' >/dev/null 2>&1")
                           .c_str()) == 0;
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

/*
 * Seeds a test database with raw SQL: the general settings table ZVCFGCFI and the SAT row of one
 * emitter in ZVEDFCFI. semearConfiguracoes empties both tables first, then writes the fixed
 * settings and one emitter row through semearEmissorSAT. Only the emitter number, the library name
 * and the serial vary; every other value is fixed.
 */
#pragma once
// Vendara's settings and the SAT row of an emitter, as a POS that works writes them.

#include "BancoTeste.h"
#include "support/Substituicoes.h"

#include <string>

namespace orv::teste {

// The SAT row of one emitter (several emitters may share one device).
inline void semearEmissorSAT(TBancoTeste& banco, int emissor, const std::string& dll,
                             const std::string& serie) {
    // The emitter number, serial and library are spliced into the statement as given, so a quote
    // in `serie` or `dll` would break it.
    banco.executar(
        "INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, CFICNCEDF, "
        "CFIIECEDF, CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, CFIPGCEDF, CFIUT8EDF, "
        "CFIVSAEDF, CFIRPREDF) VALUES ('SAT', " +
        std::to_string(emissor) + ", '7', '" + serie + "', '" + dll +
        "', '08723218000186', '149626224113', '123123', '2', '16716114000172', "
        "'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 0, 'S', '0,08', '1')");
}

inline void semearConfiguracoes(TBancoTeste& banco, int emissor,
                                const std::string& dll = "libsat.so",
                                const std::string& serie = "900004019") {
    // The store name is encoded with codificarTexto before the insert, as the settings table is
    // expected to hold it.
    const std::string nome = codificarTexto("MERCADO BOA VISTA LTDA", kCodificar);
    // Both tables are emptied first, so a repeated call leaves exactly one emitter row and no
    // settings from earlier seeding.
    banco.executar("DELETE FROM ZVCFGCFI; DELETE FROM ZVEDFCFI;");
    banco.executar("INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES "
                   "('CFINLJCFG', '1', '', ''), ('CFIRIFCFG', '4', '', ''), "
                   "('CFISERCFG', '4711', '', ''), ('CFIVERCFG', '3.12', '', '4.01'), "
                   "('CFIRLSCFG', '168', '', '7'), ('CFIVEXCFG', '55', '', '130'), "
                   "('CFINOMCFG', '" +
                   nome +
                   "', '', ''), ('CFICNXCFG', 'N', '', ''), "
                   "('CFIFANCFG', 'BOA VISTA', '', '')");
    semearEmissorSAT(banco, emissor, dll, serie);
}

} // namespace orv::teste

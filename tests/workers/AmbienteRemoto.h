#pragma once
// What the backup and error-report tests share: Vendara's database and the maker's store, each
// a database of its own on the throwaway server, a program folder whose Orvane.ini points the
// stores at it, and the shell's parts (data module, log, state) around one TAmbiente.

#include "BancoTeste.h"
#include "EscutaLocal.h"
#include "db/DataModule.h"
#include "fiscal/Ambiente.h"
#include "sat/OrvSAT.h"
#include "support/Log.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace orv::teste {

class TDialogosMudos : public TDialogos {
public:
    void mensagem(const std::string&, TTipoDialogo) override {}
    bool confirmar(const std::string&) override { return true; }
    std::optional<std::string> entrada(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
};

inline std::string lerDado(const std::string& nome) {
    std::ifstream f(std::string(ORVANE_TEST_DATA) + "/" + nome, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Vendara's database, the maker's store and the shell's parts around them.
class TAmbienteRemoto {
public:
    TAmbienteRemoto()
        : vendara("vendara_modelo"), remoto("remoto_modelo"), log(pasta.caminho(), &view),
          dm(log, pasta.caminho()), amb{estado, dm, sat, log, dialogos} {
        escreverIniVD(pasta, vendara.nome());
        apontarRemotos(PG_PORTA);
        if (!dm.lerIniVD()) throw std::runtime_error("ZVCFGCFI.INI");
        estado.pastaBase = pasta.caminho();
        estado.pastaIni = pasta.caminho();
        estado.emissor = "1";
        estado.config.CFINCGCTR = "11111111000191";
    }

    // Orvane.ini with both stores on 127.0.0.1 at `porta`, database of the maker's store.
    void apontarRemotos(int porta) {
        const std::string p = std::to_string(porta);
        pasta.escrever("Orvane.ini", "[Geral]\r\nECF=1\r\n[Remoto]\r\nBackupHost=127.0.0.1\r\n"
                                     "BackupPorta=" +
                                         p + "\r\nBackupBanco=" + remoto.nome() +
                                         "\r\nBackupUsuario=postgres\r\nErrosHost=127.0.0.1\r\n"
                                         "ErrosPorta=" +
                                         p + "\r\nErrosBanco=" + remoto.nome() +
                                         "\r\nErrosUsuario=postgres\r\n");
    }

    int contarRemoto(const std::string& tabela) {
        return std::stoi(remoto.valor("SELECT count(*) FROM " + tabela));
    }

    TBancoTeste vendara;
    TBancoTeste remoto;
    TPastaTemp pasta;
    TLogMemoria view;
    TSatLog log;
    TOrvane_DataModule dm;
    TEstadoProcesso estado;
    TOrvSAT sat;
    TDialogosMudos dialogos;
    TAmbiente amb;
};

} // namespace orv::teste

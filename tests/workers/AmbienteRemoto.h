#pragma once
// What the backup and error-report tests share: Vendara's database and the maker's store, each
// a database of its own on the throwaway server, a program folder whose Orvane.ini points the
// stores at it, and the shell's parts (data module, log, state) around one TAmbiente.

#include "BancoTeste.h"
#include "db/DataModule.h"
#include "fiscal/Ambiente.h"
#include "sat/OrvSAT.h"
#include "support/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// A TCP listener on 127.0.0.1 with a port of its own. Silent: accepts connections and never
// answers (a store behind a dead link). Otherwise it answers every request with `resposta`
// (a tiny web service).
class TEscuta {
public:
    explicit TEscuta(std::string resposta = {}) : fResposta(std::move(resposta)) {
        fSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in end{};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tam = sizeof end;
        if (fSocket < 0 || bind(fSocket, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
            listen(fSocket, 64) != 0 ||
            getsockname(fSocket, reinterpret_cast<sockaddr*>(&end), &tam) != 0)
            throw std::runtime_error("escuta de teste");
        fPorta = ntohs(end.sin_port);
        fThread = std::thread([this] { servir(); });
    }
    ~TEscuta() {
        fParar = true;
        fThread.join();
        for (int c : fClientes)
            close(c);
        close(fSocket);
    }
    int porta() const { return fPorta; }
    int conexoes() const { return fConexoes.load(); }

private:
    void servir() {
        pollfd p{fSocket, POLLIN, 0};
        while (!fParar) {
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fSocket, nullptr, nullptr);
            if (c < 0) continue;
            ++fConexoes;
            if (fResposta.empty()) {
                fClientes.push_back(c); // held open, never answered
                continue;
            }
            std::string pedido;
            char buf[4096];
            pollfd pc{c, POLLIN, 0};
            while (pedido.find("\r\n\r\n") == std::string::npos && poll(&pc, 1, 2000) > 0) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                pedido.append(buf, static_cast<std::size_t>(n));
            }
            send(c, fResposta.data(), fResposta.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    std::string fResposta;
    int fSocket = -1;
    int fPorta = 0;
    std::atomic<bool> fParar{false};
    std::atomic<int> fConexoes{0};
    std::vector<int> fClientes;
    std::thread fThread;
};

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

#pragma once
// The real orvane program run headless on a shop of the fiscal scenario: a program folder with
// ZVCFGCFI.INI and Orvane.ini for emitter 1, Vendara's settings and the SAT row pointing at the
// emulator, the maker's stores on a database of the test server; the program started as a child
// process with its output in files of the folder, waited for or killed.

#include "CenarioFiscal.h"
#include "ConfigVD.h"

#include "support/Texto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::teste {

using namespace std::chrono_literals;

inline std::string lerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct TExecucao {
    int codigo = -1; // exit code; -1 when killed or still running at the limit
    std::string saida, erro;
};

// The program with `args`, its output in saida.txt and erro.txt of `pastaSaida`. `programa` is
// what runs it (the Windows build: wine and the .exe).
inline pid_t iniciarPrograma(std::vector<std::string> args, const std::string& pastaSaida,
                             const std::vector<std::string>& programa = {ORVANE_EXE}) {
    // ORVANE_EXE_TESTE runs the same tests against another build of the program.
    const char* outro = std::getenv("ORVANE_EXE_TESTE");
    if (outro && *outro && programa.size() == 1 && programa[0] == ORVANE_EXE)
        args.insert(args.begin(), outro);
    else
        args.insert(args.begin(), programa.begin(), programa.end());
    const std::string saida = pastaSaida + "saida.txt";
    const std::string erro = pastaSaida + "erro.txt";
    // Emptied before the child starts: whoever watches the output must never read the last run's.
    std::ofstream(saida, std::ios::trunc);
    std::ofstream(erro, std::ios::trunc);
    pid_t pid = fork();
    if (pid == 0) {
        int o = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// One document the emulator issued.
struct TDocEmulador {
    std::string tipo, numero, chave, valor; // "venda"/"cancelamento", nCFe, key, total
    bool cancelada = false;
};

class Programa : public CenarioFiscal {
protected:
    void SetUp() override {
        CenarioFiscal::SetUp();
        semearConfiguracoes(*banco, 1, SATEMU_LIB, kSerieSAT);
        escreverOrvaneIni(1);
    }
    // The maker's stores are a database of the test server.
    // `geral`: more lines of [Geral] ("DesativaBackup=1\r\n").
    void escreverOrvaneIni(int emissor, const std::string& geral = "") {
        std::string remoto;
        for (const char* p : {"Backup", "Erros"})
            remoto += std::string(p) + "Host=" + hostTeste() + "\r\n" + p + "Porta=1987\r\n" + p +
                      "Banco=" + lojaRemota.nome() + "\r\n" + p + "Usuario=postgres\r\n";
        pasta->escrever("Orvane.ini", "[Geral]\r\nNumeroDoEmissor=" + std::to_string(emissor) +
                                          "\r\n" + geral + "[Remoto]\r\n" + remoto);
    }
    TBancoTeste lojaRemota{"remoto_modelo"};

    // What runs the program (the Windows build: wine and the .exe).
    std::vector<std::string> programa{ORVANE_EXE};

    pid_t iniciar(std::vector<std::string> args) {
        return iniciarPrograma(std::move(args), pasta->caminho(), programa);
    }
    TExecucao esperar(pid_t pid, std::chrono::seconds limite) {
        TExecucao r;
        const auto fim = std::chrono::steady_clock::now() + limite;
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                if (WIFEXITED(status)) r.codigo = WEXITSTATUS(status);
                break;
            }
            if (std::chrono::steady_clock::now() > fim) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        r.saida = lerArquivo(pasta->caminho() + "saida.txt");
        r.erro = lerArquivo(pasta->caminho() + "erro.txt");
        return r;
    }
    TExecucao rodar(std::vector<std::string> args, std::chrono::seconds limite = 120s) {
        return esperar(iniciar(std::move(args)), limite);
    }
    std::vector<std::string> pastaArgs() {
        return {"--sem-janela",   "--pasta",           pasta->caminho(),
                "--ate-esvaziar", "--limite-segundos", "100"};
    }
    std::int64_t pedirTeste(int emissor) {
        return std::stoll(
            banco->valor("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC) VALUES "
                         "('SAT', " +
                         std::to_string(emissor) + ", 'TS') RETURNING SR_RECNO"));
    }
    std::string status(std::int64_t recno) { return trim(linha(recno)["CFIPRCNFC"]); }

    // The emulator's own record, one document a line of `satemu-admin listar`.
    std::vector<TDocEmulador> documentosDoEmulador() {
        std::vector<TDocEmulador> v;
        for (const auto& l : emitidos()) {
            std::istringstream in(l);
            TDocEmulador d;
            std::string carimbo;
            in >> d.tipo >> d.numero >> carimbo >> d.chave >> d.valor;
            d.cancelada = l.find("(cancelada)") != std::string::npos;
            v.push_back(d);
        }
        return v;
    }
};

inline bool contem(const std::string& texto, const std::string& trecho) {
    return texto.find(trecho) != std::string::npos;
}

} // namespace orv::teste

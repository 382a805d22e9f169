// Memory over a long run. Starts the real program headless on a shop with many queued sales
// (the polling timer shortened, the emulator with no delay) and reads its resident memory
// (VmRSS of /proc/PID/status) once the first 100 sales are recorded and again after the last.
// Prints both and their ratio (goal: at most 1.2). Exit status 0 when the goal is met.
//
//   medir_memoria [--orvane PROGRAMA] [--satemu LIBSATEMU]
//                 [--vendas 10000] [--itens 10] [--limite-segundos 3600]
//
// Needs the server of scripts/pg.sh.

#include "Loja.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

using namespace orv;
using namespace orv::bench;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Resident memory of a process in kB (0 when it is gone).
long residente(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string linha; std::getline(f, linha);) {
        if (linha.rfind("VmRSS:", 0) != 0) continue;
        long kb = 0;
        const char* p = linha.data() + 6;
        while (*p == ' ' || *p == '\t')
            ++p;
        std::from_chars(p, linha.data() + linha.size(), kb);
        return kb;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
#ifdef ORVANE_PROGRAMA
    std::string orvane = ORVANE_PROGRAMA;
#else
    std::string orvane;
#endif
    std::string satemu = SATEMU_BIBLIOTECA;
    int vendas = 10000, itens = 10, limite = 3600;
    CLI::App app{"medir_memoria: memória do programa depois da última venda contra a centésima"};
    app.add_option("--orvane", orvane, "programa orvane");
    app.add_option("--satemu", satemu, "biblioteca do emulador SAT");
    app.add_option("--vendas", vendas, "vendas da execução longa");
    app.add_option("--itens", itens, "itens de cada venda");
    app.add_option("--limite-segundos", limite, "tempo máximo da execução");
    CLI11_PARSE(app, argc, argv);
    if (!orvane.empty()) orvane = fs::absolute(orvane).string();
    if (!satemu.empty()) satemu = fs::absolute(satemu).string();
    constexpr int PRIMEIRAS = 100;
    if (orvane.empty() || satemu.empty() || vendas <= PRIMEIRAS || itens <= 0) {
        std::cerr << "Informe --orvane e --satemu (e mais de " << PRIMEIRAS << " vendas).\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    try {
        TLoja loja("memoria", satemu);
        loja.enfileirarVendas(vendas, itens);

        const auto inicio = steady_clock::now();
        const pid_t filho = fork();
        if (filho == 0) {
            setenv("SATEMU_INI", loja.iniEmulador().c_str(), 1);
            // The activity log goes to the day's file as well; the copy on the screen is not
            // wanted here.
            const std::string erros = loja.pasta() + "erros.log";
            if (!freopen("/dev/null", "w", stdout) || !freopen(erros.c_str(), "w", stderr))
                _exit(126);
            execl(orvane.c_str(), orvane.c_str(), "--sem-janela", "--pasta", loja.pasta().c_str(),
                  "--intervalo-ms", "0", static_cast<char*>(nullptr));
            _exit(127);
        }

        long rssPrimeiras = 0, rssUltima = 0, rssMaior = 0;
        int emitidasPrimeiras = 0, emitidas = 0;
        bool terminou = false;
        int status = 0;
        double segundosPrimeiras = 0;
        while (steady_clock::now() < inicio + seconds(limite)) {
            if (waitpid(filho, &status, WNOHANG) == filho) {
                terminou = true;
                break;
            }
            emitidas = loja.emitidas();
            const long rss = residente(filho);
            rssMaior = std::max(rssMaior, rss);
            if (!rssPrimeiras && emitidas >= PRIMEIRAS) {
                rssPrimeiras = rss;
                emitidasPrimeiras = emitidas;
                segundosPrimeiras = duration<double>(steady_clock::now() - inicio).count();
            }
            if (emitidas >= vendas) {
                rssUltima = rss;
                break;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        const double segundos = duration<double>(steady_clock::now() - inicio).count();
        if (!terminou) {
            kill(filho, SIGTERM);
            waitpid(filho, &status, 0);
        }

        std::cout << std::fixed << std::setprecision(1);
        std::cout << emitidas << " de " << vendas << " vendas de " << itens << " itens em "
                  << segundos << " s ("
                  << (emitidas - emitidasPrimeiras) / std::max(0.001, segundos - segundosPrimeiras)
                  << " vendas/s após as primeiras)\n";
        std::cout << "memória residente após " << emitidasPrimeiras << " vendas: " << rssPrimeiras
                  << " kB; após a última: " << rssUltima << " kB; maior vista: " << rssMaior
                  << " kB\n";
        if (!rssPrimeiras || !rssUltima) {
            std::cout << "FALHA: o programa não chegou ao fim das vendas"
                      << (terminou ? " (terminou antes)" : "") << ".\n";
            return 1;
        }
        const double razao = static_cast<double>(rssUltima) / rssPrimeiras;
        std::cout << std::setprecision(2) << "razão última / primeiras " << PRIMEIRAS << ": "
                  << razao << " (meta <= 1.2)\n"
                  << (razao <= 1.2 ? "OK" : "FORA DA META") << "\n";
        return razao <= 1.2 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

// Queue history. The same shell twice in one process, on two databases of the same shop: one
// whose queue table is empty, one holding 100 000 finished rows of earlier days (issued,
// cancelled and failed coupons of several emitters, backed up). Polling ticks with nothing to do
// alternate between the two, then queued sales recorded over each, tick by tick. Prints the
// median tick and the mean sale on each side and their ratios (goal: at most 1.5 for both).
// Exit status 0 when both goals are met.
//
//   medir_historico [--satemu LIBSATEMU] [--historico 100000]
//                   [--ticks 400] [--vendas 40]
//
// Needs the server of scripts/pg.sh.

#include "Loja.h"
#include "OrvaneBench.h"

#include <QCoreApplication>

#include <algorithm>
#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

using namespace orv;
using namespace orv::bench;
using relogio = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double segundosDesde(relogio::time_point t) {
    return std::chrono::duration<double>(relogio::now() - t).count();
}

double mediana(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double media(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / v.size();
}

// The time of every sale an application emitted.
TOrvaneBench::TEmissao cronometrar(std::vector<double>& tempos) {
    return [&tempos](TAmbiente& amb, const std::string& ini, const auto& real) {
        const auto t = relogio::now();
        const bool ok = real(amb, ini);
        tempos.push_back(segundosDesde(t));
        return ok;
    };
}

} // namespace

int main(int argc, char** argv) {
    std::string satemu = SATEMU_BIBLIOTECA;
    int historico = 100000, ticks = 400, vendas = 40;
    CLI::App app{"medir_historico: tick e venda sobre uma fila com histórico contra uma vazia"};
    app.add_option("--satemu", satemu, "biblioteca do emulador SAT");
    app.add_option("--historico", historico, "linhas encerradas na fila cheia");
    app.add_option("--ticks", ticks, "ticks medidos em cada fila");
    app.add_option("--vendas", vendas, "vendas gravadas em cada fila");
    CLI11_PARSE(app, argc, argv);
    if (!satemu.empty()) satemu = fs::absolute(satemu).string();
    if (satemu.empty() || historico <= 0 || ticks <= 0 || vendas <= 0) {
        std::cerr << "Informe --satemu.\n";
        return 2;
    }
    QCoreApplication qapp(argc, argv);
    try {
        TLoja vazia("historico_vazia", satemu), cheia("historico_cheia", satemu);
        const auto t0 = relogio::now();
        cheia.preencherHistorico(historico);
        std::cout << historico << " linhas encerradas gravadas em " << std::fixed
                  << std::setprecision(1) << segundosDesde(t0) << " s\n";
        // One device for both: the sales alternate on it as two tills would.
        setenv("SATEMU_INI", vazia.iniEmulador().c_str(), 1);

        std::vector<double> vendasVazia, vendasCheia;
        TOrvaneBench ov(vazia, cronometrar(vendasVazia)), oc(cheia, cronometrar(vendasCheia));

        // Ticks with nothing queued, side by side; the first round warms both up.
        std::vector<double> ticksVazia, ticksCheia;
        for (int i = 0; i < ticks + 4; ++i) {
            auto t = relogio::now();
            ov.tick();
            const double tv = segundosDesde(t);
            t = relogio::now();
            oc.tick();
            const double tc = segundosDesde(t);
            if (i >= 4) {
                ticksVazia.push_back(tv);
                ticksCheia.push_back(tc);
            }
        }

        // Sales queued on both, recorded tick by tick, side by side. The first tick of sales
        // (five) warms the device up and is not counted.
        vazia.enfileirarVendas(vendas + 5, 10);
        cheia.enfileirarVendas(vendas + 5, 10, 500000);
        for (int i = 0; i < 100000; ++i) {
            const bool restam =
                valor(vazia.conexao(), "SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'EN'") !=
                    "0" ||
                valor(cheia.conexao(), "SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'EN'") !=
                    "0";
            if (!restam) break;
            ov.tick();
            oc.tick();
        }
        auto semAquecimento = [](std::vector<double> v) {
            v.erase(v.begin(), v.begin() + std::min<std::size_t>(5, v.size()));
            return v;
        };
        vendasVazia = semAquecimento(vendasVazia);
        vendasCheia = semAquecimento(vendasCheia);

        const int emitidasV = vazia.emitidas(), emitidasC = cheia.emitidas();
        std::cout << std::setprecision(3);
        std::cout << "tick sem trabalho (mediana de " << ticks << "): vazia "
                  << mediana(ticksVazia) * 1000 << " ms, com histórico "
                  << mediana(ticksCheia) * 1000 << " ms (médias " << media(ticksVazia) * 1000
                  << " e " << media(ticksCheia) * 1000 << " ms)\n";
        std::cout << "venda gravada (média de " << vendasCheia.size() << "): vazia "
                  << media(vendasVazia) * 1000 << " ms, com histórico " << media(vendasCheia) * 1000
                  << " ms (medianas " << mediana(vendasVazia) * 1000 << " e "
                  << mediana(vendasCheia) * 1000 << " ms)\n";
        const double razaoTick = mediana(ticksCheia) / mediana(ticksVazia);
        const double razaoVenda = media(vendasCheia) / media(vendasVazia);
        const bool todas = emitidasV == vendas + 5 && emitidasC == vendas + 5;
        const bool bom = razaoTick <= 1.5 && razaoVenda <= 1.5 && todas;
        std::cout << std::setprecision(2) << "razão do tick com histórico / vazia: " << razaoTick
                  << " (meta <= 1.5)\n"
                  << "razão da venda com histórico / vazia: " << razaoVenda << " (meta <= 1.5)\n";
        if (!todas)
            std::cout << "vendas emitidas: " << emitidasV << " e " << emitidasC << " de "
                      << vendas + 5 << "\n";
        std::cout << (bom ? "OK" : "FORA DA META") << "\n";
        return bom ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

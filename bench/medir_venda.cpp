// Per-sale overhead. emitirVenda over queued sales of ten items each (the polling tick hands
// them over, five a tick, as in the program), against the least work the same sales need: the
// very SQL texts the pipeline sent, replayed through raw libpq on one open connection to a twin
// database, plus the emulator's EnviarDadosVenda called directly with the very entry document
// the pipeline sent. Both run side by side, sale by sale, in one process on one emulated device
// with no delay. Prints both costs per sale and where the pipeline's time goes, stage by stage.
// The status query that goes before every sale (the device's serial and last coupon) is a
// device call the pipeline cannot skip: it is timed directly as well, and the ratio is printed
// against the minimum with it (goal: at most 1.3) and without it. Exit status 0 when the goal
// is met.
//
//   medir_venda [--satemu LIBSATEMU] [--vendas 200] [--itens 10]
//
// Needs the server of scripts/pg.sh.

#include "Loja.h"
#include "OrvaneBench.h"
#include "fiscal/Etapas.h"
#include "fiscal/TravaEmissor.h"
#include "fiscal/Voo.h"
#include "sat/OrvSAT.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <libpq-fe.h>

#include <algorithm>
#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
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

// What one sale through the pipeline sent out.
struct TCaptura {
    bool ligada = false;
    std::vector<std::string> sql;
    double segundosSql = 0;
    std::string entrada;
    // How many texts had gone out when the entry document was sent.
    std::size_t antesDoEnvio = 0;
};

void aoSql(void* contexto, const std::string& texto, double segundos) {
    auto* c = static_cast<TCaptura*>(contexto);
    if (!c->ligada) return;
    c->sql.push_back(texto);
    c->segundosSql += segundos;
    if (std::getenv("MEDIR_VENDA_SQL"))
        std::cerr << segundos * 1000 << " ms: " << texto.substr(0, 160) << "\n";
}

using TEnviarDadosVenda = const char* (*)(int, const char*, const char*);
using TConsultarStatus = const char* (*)(int, const char*);

struct TTotais {
    int vendas = 0;
    double pipeline = 0, pipelineSql = 0;
    double minimo = 0, minimoSql = 0, minimoDispositivo = 0, status = 0;
    std::size_t comandos = 0;
    int falhasMinimo = 0;
    std::vector<std::pair<std::string, double>> etapas; // in the order first seen
    void somarEtapa(const std::string& nome, double s) {
        for (auto& [n, t] : etapas)
            if (n == nome) {
                t += s;
                return;
            }
        etapas.emplace_back(nome, s);
    }
};

} // namespace

int main(int argc, char** argv) {
    std::string satemu = SATEMU_BIBLIOTECA;
    int vendas = 200, itens = 10;
    CLI::App app{"medir_venda: emitirVenda contra o mínimo de SQL e de comandos do SAT"};
    app.add_option("--satemu", satemu, "biblioteca do emulador SAT");
    app.add_option("--vendas", vendas, "vendas medidas");
    app.add_option("--itens", itens, "itens de cada venda");
    CLI11_PARSE(app, argc, argv);
    if (!satemu.empty()) satemu = fs::absolute(satemu).string();
    if (satemu.empty() || vendas <= 0 || itens <= 0) {
        std::cerr << "Informe --satemu.\n";
        return 2;
    }
    QCoreApplication qapp(argc, argv);
    try {
        // One tick of sales warms the device, the library and the caches first; it is not
        // counted.
        constexpr int AQUECIMENTO = 5;
        TLoja loja("venda", satemu), gemea("venda_gemea", satemu);
        loja.enfileirarVendas(AQUECIMENTO + vendas, itens);
        gemea.enfileirarVendas(AQUECIMENTO + vendas, itens);
        setenv("SATEMU_INI", loja.iniEmulador().c_str(), 1);

        // The direct road: a copy of the emulator library of its own (so that the pipeline still
        // loads and frees its library as it always does) and a plain libpq connection to the twin
        // database with the pipeline's client encoding.
        const std::string copia = loja.pasta() + "libsatemu-direto.so";
        fs::copy_file(satemu, copia);
        void* lib = dlopen(copia.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto enviar =
            lib ? reinterpret_cast<TEnviarDadosVenda>(dlsym(lib, "EnviarDadosVenda")) : nullptr;
        auto consultar =
            lib ? reinterpret_cast<TConsultarStatus>(dlsym(lib, "ConsultarStatusOperacional"))
                : nullptr;
        if (!enviar || !consultar)
            throw std::runtime_error("EnviarDadosVenda indisponível: " + copia);
        const std::string conninfo = "host=" + std::string(HOST) +
                                     " port=" + std::to_string(PORTA) + " dbname=" + gemea.banco() +
                                     " user=postgres password=" + SENHA +
                                     " client_encoding=WIN1252";
        PGconn* cru = PQconnectdb(conninfo.c_str());
        if (PQstatus(cru) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(cru));
        // The twin holds Orvane's own table of in-flight marks, and this connection the
        // emitter's lock that every mark verifies, as the program's own database and lock
        // session do.
        for (const std::string& sql :
             {sqlCriarVoo(), "SELECT pg_advisory_lock(" + std::to_string(kEspacoTravaOrvane) + ", 1)"})
            PQclear(PQexec(cru, sql.c_str()));
        const std::string pidCru = "AND pid = " + std::to_string(PQbackendPID(cru)) + " ";

        TCaptura captura;
        observarSql(aoSql, &captura);
        TTotais tot;
        std::map<std::string, int> vezes;
        bool contando = false;
        teste::etapaConcluida = [&](std::string_view etapa, double s) {
            if (!contando) return;
            std::string nome(etapa);
            if (++vezes[nome] > 1) nome += " (" + std::to_string(vezes[nome]) + "ª)";
            tot.somarEtapa(nome, s);
        };
        int vistas = 0, sessao = 100000;

        TOrvaneBench orvane(loja, [&](TAmbiente& amb, const std::string& ini, const auto& real) {
            contando = ++vistas > AQUECIMENTO;
            vezes.clear();
            amb.sat.OnEnviarDadosVenda = [&](const std::string& dados, std::string&) {
                captura.entrada = dados;
                captura.antesDoEnvio = captura.sql.size();
            };
            captura = TCaptura{};
            captura.ligada = true;
            const auto t0 = relogio::now();
            const bool ok = real(amb, ini);
            const double pipeline = segundosDesde(t0);
            captura.ligada = false;

            // The same work by the shortest road, in the pipeline's order: the texts that went
            // before the device, the device, the texts that went after it.
            double sql = 0, dispositivo = 0;
            const char* resposta = nullptr;
            const auto t1 = relogio::now();
            for (std::size_t i = 0; i <= captura.sql.size(); ++i) {
                if (i == captura.antesDoEnvio) {
                    const auto t = relogio::now();
                    resposta = enviar(++sessao, "12345678", captura.entrada.c_str());
                    dispositivo = segundosDesde(t);
                }
                if (i == captura.sql.size()) break;
                const auto t = relogio::now();
                std::string texto = captura.sql[i];
                if (auto p = texto.find("AND pid = "); p != std::string::npos)
                    texto.replace(p, texto.find(' ', p + 10) + 1 - p, pidCru);
                PGresult* r = PQexec(cru, texto.c_str());
                sql += segundosDesde(t);
                const ExecStatusType st = PQresultStatus(r);
                if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) ++tot.falhasMinimo;
                PQclear(r);
            }
            const double minimo = segundosDesde(t1);
            if (!resposta || std::string_view(resposta).find("|06000|") == std::string_view::npos)
                ++tot.falhasMinimo;
            // The status query every sale makes before it is sent, timed on its own.
            const auto t3 = relogio::now();
            consultar(++sessao, "12345678");
            const double status = segundosDesde(t3);

            if (contando) {
                ++tot.vendas;
                tot.pipeline += pipeline;
                tot.pipelineSql += captura.segundosSql;
                tot.minimo += minimo;
                tot.minimoSql += sql;
                tot.minimoDispositivo += dispositivo;
                tot.status += status;
                tot.comandos += captura.sql.size();
            }
            return ok;
        });
        orvane.esvaziar(loja);
        observarSql(nullptr, nullptr);
        teste::etapaConcluida = nullptr;
        PQfinish(cru);

        const int emitidas = loja.emitidas();
        const double n = tot.vendas;
        auto ms = [&](double s) { return s / n * 1000.0; };
        std::cout << std::fixed << std::setprecision(3);
        std::cout << tot.vendas << " vendas de " << itens << " itens (" << emitidas - AQUECIMENTO
                  << " emitidas após o aquecimento; " << tot.comandos / n
                  << " textos SQL por venda)\n";
        std::cout << "emitirVenda:                       " << ms(tot.pipeline) << " ms/venda\n";
        std::cout << "mínimo (libpq cru + EnviarDadosVenda): " << ms(tot.minimo)
                  << " ms/venda (SQL " << ms(tot.minimoSql) << ", dispositivo "
                  << ms(tot.minimoDispositivo) << ")\n";
        std::cout << "por etapa de emitirVenda (ms/venda):\n";
        double somaEtapas = 0;
        for (const auto& [nome, s] : tot.etapas) {
            std::cout << "  " << std::left << std::setw(34) << nome << std::right << ms(s) << "\n";
            somaEtapas += s;
        }
        std::cout << "  " << std::left << std::setw(34) << "fora das etapas" << std::right
                  << ms(tot.pipeline - somaEtapas) << "\n";
        std::cout << "  " << std::left << std::setw(34) << "(SQL dentro de emitirVenda)"
                  << std::right << ms(tot.pipelineSql) << "\n";
        std::cout << "consulta de status direta: " << ms(tot.status) << " ms/venda\n";
        // The status query goes before every sale: it gives the device's serial, checked
        // against the settings, and its last coupon, which guards against recording a coupon
        // twice or losing one. The minimum is printed with and without it.
        const double razao = tot.pipeline / tot.minimo;
        const double razaoComStatus = tot.pipeline / (tot.minimo + tot.status);
        const bool todas = emitidas - AQUECIMENTO == vendas && tot.falhasMinimo == 0;
        const bool bom = razaoComStatus <= 1.3 && todas;
        std::cout << std::setprecision(2)
                  << "razão emitirVenda / (mínimo + consulta de status): " << razaoComStatus
                  << " (meta <= 1.3)\n"
                  << "razão emitirVenda / mínimo sem a consulta de status: " << razao << "\n";
        if (tot.falhasMinimo) std::cout << "falhas no caminho mínimo: " << tot.falhasMinimo << "\n";
        if (emitidas - AQUECIMENTO != vendas)
            std::cout << "vendas emitidas: " << emitidas - AQUECIMENTO << " de " << vendas << "\n";
        std::cout << (bom ? "OK" : "FORA DA META") << "\n";
        dlclose(lib);
        return bom ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

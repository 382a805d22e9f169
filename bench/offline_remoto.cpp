// Does a shop without internet keep selling at full speed? Runs the headless program twice over
// the same day of queued sales against the throwaway PostgreSQL server and the SAT emulator:
// once with the maker's stores reachable (databases on the same server), once with both stores
// and the public-address service pointing at a local listener that accepts connections and never
// answers. Prints both run times (start of the program to the last sale recorded), their ratio
// (goal: at most 1.1) and the longest time the offline run's main loop stood still (goal: under
// 250 ms). Exit status 0 when both goals are met.
//
//   offline_remoto --orvane BUILD/src/app/orvane --satemu BUILD/tools/satemu/libsatemu.so
//                  [--vendas 30] [--manter]
//
// Needs the server of scripts/pg.sh (127.0.0.1:1987, templates vendara_modelo and
// remoto_modelo). --manter keeps the program folders (their logs) under /tmp.

#include "db/Conexao.h"
#include "db/SqlTexto.h"
#include "support/Substituicoes.h"

#include "EscutaLocal.h"
#include "ServidorTeste.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace orv;
using namespace orv::bench;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Opens in binary mode so the \r\n line endings reach the file unchanged; an existing file is
// truncated, and a failure to open goes unreported.
void escrever(const fs::path& p, const std::string& texto) {
    std::ofstream(p, std::ios::binary) << texto;
}

// One sale in the INI layout the program reads from the queue, with \r\n line endings; every
// queued sale of every run carries this same text, so both runs issue identical one-item coupons
// paid in cash.
const std::string kVenda = "[Identificacao]\r\nNumeroCaixa=2\r\n[Emitente]\r\n"
                           "Emit_CRT=crtSimplesNacional\r\n[Itens]\r\nnProdItens=1\r\n"
                           "001_Prod_cCod=9105\r\n001_Prod_cProd=7896222001504\r\n"
                           "001_Prod_cEAN=7896222001504\r\n"
                           "001_Prod_xProd=SALGADINHO DE MILHO 70G\r\n001_Prod_uCom=UN\r\n"
                           "001_Prod_qCom=1\r\n001_Prod_vUnCom=5,99\r\n001_Prod_NCM=19041000\r\n"
                           "001_Prod_CFOP=5102\r\n001_Prod_Imposto_vTotTrib=1,75\r\n"
                           "001_Prod_Imposto_ICMS_orig=0\r\n001_Prod_Imposto_ICMS_CST=102\r\n"
                           "001_Prod_Imposto_ICMS_TRI=T\r\n001_Prod_Imposto_PIS_CST=49\r\n"
                           "001_Prod_Imposto_COFINS_CST=49\r\n[Pagamentos]\r\nnPagItens=1\r\n"
                           "001_tPag=fpDinheiro\r\n001_vPag=5,99\r\n";

// What one run measured: seconds from just before the fork until the last sale was counted
// finished, the longest pause reported before that instant, and the rows found in the queue with
// state 'CE' and in the remote ZVXMLNFE and ZVERROS tables; ok holds only when every requested
// sale was issued.
struct TResultado {
    double segundos = 0;
    long maiorPausaMs = 0;
    int emitidas = 0;
    int copiadas = 0;
    int relatorios = 0;
    bool ok = false;
};

// Command-line options; main makes both paths absolute, since the program path goes to execl and
// the emulator path is stored in the device row the program reads.
struct TOpcoes {
    std::string orvane, satemu;
    int vendas = 30;
    bool manter = false;
};

// Runs the program once against fresh databases and a fresh folder, polls the queue until every
// sale is finished, the program exits or the deadline passes, then stops the program, collects the
// counts and the longest pause, and drops what it created; offline only changes where the stores
// and the address lookup point.
TResultado rodar(const TOpcoes& o, bool offline, TConexao& adm) {
    // The process id and the run kind keep names apart between the two runs and between benchmarks
    // run side by side: pid 4242 offline gives bench_vd_4242_off and bench_rm_4242_off.
    const std::string sufixo = std::to_string(getpid()) + (offline ? "_off" : "_on");
    const std::string bancoVD = "bench_vd_" + sufixo, bancoRemoto = "bench_rm_" + sufixo;
    for (const auto& [banco, modelo] :
         {std::pair{bancoVD, "vendara_modelo"}, std::pair{bancoRemoto, "remoto_modelo"}}) {
        // FORCE ends sessions still attached to a leftover database of the same name, which would
        // otherwise make the drop fail.
        executar(adm, "DROP DATABASE IF EXISTS " + banco + " WITH (FORCE)");
        executar(adm, "CREATE DATABASE " + banco + " TEMPLATE " + modelo);
    }
    TConexao vd;
    configurar(vd, bancoVD);
    vd.Connect();
    TConexao rm;
    configurar(rm, bancoRemoto);
    rm.Connect();

    const fs::path pasta = fs::temp_directory_path() / ("orvane-bench-" + sufixo);
    fs::remove_all(pasta);
    fs::create_directories(pasta);

    // Vendara's settings, the emulated SAT of emitter 1, the orders and the queued sales.
    executar(vd, "INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES "
                 "('CFINLJCFG', '1', '', ''), ('CFIRIFCFG', '4', '', ''), "
                 "('CFISERCFG', '4711', '', ''), ('CFIVERCFG', '3.14', '', '3.14'), "
                 "('CFIRLSCFG', '210', '', '210'), ('CFIVEXCFG', '138', '', '142'), "
                 "('CFINOMCFG', " +
                     sqlTexto(codificarTexto("MERCADO DE TESTE LTDA", kCodificar)) +
                     ", '', ''), ('CFIFANCFG', 'MERCADO', '', ''), ('CFICNXCFG', 'N', '', '')");
    // Device row of emitter 1 whose library column holds the emulator's path, so the program works
    // against the emulated SAT.
    executar(vd, "INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, "
                 "CFICNCEDF, CFIIECEDF, CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, "
                 "CFIPGCEDF, CFIUT8EDF, CFIVSAEDF, CFIRPREDF) VALUES ('SAT', 1, '7', '" +
                     std::string(SERIE_SAT) + "', " + sqlTexto(o.satemu) +
                     ", '08723218000186', '149626224113', '123123', '2', '16716114000172', "
                     "'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 65001, 'S', "
                     "'0.08', '1')");
    // Sale i gets order 1000+i, so 30 sales use orders 1001 to 1030; each queue row has state 'EN'
    // and document number 0, the pair the program's cycle-0 selection looks for, and a version
    // text that must not compare above the program's own version, or the tick deactivates.
    for (int i = 1; i <= o.vendas; ++i) {
        const std::string n = std::to_string(1000 + i);
        executar(vd, "INSERT INTO ZVPEDCFI (CFICODPED, CFINLJPED, CFISTAPED, CFISTOPED, "
                     "CFIPETPED) VALUES (" +
                         n + ", 1, 'Reser', '', 0)");
        executar(vd, "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, "
                     "CFIVMFNFC, CFIORINFC, CFIOPENFC, CFINLJNFC, CFINSENFC, CFINCFNFC) VALUES "
                     "('SAT', 1, 'EN', " +
                         sqlTexto(kVenda) + ", '1.0.012', 'PED', " + n + ", 1, '" + SERIE_SAT +
                         "', 0)");
    }
    // A few failures already queued for the error reporter.
    for (int i = 0; i < 3; ++i)
        executar(vd, "INSERT INTO ZVODECFI (CFINLJODE, CFITIPODE, CFISERODE, CFIORIODE, "
                     "CFIOPEODE, CFIPRCODE, CFIINFODE) VALUES (1, 'SAT', '" +
                         std::string(SERIE_SAT) +
                         "', 'PED', 1, 'EME', 'Status 1999 - ERRO: teste')");

    // Silent: it accepts and never answers, a store behind a dead link.
    orv::teste::TEscuta muda;
    // The listener is built in both runs, but only the offline run sends the stores to it; online
    // they use the test server's port.
    const int portaLoja = offline ? muda.porta() : PORTA;
    const std::string p = std::to_string(portaLoja);
    escrever(pasta / "ZVCFGCFI.INI", "[LocalDados]\r\nLOJA=" + std::string(HOST) + "\\" + bancoVD +
                                         "|bench\r\n[ModoSistema]\r\nSenhaSegura=Nao\r\n");
    // Emitter 1 matches the seeded rows, and IniciarAtivo lets processing start with no operator;
    // backup and error reports share one host, port and database, so both stores go silent
    // together.
    escrever(
        pasta / "Orvane.ini",
        "[Geral]\r\nNumeroDoEmissor=1\r\nIniciarAtivo=1\r\n[Remoto]\r\nBackupHost=127.0.0.1\r\n"
        "BackupPorta=" +
            p + "\r\nBackupBanco=" + bancoRemoto +
            "\r\nBackupUsuario=postgres\r\nErrosHost=127.0.0.1\r\nErrosPorta=" + p +
            "\r\nErrosBanco=" + bancoRemoto + "\r\nErrosUsuario=postgres\r\n");
    escrever(pasta / "satemu.ini", "[dispositivo]\r\npasta_estado=satemu-estado\r\n");
    // Offline the public-address lookup also goes to the silent listener; online it names port 1
    // on loopback instead.
    const std::string urlIp =
        "http://127.0.0.1:" + std::to_string(offline ? muda.porta() : 1) + "/json";

    std::cout.flush(); // the child must not write the driver's buffered lines again
    std::fflush(stdout);
    const auto inicio = steady_clock::now();
    const pid_t filho = fork();
    if (filho == 0) {
        // The child keeps these variables through execl; the pause lines parsed below are looked
        // for in what the program writes to stderr.
        setenv("SATEMU_INI", (pasta / "satemu.ini").c_str(), 1);
        setenv("ORVANE_MEDIR_PAUSAS", "1", 1);
        setenv("ORVANE_URL_IP", urlIp.c_str(), 1);
        const std::string saida = (pasta / "saida.log").string();
        const std::string erros = (pasta / "erros.log").string();
        freopen(saida.c_str(), "w", stdout);
        freopen(erros.c_str(), "w", stderr);
        // The folder is passed with a trailing slash. execl returns only on failure, and _exit
        // then ends the child without running the parent's atexit handlers or flushing its copied
        // stdio buffers.
        execl(o.orvane.c_str(), o.orvane.c_str(), "--sem-janela", "--pasta",
              (pasta.string() + "/").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    TResultado r;
    // Deadline of 60 s plus 10 s per sale: 30 sales allow 360 s.
    const auto limite = inicio + seconds(60 + 10 * o.vendas);
    int status = 0;
    bool terminou = false;
    // Polls every 20 ms and stops at the first of: the program exiting, every sale finished, or
    // the deadline.
    while (steady_clock::now() < limite) {
        if (waitpid(filho, &status, WNOHANG) == filho) {
            terminou = true;
            break;
        }
        r.emitidas = std::stoi(valor(vd, "SELECT count(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE'"));
        // A sale counts as finished when issued ('CE') or failed ('ER'); a failed sale ends the
        // wait but leaves ok false.
        const int feitas =
            std::stoi(valor(vd, "SELECT count(*) FROM ZVNFCCFI WHERE CFIPRCNFC IN ('CE', 'ER')"));
        if (feitas == o.vendas) break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    const auto fim = steady_clock::now();
    // Wall-clock milliseconds, the scale of the timestamps in the pause lines; the steady clock
    // used for timing cannot be compared with them.
    const long long fimEpoch =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    r.segundos = duration<double>(fim - inicio).count();
    // A program still running is asked to end with SIGTERM and reaped; pauses from that shutdown
    // end after fimEpoch and are ignored below.
    if (!terminou) {
        kill(filho, SIGTERM);
        waitpid(filho, &status, 0);
    }
    r.ok = r.emitidas == o.vendas;
    r.copiadas = std::stoi(valor(rm, "SELECT count(*) FROM ZVXMLNFE"));
    r.relatorios = std::stoi(valor(rm, "SELECT count(*) FROM ZVERROS"));

    // The pauses the program reported while the sales went (not the deactivation after them).
    std::ifstream erros(pasta / "erros.log");
    std::string linha;
    const std::string marca = "Pausa do laço principal: ";
    while (std::getline(erros, linha)) {
        // rfind at position 0 is a prefix test: only lines starting with the marker count, and
        // size() counts bytes, so the multibyte ç is skipped whole.
        if (linha.rfind(marca, 0) != 0) continue;
        long ms = 0;
        long long quando = 0;
        const char* a = linha.data() + marca.size();
        auto [f1, e1] = std::from_chars(a, linha.data() + linha.size(), ms);
        const std::size_t em = linha.find("terminada em ");
        if (e1 != std::errc() || em == std::string::npos) continue;
        // 13 is the length of "terminada em "; the number after it is when the pause ended, in
        // epoch milliseconds.
        std::from_chars(linha.data() + em + 13, linha.data() + linha.size(), quando);
        // Keeps the largest pause that ended no later than the last sale: a 300 ms pause ending
        // after fimEpoch is skipped even if it is the largest.
        if (quando <= fimEpoch && ms > r.maiorPausaMs) r.maiorPausaMs = ms;
    }
    if (offline) std::cout << "  conexões aceitas pela escuta muda: " << muda.conexoes() << "\n";

    vd.Disconnect();
    rm.Disconnect();
    for (const std::string& banco : {bancoVD, bancoRemoto})
        executar(adm, "DROP DATABASE IF EXISTS " + banco + " WITH (FORCE)");
    if (o.manter)
        std::cout << "  pasta: " << pasta << "\n";
    else
        fs::remove_all(pasta);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    TOpcoes o;
    CLI::App app{
        "offline_remoto: execução sem janela com as lojas do fabricante mudas contra alcançáveis"};
    app.add_option("--orvane", o.orvane, "programa orvane")->required();
    app.add_option("--satemu", o.satemu, "biblioteca do emulador SAT")->required();
    app.add_option("--vendas", o.vendas, "vendas de cada execução");
    app.add_flag("--manter", o.manter, "guarda as pastas das lojas");
    CLI11_PARSE(app, argc, argv);
    if (!o.orvane.empty()) o.orvane = fs::absolute(o.orvane).string();
    if (!o.satemu.empty()) o.satemu = fs::absolute(o.satemu).string();
    if (o.orvane.empty() || o.satemu.empty() || o.vendas <= 0) {
        std::cerr << "Informe --orvane e --satemu.\n";
        return 2;
    }
    // An ignored SIGPIPE survives fork and execl, so the program under test inherits it too; a
    // write on a dropped socket then fails instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    try {
        TConexao adm;
        configurar(adm, "postgres");
        adm.Connect();
        std::cout << o.vendas << " vendas, lojas alcançáveis:\n";
        const TResultado on = rodar(o, false, adm);
        std::cout << "  " << on.emitidas << " emitidas em " << on.segundos << " s; " << on.copiadas
                  << " cópias, " << on.relatorios << " relatórios; maior pausa " << on.maiorPausaMs
                  << " ms\n";
        std::cout << o.vendas << " vendas, lojas mudas (sem internet):\n";
        const TResultado off = rodar(o, true, adm);
        std::cout << "  " << off.emitidas << " emitidas em " << off.segundos << " s; "
                  << off.copiadas << " cópias, " << off.relatorios << " relatórios; maior pausa "
                  << off.maiorPausaMs << " ms\n";
        if (!on.ok || !off.ok) {
            std::cout << "FALHA: nem todas as vendas foram emitidas.\n";
            return 1;
        }
        // For example, 12.0 s online and 13.0 s offline give 1.083, within the goal; with a
        // longest pause of 240 ms the result is OK and the exit status 0.
        const double razao = off.segundos / on.segundos;
        const bool bom = razao <= 1.1 && off.maiorPausaMs < 250;
        std::cout << "razão sem internet / com internet: " << razao << " (meta <= 1.1)\n"
                  << "maior pausa do laço principal sem internet: " << off.maiorPausaMs
                  << " ms (meta < 250 ms)\n"
                  << (bom ? "OK" : "FORA DA META") << "\n";
        return bom ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

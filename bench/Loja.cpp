/*
 * Builds a disposable shop for benchmark runs and removes it on destruction. The constructor opens
 * an admin connection and clones two databases from templates under a name that carries the
 * process id. It then seeds emitter 1's settings and SAT row, and writes the folder's INI files.
 * enfileirarVendas and preencherHistorico add rows to the queue table through the store
 * connection. emitidas counts only the rows that enfileirarVendas queued.
 */
#include "Loja.h"

#include "db/SqlTexto.h"
#include "support/Substituicoes.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace orv::bench {

std::string iniVenda(int itens) {
    // Zero-pads the 1-based index to three digits, e.g. i = 0 gives "001_" and i = 11 gives
    // "012_".
    auto idx = [](int i) {
        std::string s = std::to_string(i + 1);
        return std::string(3 - s.size(), '0') + s + "_";
    };
    std::ostringstream o;
    o << "[Identificacao]\r\nNumeroCaixa=2\r\n[Emitente]\r\nEmit_CRT=crtSimplesNacional\r\n";
    o << "[Destinatario]\r\nDest_CNPJCPF=\r\nDest_xNome=\r\n";
    o << "[Itens]\r\nnProdItens=" << itens << "\r\n";
    for (int i = 0; i < itens; ++i) {
        const std::string p = idx(i);
        // Each item gets its own code, 9105 + i, and a product code ending in 10 + i, so item 0
        // ends in "...1510".
        o << p << "Prod_cCod=" << 9105 + i << "\r\n"
          << p << "Prod_cProd=78962220015" << 10 + i << "\r\n"
          << p << "Prod_xProd=PRODUTO DE TESTE " << i + 1 << "\r\n"
          << p << "Prod_uCom=UN\r\n"
          << p << "Prod_qCom=2\r\n"
          << p << "Prod_vUnCom=5,99\r\n"
          << p << "Prod_NCM=19041000\r\n"
          << p << "Prod_CFOP=5102\r\n"
          << p << "Prod_Imposto_vTotTrib=1,75\r\n"
          << p << "Prod_Imposto_ICMS_orig=0\r\n"
          << p << "Prod_Imposto_ICMS_CST=102\r\n"
          << p << "Prod_Imposto_ICMS_TRI=T\r\n"
          << p << "Prod_Imposto_PIS_CST=49\r\n"
          << p << "Prod_Imposto_COFINS_CST=49\r\n";
    }
    // Each item is 2 × 5,99 = 11,98, so 12 per item covers the total; 10 items give a payment of
    // "120,00".
    o << "[Pagamentos]\r\nnPagItens=1\r\n001_tPag=fpDinheiro\r\n001_vPag=" << itens * 12
      << ",00\r\n";
    return o.str();
}

TLoja::TLoja(const std::string& nome, const std::string& satemu) {
    // The process id keeps concurrent runs that use the same `nome` from sharing databases or
    // folders.
    const std::string sufixo = nome + "_" + std::to_string(getpid());
    fBanco = "bench_vd_" + sufixo;
    fBancoRemoto = "bench_rm_" + sufixo;
    // CREATE and DROP DATABASE run from the maintenance database, because neither can target the
    // database of its own connection.
    configurar(fAdm, "postgres");
    fAdm.Connect();
    for (const auto& [banco, modelo] :
         {std::pair{fBanco, "vendara_modelo"}, std::pair{fBancoRemoto, "remoto_modelo"}}) {
        // FORCE ends any session still attached, so a leftover clone of the same name cannot block
        // the drop.
        executar(fAdm, "DROP DATABASE IF EXISTS " + banco + " WITH (FORCE)");
        executar(fAdm, "CREATE DATABASE " + banco + " TEMPLATE " + modelo);
    }
    // The store connection opens only after its database exists.
    configurar(fVD, fBanco);
    fVD.Connect();

    executar(fVD, "INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES "
                  "('CFINLJCFG', '1', '', ''), ('CFIRIFCFG', '4', '', ''), "
                  "('CFISERCFG', '4711', '', ''), ('CFIVERCFG', '3.14', '', '3.14'), "
                  "('CFIRLSCFG', '210', '', '210'), ('CFIVEXCFG', '138', '', '142'), "
                  "('CFINOMCFG', " +
                      sqlTexto(codificarTexto("MERCADO DE TESTE LTDA", kCodificar)) +
                      ", '', ''), ('CFIFANCFG', 'MERCADO', '', ''), ('CFICNXCFG', 'N', '', '')");
    // The library path is made absolute because the program may load it from another working
    // directory.
    executar(fVD, "INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, "
                  "CFICNCEDF, CFIIECEDF, CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, "
                  "CFIPGCEDF, CFIUT8EDF, CFIVSAEDF, CFIRPREDF) VALUES ('SAT', 1, '7', '" +
                      std::string(SERIE_SAT) + "', " + sqlTexto(fs::absolute(satemu).string()) +
                      ", '08723218000186', '149626224113', '123123', '2', '16716114000172', "
                      "'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 65001, 'S', "
                      "'0.08', '1')");

    // The trailing "/" lets callers append file names directly, as escrever and iniEmulador do.
    fPasta = (fs::temp_directory_path() / ("orvane-bench-" + sufixo)).string() + "/";
    fs::remove_all(fPasta);
    fs::create_directories(fPasta);
    auto escrever = [&](const std::string& arquivo, const std::string& texto) {
        // Binary mode writes the "\r\n" line ends exactly as given.
        std::ofstream(fPasta + arquivo, std::ios::binary) << texto;
    };
    escrever("ZVCFGCFI.INI", "[LocalDados]\r\nLOJA=" + std::string(HOST) + "\\" + fBanco +
                                 "|bench\r\n[ModoSistema]\r\nSenhaSegura=Nao\r\n");
    // The backup is off: its worker copies five coupons every five seconds, and a run of
    // thousands of sales would wait for it. The stores still point at the local clone.
    escrever("Orvane.ini",
             "[Geral]\r\nNumeroDoEmissor=1\r\nIniciarAtivo=1\r\nDesativaBackup=1\r\n[Remoto]\r\n"
             "BackupHost=127.0.0.1\r\nBackupPorta=1987\r\nBackupBanco=" +
                 fBancoRemoto + "\r\nBackupUsuario=postgres\r\nErrosHost=127.0.0.1\r\n" +
                 "ErrosPorta=1987\r\nErrosBanco=" + fBancoRemoto + "\r\nErrosUsuario=postgres\r\n");
    escrever("satemu.ini", "[dispositivo]\r\npasta_estado=satemu-estado\r\n");
}

TLoja::~TLoja() {
    // Errors are swallowed because a destructor must not throw; the folder is still removed
    // afterwards.
    try {
        fVD.Disconnect();
        for (const std::string& banco : {fBanco, fBancoRemoto})
            executar(fAdm, "DROP DATABASE IF EXISTS " + banco + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
    // ORVANE_BENCH_MANTER keeps the folder (logs, saved coupons) for a look afterwards.
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!std::getenv("ORVANE_BENCH_MANTER")) fs::remove_all(fPasta, ec);
}

void TLoja::enfileirarVendas(int n, int itens, std::int64_t primeira) {
    // The INI text is built and quoted once and shared by every queued row.
    const std::string ini = sqlTexto(iniVenda(itens));
    // The operations cover primeira to primeira + n − 1, e.g. n = 45 and primeira = 1000 give
    // 1000..1044.
    const std::string de = std::to_string(primeira), ate = std::to_string(primeira + n - 1);
    executar(fVD, "INSERT INTO ZVPEDCFI (CFICODPED, CFINLJPED, CFISTAPED, CFISTOPED, CFIPETPED) "
                  "SELECT g, 1, 'Reser', '', 0 FROM generate_series(" +
                      de + ", " + ate + ") g");
    // Each queue row is in 'EN' with origin 'PED' and points through CFIOPENFC at the order of the
    // same number. ORDER BY g inserts the rows in operation order.
    executar(fVD, "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, "
                  "CFIORINFC, CFIOPENFC, CFINLJNFC, CFINSENFC, CFINCFNFC) SELECT 'SAT', 1, 'EN', " +
                      ini + ", '1.0.012', 'PED', g, 1, '" + SERIE_SAT +
                      "', 0 FROM generate_series(" + de + ", " + ate + ") g ORDER BY g");
}

void TLoja::preencherHistorico(int n) {
    // About 300 coupons a day spread over four emitters; one in ten failed, one in ten
    // cancelled; every issued one backed up (a blank marker) or skipped ('X').
    executar(fVD,
             "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, "
             "CFIORINFC, CFIOPENFC, CFINLJNFC, CFINSENFC, CFIENVNFC, CFINCFNFC, CFIVALNFC, "
             "CFIDATNFC, CFIHORNFC, CFICHVNFC, CFIXMLNFC, CFINCCNFC, CFIDTCNFC, CFIXMCNFC, "
             "CFIBK1NFC, CFIRETNFC, CFISTANFC) "
             "SELECT 'SAT', 1 + g % 4, CASE WHEN g % 10 = 0 THEN 'ER' WHEN g % 10 = 1 THEN 'CC' "
             "ELSE 'CE' END, repeat('[Venda] linha do historico ', 60), '1.0.012', 'HIS', g, 1, "
             "'90000401' || (g % 4), 'S', CASE WHEN g % 10 = 0 THEN 0 ELSE g END, 71.88, "
             "CASE WHEN g % 10 = 0 THEN NULL ELSE CURRENT_DATE - 1 - g / 300 END, '10:00:00', "
             "CASE WHEN g % 10 = 0 THEN '' ELSE 'CFe3512' || lpad(g::text, 37, '0') END, "
             "CASE WHEN g % 10 = 0 THEN '' ELSE repeat('<det nItem=\"1\"><prod/></det>', 100) END, "
             "CASE WHEN g % 10 = 1 THEN g ELSE 0 END, "
             "CASE WHEN g % 10 = 1 THEN CURRENT_DATE - 1 - g / 300 ELSE NULL END, "
             "CASE WHEN g % 10 = 1 THEN repeat('<CFeCanc/>', 40) ELSE '' END, "
             "CASE WHEN g % 10 = 0 THEN '' WHEN g % 50 = 7 THEN 'X' ELSE ' ' END, "
             "CASE WHEN g % 10 = 0 THEN 'Status 1999 - Rejeitado' ELSE '' END, "
             "CASE WHEN g % 10 = 0 THEN 1999 ELSE 0 END "
             "FROM generate_series(1, " +
                 std::to_string(n) + ") g");
    // Refreshes planner statistics right after the bulk insert, so later queries are not planned
    // on stale counts.
    executar(fVD, "VACUUM ANALYZE ZVNFCCFI");
}

int TLoja::emitidas() {
    // COUNT always returns one row, so valor never returns empty here.
    return std::stoi(
        valor(fVD, "SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE' AND CFIORINFC = 'PED'"));
}

} // namespace orv::bench
